// The overview against a real Dovecot holding the corpus of awkward headers: what it reads is what was delivered,
// pipelined or not, also over TLS, and the rules choose exactly the expected messages from it.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "mail/Selection.h"
#include "net/MailboxOverview.h"
#include "tests/fixtures/DovecotServer.h"
#include "tests/net/Pop3TestSupport.h"
#include "tests/fixtures/MailCorpus.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/TestCertificates.h"

namespace {

// The corpus message whose header starts with `text` (the overview keeps only the bounded start of a header).
const TCorpusMessage* CorpusMessageOf(const std::string& text) {
    // Walks the corpus in order and returns the first message whose header text begins with
    // `text`; an empty `text` never matches, so a message whose header could not be read yields
    // nullptr.
    for (const auto& message : MailCorpus()) {
        if (!text.empty() && message.HeaderText().compare(0, text.size(), text) == 0) {
            return &message;
        }
    }
    return nullptr;
}

// The parameter is whether the session may pipeline its commands.
class MailboxOverviewDovecotTest : public testing::TestWithParam<bool> {};

TEST_P(MailboxOverviewDovecotTest, ReadsEveryDeliveredHeaderAndTheRulesChooseFromIt) {
    TDovecotServer& server = TDovecotServer::Shared();
    for (const auto& message : MailCorpus()) {
        server.Deliver(message.Text);
    }
    TSessionSettings settings = DovecotSessionSettings(server);
    // The result is expected to report pipelining exactly when it is allowed, so the server must
    // offer it.
    settings.AllowPipelining = GetParam();
    TMailboxSession session(settings);
    std::vector<TMailboxMessage> mailbox;
    std::set<std::string> uids;
    std::map<std::string, std::string> keyOfUid;
    TOverviewSink sink;
    // Each message read must match a delivered corpus message by the start of its header, have
    // exactly the delivered text's size, stay within the header bound and carry a unique id; the
    // uid-to-key map lets the chosen flags later be named by corpus key.
    sink.OnMessage = [&](TOverviewMessage read) {
        const TCorpusMessage* corpus = CorpusMessageOf(read.HeaderText);
        // This ASSERT returns only from the lambda, so the overview and the test go on after a
        // failure here.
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
    // As many distinct ids as messages means no id was repeated.
    EXPECT_EQ(uids.size(), MailCorpus().size());

    TSelection selection;
    selection.OlderThanDays = 30;
    // Choose returns one flag per mailbox entry, in the same order; age is measured against
    // CorpusNow seconds after the clock's epoch, not against the real clock.
    const std::vector<bool> chosen = selection.Choose(mailbox, TSelection::TTime(std::chrono::seconds(CorpusNow)));
    std::set<std::string> chosenKeys;
    for (size_t i = 0; i < mailbox.size(); ++i) {
        if (chosen[i]) {
            chosenKeys.insert(keyOfUid[mailbox[i].Uid]);
        }
    }
    EXPECT_EQ(chosenKeys,
              (std::set<std::string>{"utf8-b", "latin1-q", "koi8", "sjis", "folded", "junk-8bit", "edge-old"}));
    // Three corpus messages are counted as having no date; they stay out of the age rule's choice.
    EXPECT_EQ(TSelection::CountWithoutDate(mailbox), 3u);
    // Nothing was marked: every message is still there.
    EXPECT_EQ(server.MessageCount(), MailCorpus().size());
}

INSTANTIATE_TEST_SUITE_P(PipelinedOrNot, MailboxOverviewDovecotTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Pipelined" : "OneAtATime");
                         });

TEST(MailboxOverviewDovecotTlsTest, ThousandsOfPipelinedHeadersOverTls) {
    // Over TLS every write is a record of its own; the commands in flight must still never stall either side.
    const TTestCertificates certificates;
    // For this scope, SSL_CERT_FILE points at the test CA, so the client accepts the server's test
    // certificate.
    TScopedEnv trustTheTestCa{"SSL_CERT_FILE", certificates.CaFile()};
    const auto pair = certificates.Valid();
    TDovecotServer server(0, {pair.CertFile, pair.KeyFile, true});
    for (const auto& message : MailCorpus()) {
        server.Deliver(message.Text);
    }
    // 3000 filler messages on top of the corpus keep thousands of TOP commands in flight over TLS
    // at once.
    constexpr size_t Filled = 3000;
    server.FillMailbox(Filled);
    TSessionSettings settings = DovecotSessionSettings(server);
    settings.Host = "localhost";
    settings.TlsMode = TIdTlsMode::Implicit;
    TMailboxSession session(settings);
    std::set<std::string> corpusFound;
    size_t headers = 0;
    TOverviewSink sink;
    sink.OnMessage = [&](TOverviewMessage read) {
        // Counts messages whose header was read and is not empty; every corpus and filler message
        // must count once.
        headers += read.HeaderRead && !read.HeaderText.empty() ? 1 : 0;
        if (const TCorpusMessage* corpus = CorpusMessageOf(read.HeaderText)) {
            corpusFound.insert(corpus->Key);
        }
    };
    const TOverviewResult result = session.Overview(sink);

    ASSERT_TRUE(result.Ok()) << result.Cause << "\n" << server.Log();
    EXPECT_TRUE(result.Pipelined);
    EXPECT_EQ(result.Read, static_cast<int64_t>(MailCorpus().size() + Filled));
    EXPECT_EQ(headers, MailCorpus().size() + Filled);
    EXPECT_EQ(corpusFound.size(), MailCorpus().size());
}

}  // namespace
