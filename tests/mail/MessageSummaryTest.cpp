// Header text to summary: decoding as a mail reader does, the bound, and a header that is no header.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "mail/MessageSummary.h"
#include "tests/fixtures/MailCorpus.h"

namespace {

class MessageSummaryCorpusTest : public testing::TestWithParam<TCorpusMessage> {};

TEST_P(MessageSummaryCorpusTest, ReadsWhatAMailReaderShows) {
    const TCorpusMessage& message = GetParam();
    const TMessageSummary summary = TMessageSummary::FromHeaderText(message.HeaderText());
    EXPECT_EQ(summary.Readable, message.Readable);
    EXPECT_EQ(summary.FromName, message.FromName);
    EXPECT_EQ(summary.FromAddress, message.FromAddress);
    EXPECT_EQ(summary.Subject, message.Subject);
    ASSERT_EQ(summary.Date.has_value(), message.UnixDate.has_value());
    if (message.UnixDate) {
        EXPECT_EQ(summary.Date->time_since_epoch().count(), *message.UnixDate);
    }
    if (message.Readable) {
        EXPECT_EQ(summary.MessageId, message.Key + "@corpus.test");
        EXPECT_TRUE(summary.Raw.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, MessageSummaryCorpusTest, testing::ValuesIn(MailCorpus()),
                         [](const testing::TestParamInfo<TCorpusMessage>& info) {
                             std::string name;
                             for (char c : info.param.Key) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

TEST(MessageSummaryTest, AnUnreadableHeaderKeepsItsTextWithControlCharactersWrittenOut) {
    const TMessageSummary summary =
        TMessageSummary::FromHeaderText(std::string("no header here\r\n\x01\x1b[2J\x00tail\r\n", 28));
    EXPECT_FALSE(summary.Readable);
    EXPECT_EQ(summary.Raw, "no header here\r\n\\x01\\x1B[2J\\0tail\r\n");
    EXPECT_FALSE(summary.Date);
}

TEST(MessageSummaryTest, OnlyTheBoundedStartOfAHeaderIsReadAndKept) {
    std::string junk(3 * TMessageSummary::MaxHeaderText, '\x7f');
    const TMessageSummary summary = TMessageSummary::FromHeaderText(junk + "\r\nSubject: never seen\r\n\r\n");
    EXPECT_FALSE(summary.Readable);
    EXPECT_TRUE(summary.Subject.empty());
    // Each byte kept is written out as four characters.
    EXPECT_EQ(summary.Raw.size(), 4 * TMessageSummary::MaxHeaderText);
}

TEST(MessageSummaryTest, ManyThreadsSummariseAtOnceFromTheFirstCall) {
    // The first calls race to set GMime up; each must still read its header.
    const TCorpusMessage& message = MailCorpus().front();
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
