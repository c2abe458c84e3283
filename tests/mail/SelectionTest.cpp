// The rules that choose messages: each against the exact set of the corpus it must choose, and their words.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "mail/Selection.h"
#include "tests/fixtures/MailCorpus.h"

namespace {

using TKeys = std::set<std::string>;

// Builds a mailbox from the corpus in order: numbers run from 1, the key is the Uid, Size is the
// length of the whole text, and the summary is read from the header alone.
std::vector<TMailboxMessage> CorpusMailbox() {
    std::vector<TMailboxMessage> messages;
    int64_t number = 0;
    for (const auto& corpus : MailCorpus()) {
        TMailboxMessage message;
        message.Number = ++number;
        message.Uid = corpus.Key;
        message.Size = static_cast<int64_t>(corpus.Text.size());
        message.Summary = TMessageSummary::FromHeaderText(corpus.HeaderText());
        messages.push_back(std::move(message));
    }
    return messages;
}

TKeys Chosen(const TSelection& selection) {
    // Built on the first call and shared by every later one, so every case chooses from the same
    // messages.
    static const std::vector<TMailboxMessage> messages = CorpusMailbox();
    // Now is the fixed CorpusNow in seconds, so the age rules choose the same messages on any day
    // the test runs.
    const std::vector<bool> chosen = selection.Choose(messages, TSelection::TTime(std::chrono::seconds(CorpusNow)));
    TKeys keys;
    for (size_t i = 0; i < messages.size(); ++i) {
        // Choose gives one flag per message, in mailbox order, so flag i belongs to messages[i].
        if (chosen[i]) {
            keys.insert(messages[i].Uid);
        }
    }
    return keys;
}

TKeys AllKeys() {
    TKeys keys;
    for (const auto& corpus : MailCorpus()) {
        keys.insert(corpus.Key);
    }
    return keys;
}

struct TRuleCase {
    const char* Name;
    TSelection Selection;
    TKeys Expected;
    const char* Words;
};

// Each builder sets one rule on a default TSelection and leaves the others unset.
TSelection OlderThan(int64_t days) {
    TSelection s;
    s.OlderThanDays = days;
    return s;
}
TSelection LargerThan(int64_t size) {
    TSelection s;
    s.LargerThan = size;
    return s;
}
TSelection FromContains(std::string text) {
    TSelection s;
    s.FromContains = std::move(text);
    return s;
}
TSelection SubjectContains(std::string text) {
    TSelection s;
    s.SubjectContains = std::move(text);
    return s;
}
TSelection KeepNewest(int64_t n) {
    TSelection s;
    s.KeepNewest = n;
    return s;
}
// Copies over a each rule that b sets, a number tested by its truth value and a text by being
// non-empty; a rule that b leaves unset keeps a's value.
TSelection Both(TSelection a, const TSelection& b) {
    if (b.OlderThanDays)
        a.OlderThanDays = b.OlderThanDays;
    if (b.LargerThan)
        a.LargerThan = b.LargerThan;
    if (!b.FromContains.empty())
        a.FromContains = b.FromContains;
    if (!b.SubjectContains.empty())
        a.SubjectContains = b.SubjectContains;
    if (b.KeepNewest)
        a.KeepNewest = b.KeepNewest;
    return a;
}

class SelectionRuleTest : public testing::TestWithParam<TRuleCase> {};

// Both the chosen set and the words of Describe are compared, so each rule is held to its exact
// wording.
TEST_P(SelectionRuleTest, ChoosesExactlyTheExpectedMessages) {
    EXPECT_EQ(Chosen(GetParam().Selection), GetParam().Expected);
    EXPECT_EQ(GetParam().Selection.Describe(), GetParam().Words);
}

// Text rules ignore case and look at the decoded fields, and FromContains sees the address too, so
// "example.jp" finds two messages. In OlderAndKeepNewest, the newest 8 of the eleven dated
// messages are kept, which leaves the oldest 3, and all three are older than 30 days.
const TRuleCase RuleCases[] = {
    // The two edge messages are half an hour either side of the limit once their zones are applied; undated,
    // badly dated and unreadable messages are never "older".
    {"OlderThan30Days",
     OlderThan(30),
     {"utf8-b", "latin1-q", "koi8", "sjis", "folded", "junk-8bit", "edge-old"},
     "older than 30 days"},
    {"OlderThan1Day",
     OlderThan(1),
     {"utf8-b", "latin1-q", "koi8", "sjis", "folded", "junk-8bit", "edge-old", "edge-recent", "huge", "cp1252-big",
      "jis"},
     "older than 1 day"},
    {"LargerThan5M", LargerThan(5 * 1024 * 1024), {"cp1252-big"}, "larger than 5 MB"},
    {"LargerThan30k", LargerThan(30 * 1024), {"cp1252-big", "huge"}, "larger than 30 KB"},
    {"FromAnyCase", FromContains("FLOOD"), {"no-date", "bad-date"}, "From contains \"FLOOD\""},
    {"FromDecodedCyrillicAnyCase", FromContains("привет"), {"koi8"}, "From contains \"привет\""},
    {"FromAddressPart", FromContains("example.jp"), {"jis", "sjis"}, "From contains \"example.jp\""},
    {"SubjectFoldsUnicodeCase", SubjectContains("GRÜSSE"), {"utf8-b"}, "Subject contains \"GRÜSSE\""},
    {"SubjectDecodedWindows1252", SubjectContains("offer €"), {"cp1252-big"}, "Subject contains \"offer €\""},
    {"SubjectDecodedIso2022Jp", SubjectContains("こんにちは"), {"jis"}, "Subject contains \"こんにちは\""},
    // The newest three by date (not by number) stay, and so does every message whose age is unknown.
    {"KeepNewest3",
     KeepNewest(3),
     {"utf8-b", "latin1-q", "koi8", "sjis", "folded", "junk-8bit", "edge-recent", "edge-old"},
     "not among the newest 3"},
    {"KeepNewestMoreThanThereAre", KeepNewest(100), {}, "not among the newest 100"},
    {"OlderAndFrom",
     Both(OlderThan(30), FromContains("example.de")),
     {"utf8-b", "junk-8bit"},
     "older than 30 days and From contains \"example.de\""},
    {"OlderAndKeepNewest",
     Both(OlderThan(30), KeepNewest(8)),
     {"koi8", "sjis", "folded"},
     "older than 30 days and not among the newest 8"},
    {"NoRulesIsEveryMessage", TSelection{}, AllKeys(), "every message"},
};

INSTANTIATE_TEST_SUITE_P(Corpus, SelectionRuleTest, testing::ValuesIn(RuleCases),
                         [](const testing::TestParamInfo<TRuleCase>& info) { return std::string(info.param.Name); });

TEST(SelectionTest, CountsTheMessagesWithoutAUsableDate) {
    EXPECT_EQ(TSelection::CountWithoutDate(CorpusMailbox()), 3u);  // no-date, bad-date, unreadable
}

// Suffixes multiply by powers of 1024, and 1024G is the largest size shown to pass; 1024LL keeps
// the products in 64 bits, because int arithmetic could not hold 1024G.
TEST(SelectionTest, ReadsSizesDaysAndCounts) {
    struct {
        const char* Text;
        int64_t Size;
    } const sizes[] = {{"0", 0},
                       {"5000", 5000},
                       {"500k", 500 * 1024},
                       {"5M", 5 * 1024 * 1024},
                       {"1G", 1024LL * 1024 * 1024},
                       {"1024G", 1024LL * 1024 * 1024 * 1024}};
    for (const auto& c : sizes) {
        EXPECT_EQ(TSelection::ParseSize(c.Text), c.Size) << c.Text;
    }
    // A number of days may carry a 'd' suffix or none.
    EXPECT_EQ(TSelection::ParseDays("30d"), 30);
    EXPECT_EQ(TSelection::ParseDays("7"), 7);
    EXPECT_EQ(TSelection::ParseCount("10"), 10);
}

TEST(SelectionTest, RefusesTextsThatAreNotRulesNamingThem) {
    // Each refusal names the text exactly as given, leading space included; only a one-letter
    // suffix is read, so "5MB" fails, and fractions, signs and values past 1024G are all refused.
    for (const char* text : {"", "M", "5X", "5MB", "-1", "1025G", "99999999999999999999", " 5M", "5.5M"}) {
        try {
            TSelection::ParseSize(text);
            // ADD_FAILURE rather than FAIL, so the loop goes on to the remaining texts.
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const ESelectionRuleError& e) {
            EXPECT_EQ(e.Message, "'" + std::string(text) + "' is not a size (such as 500k, 5M or 1G)");
        }
    }
    // An empty text, a bare suffix, a longer word, a negative number and a value over the day
    // limit are all refused.
    for (const char* text : {"", "d", "30days", "-3", "100001"}) {
        EXPECT_THROW(TSelection::ParseDays(text), ESelectionRuleError) << text;
    }
    EXPECT_THROW(TSelection::ParseCount("ten"), ESelectionRuleError);
}

}  // namespace
