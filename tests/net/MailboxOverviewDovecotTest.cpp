// The overview against a real Dovecot holding the corpus of awkward headers: what it reads is what was delivered,
// pipelined or not, and the rules choose exactly the expected messages from it.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "mail/Selection.h"
#include "net/MailboxOverview.h"
#include "tests/fixtures/DovecotServer.h"
#include "tests/fixtures/MailCorpus.h"

namespace {

TSessionSettings SettingsFor(const TDovecotServer& server) {
    TSessionSettings settings;
    settings.Host = "127.0.0.1";
    settings.Port = server.Port();
    settings.UserId = server.User();
    settings.Password = server.Password();
    settings.ConnectTimeout = 5000;
    settings.ReadTimeout = 30000;
    return settings;
}

// The corpus message whose header starts with `text` (the overview keeps only the bounded start of a header).
const TCorpusMessage* CorpusMessageOf(const std::string& text) {
    for (const auto& message : MailCorpus()) {
        if (!text.empty() && message.HeaderText().compare(0, text.size(), text) == 0) {
            return &message;
        }
    }
    return nullptr;
}

class MailboxOverviewDovecotTest : public testing::TestWithParam<bool> {};

TEST_P(MailboxOverviewDovecotTest, ReadsEveryDeliveredHeaderAndTheRulesChooseFromIt) {
    TDovecotServer server;
    for (const auto& message : MailCorpus()) {
        server.Deliver(message.Text);
    }
    TSessionSettings settings = SettingsFor(server);
    settings.AllowPipelining = GetParam();
    TMailboxSession session(settings);
    std::vector<TMailboxMessage> mailbox;
    std::set<std::string> uids;
    std::map<std::string, std::string> keyOfUid;
    TOverviewSink sink;
    sink.OnMessage = [&](TOverviewMessage read) {
        const TCorpusMessage* corpus = CorpusMessageOf(read.HeaderText);
        ASSERT_NE(corpus, nullptr) << "not delivered: " << read.HeaderText.substr(0, 200);
        EXPECT_EQ(read.Size, static_cast<int64_t>(corpus->Text.size())) << corpus->Key;
        EXPECT_LE(read.HeaderText.size(), TMailboxOverview::MaxHeaderText);
        EXPECT_FALSE(read.Uid.empty());
        uids.insert(read.Uid);
        keyOfUid[read.Uid] = corpus->Key;
        mailbox.push_back({read.Number, read.Uid, read.Size, TMessageSummary::FromHeaderText(read.HeaderText)});
    };
    const TOverviewResult result = session.Overview(sink);

    ASSERT_TRUE(result.Ok()) << result.Cause << "\n" << server.Log();
    EXPECT_EQ(result.Pipelined, GetParam());
    EXPECT_TRUE(result.HasUids);
    ASSERT_EQ(mailbox.size(), MailCorpus().size());
    EXPECT_EQ(uids.size(), MailCorpus().size());

    TSelection selection;
    selection.OlderThanDays = 30;
    const std::vector<bool> chosen = selection.Choose(mailbox, TSelection::TTime(std::chrono::seconds(CorpusNow)));
    std::set<std::string> chosenKeys;
    for (size_t i = 0; i < mailbox.size(); ++i) {
        if (chosen[i]) {
            chosenKeys.insert(keyOfUid[mailbox[i].Uid]);
        }
    }
    EXPECT_EQ(chosenKeys,
              (std::set<std::string>{"utf8-b", "latin1-q", "koi8", "sjis", "folded", "junk-8bit", "edge-old"}));
    EXPECT_EQ(TSelection::CountWithoutDate(mailbox), 3u);
    // Nothing was marked: every message is still there.
    EXPECT_EQ(server.MessageCount(), MailCorpus().size());
}

INSTANTIATE_TEST_SUITE_P(PipelinedOrNot, MailboxOverviewDovecotTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Pipelined" : "OneAtATime");
                         });

}  // namespace
