// Header text to summary: decoding as a mail reader does, the bound, and a header that is no header.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "mail/MessageSummary.h"
#include "tests/fixtures/MailCorpus.h"

namespace {

// Each instance takes one corpus message, which carries both its text and the fields a summary of
// its header is expected to show.
class MessageSummaryCorpusTest : public testing::TestWithParam<TCorpusMessage> {};

TEST_P(MessageSummaryCorpusTest, ReadsWhatAMailReaderShows) {
    const TCorpusMessage& message = GetParam();
    const TMessageSummary summary = TMessageSummary::FromHeaderText(message.HeaderText());
    EXPECT_EQ(summary.Readable, message.Readable);
    EXPECT_EQ(summary.FromName, message.FromName);
    EXPECT_EQ(summary.FromAddress, message.FromAddress);
    EXPECT_EQ(summary.Subject, message.Subject);
    // ASSERT rather than EXPECT, because the lines below dereference summary.Date whenever the
    // corpus gives a date.
    ASSERT_EQ(summary.Date.has_value(), message.UnixDate.has_value());
    if (message.UnixDate) {
        EXPECT_EQ(summary.Date->time_since_epoch().count(), *message.UnixDate);
    }
    // Only a readable header is held to the corpus id, which is its key followed by
    // "@corpus.test", and to an empty Raw.
    if (message.Readable) {
        EXPECT_EQ(summary.MessageId, message.Key + "@corpus.test");
        EXPECT_TRUE(summary.Raw.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, MessageSummaryCorpusTest, testing::ValuesIn(MailCorpus()),
                         [](const testing::TestParamInfo<TCorpusMessage>& info) {
                             std::string name;
                             for (char c : info.param.Key) {
                                 // gtest names allow only letters, digits and underscores, so each
                                 // other byte becomes '_', turning "utf8-b" into "utf8_b"; the
                                 // cast keeps std::isalnum defined for bytes above 127.
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

TEST(MessageSummaryTest, AnUnreadableHeaderKeepsItsTextWithControlCharactersWrittenOut) {
    // The length 28 counts every byte through the final CR LF; built from the literal alone, the
    // string would end at the zero byte.
    const TMessageSummary summary =
        TMessageSummary::FromHeaderText(std::string("no header here\r\n\x01\x1b[2J\x00tail\r\n", 28));
    EXPECT_FALSE(summary.Readable);
    // CR LF stays as it is, other control bytes are written as a backslash, 'x' and two upper-case
    // hex digits, and the zero byte as a backslash followed by '0'.
    EXPECT_EQ(summary.Raw, "no header here\r\n\\x01\\x1B[2J\\0tail\r\n");
    EXPECT_FALSE(summary.Date);
}

TEST(MessageSummaryTest, OnlyTheBoundedStartOfAHeaderIsReadAndKept) {
    std::string junk(3 * TMessageSummary::MaxHeaderText, '\x7f');
    const TMessageSummary summary = TMessageSummary::FromHeaderText(junk + "\r\nSubject: never seen\r\n\r\n");
    EXPECT_FALSE(summary.Readable);
    // An empty Subject shows the field beyond the bound was never read, and the Raw size shows
    // exactly MaxHeaderText bytes were kept.
    EXPECT_TRUE(summary.Subject.empty());
    // Each byte kept is written out as four characters.
    EXPECT_EQ(summary.Raw.size(), 4 * TMessageSummary::MaxHeaderText);
}

// A zero byte in a field would end the C string GMime hands out: it is shown as "\0" and the field goes on.
struct TZeroByteCase {
    const char* Name;
    std::string Header;
    std::string FromName;
    std::string FromAddress;
    std::string Subject;
};

class MessageSummaryZeroByteTest : public testing::TestWithParam<TZeroByteCase> {};

TEST_P(MessageSummaryZeroByteTest, ShowsTheZeroByteAndKeepsTheRestOfTheField) {
    const TMessageSummary summary = TMessageSummary::FromHeaderText(GetParam().Header);
    EXPECT_TRUE(summary.Readable);
    EXPECT_EQ(summary.FromName, GetParam().FromName);
    EXPECT_EQ(summary.FromAddress, GetParam().FromAddress);
    EXPECT_EQ(summary.Subject, GetParam().Subject);
}

// Each length counts the zero bytes, so "Subject: ", two zeros, "end" and two CR LFs give 9 + 2 +
// 3 + 2 + 2 = 18; with no From, both From fields stay empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessageSummaryZeroByteTest,
    testing::Values(TZeroByteCase{"InTheSubject", std::string("From: ann@x.test\r\nSubject: pay\0now\r\n\r\n", 38), "",
                                  "ann@x.test", "pay\\0now"},
                    TZeroByteCase{"InAQuotedName",
                                  std::string("From: \"Ann\0Bee\" <ann@x.test>\r\nSubject: hi\r\n\r\n", 45),
                                  "Ann\\0Bee", "ann@x.test", "hi"},
                    TZeroByteCase{"SeveralInARow", std::string("Subject: \0\0end\r\n\r\n", 18), "", "", "\\0\\0end"}),
    [](const testing::TestParamInfo<TZeroByteCase>& info) { return std::string(info.param.Name); });

// A header longer than the bound is read up to it and marked, with the fields of its start.
struct TTruncationCase {
    const char* Name;
    std::string Header;
    bool CutBefore;
    bool Truncated;
    std::string Subject;
};

class MessageSummaryTruncationTest : public testing::TestWithParam<TTruncationCase> {};

TEST_P(MessageSummaryTruncationTest, MarksAHeaderLongerThanWhatIsRead) {
    const TMessageSummary summary = TMessageSummary::FromHeaderText(GetParam().Header, GetParam().CutBefore);
    EXPECT_EQ(summary.Truncated, GetParam().Truncated);
    EXPECT_EQ(summary.Subject, GetParam().Subject);
}

// Returns exactly size bytes: start, then an X-Pad field of 'p's, then CR LF, so a start of
// "Subject: s" with CR LF (12 bytes) and a size of 30 give 12 + 7 + 9 + 2. size must be at least
// start.size() + 9.
std::string Padded(const std::string& start, size_t size) {
    std::string text = start + "X-Pad: ";
    text.append(size - text.size() - 2, 'p');
    return text + "\r\n";
}

const size_t Bound = TMessageSummary::MaxHeaderText;

// The cases sit either side of the bound: a header of exactly Bound bytes is not marked and one of
// Bound + 1 is, while a Subject that runs past the bound keeps Bound - 9 characters, since the 9
// of "Subject: " are part of what is read.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessageSummaryTruncationTest,
    testing::Values(TTruncationCase{"Short", "Subject: s\r\n\r\n", false, false, "s"},
                    TTruncationCase{"ExactlyTheBound", Padded("Subject: s\r\n", Bound), false, false, "s"},
                    TTruncationCase{"OneOctetPastTheBound", Padded("Subject: s\r\n", Bound + 1), false, true, "s"},
                    // The reader kept only the start: the text alone cannot tell.
                    TTruncationCase{"CutByItsReader", "Subject: s\r\n", true, true, "s"},
                    // A field that runs on past the bound is cut there.
                    TTruncationCase{"ASubjectLongerThanTheBound", "Subject: " + std::string(3 * Bound, 'a') + "\r\n",
                                    false, true, std::string(Bound - 9, 'a')}),
    [](const testing::TestParamInfo<TTruncationCase>& info) { return std::string(info.param.Name); });

TEST(MessageSummaryTest, ManyThreadsSummariseAtOnceFromTheFirstCall) {
    // The first calls race to set GMime up; each must still read its header.
    const TCorpusMessage& message = MailCorpus().front();
    // Each of the eight threads writes only its own slot of subjects, and only the result of its
    // fiftieth call is compared.
    std::vector<std::string> subjects(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < subjects.size(); ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 50; ++round) {
                subjects[i] = TMessageSummary::FromHeaderText(message.HeaderText()).Subject;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& subject : subjects) {
        EXPECT_EQ(subject, message.Subject);
    }
}

}  // namespace
