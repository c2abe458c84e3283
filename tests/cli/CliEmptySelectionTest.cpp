// purlox-cli empty with a selection, in-process against Dovecot holding the corpus of awkward headers: exactly the
// chosen messages go, also when another client has moved their numbers, mail delivered after the preview stays even
// when the rule would match it, and --dry-run removes nothing.

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "cli/CliProgram.h"
#include "cli/MailboxListing.h"
#include "net/Pop3Client.h"
#include "tests/cli/FakeConsole.h"
#include "tests/fixtures/DovecotServer.h"
#include "tests/fixtures/MailCorpus.h"
#include "tests/fixtures/RegistryTestSupport.h"

namespace {

using TArgs = std::vector<std::string>;

constexpr int64_t TenYears = 3650;

// A message that "older than 3650 days" matches, delivered while the program asks for confirmation.
const char* const LateOldMessage =
    "From: late@example.org\r\nSubject: delivered after the preview\r\nDate: Mon, 1 Jan 1990 00:00:00 +0000\r\n"
    "Message-ID: <late@corpus.test>\r\n\r\nbody\r\n";

// The corpus's messages that "older than 3650 days" chooses today.
std::set<std::string> OlderThanTenYears() {
    const int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::set<std::string> keys;
    for (const TCorpusMessage& message : MailCorpus()) {
        if (message.UnixDate && *message.UnixDate < now - TenYears * 86400) {
            keys.insert(message.Key);
        }
    }
    return keys;
}

class CliEmptySelectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& message : MailCorpus()) {
            Server.Deliver(message.Text);
        }
    }

    int Run(TFakeConsole& console, const std::string& command, TArgs more) {
        TCliProgram program(console);
        program.AdjustSettings = [](TSessionSettings& s) {
            s.ConnectTimeout = 5000;
            s.ReadTimeout = 30000;
        };
        console.Input.push_front(Server.Password());
        TArgs args = {command, "--password-stdin", "-u", Server.User()};
        args.insert(args.end(), more.begin(), more.end());
        args.push_back(ServerName());
        return program.Run(args);
    }

    std::string ServerName() const { return "127.0.0.1:" + std::to_string(Server.Port()); }

    // The JSON lines of "list" now.
    std::string ListJson() {
        TFakeConsole console;
        EXPECT_EQ(Run(console, "list", {"--json"}), 0) << console.Stderr();
        return console.Stdout();
    }

    // Another client removes message `number`, so that every later message moves down one number.
    void RemoveByAnotherClient(int64_t number) {
        TPop3Client client;
        client.Mechanism = "USER";
        TIdPOP3& pop = client.Pop3();
        pop.Host = "127.0.0.1";
        pop.Port = Server.Port();
        pop.UserId = Server.User();
        pop.Password = Server.Password();
        client.Connect();
        client.SendDeletions({number});
        ASSERT_TRUE(client.ReadDeletionReply());
        ASSERT_TRUE(client.QuitAndReadReply(10000).Ok);
    }

    registry_test::TIsolatedXdg Xdg;
    TDovecotServer& Server = TDovecotServer::Shared();
};

TEST_F(CliEmptySelectionTest, RemovesExactlyTheChosenMessagesAndNotMailDeliveredAfterThePreview) {
    const std::set<std::string> old = OlderThanTenYears();
    ASSERT_GE(old.size(), 2u);
    const size_t total = MailCorpus().size();
    // A message the rule does not choose, ahead of some that it does: once it is gone, numbers no longer match.
    size_t other = 0;
    while (other < total && old.count(MailCorpus()[other].Key) != 0) {
        ++other;
    }
    ASSERT_LT(other, total);
    TFakeConsole console;
    console.InputTerminal = true;
    console.Input = {"y"};
    // The second line read is the answer to the confirmation: the overview is done, the deletion not begun.
    console.OnRead = [this, other, total](int line) {
        if (line == 2) {
            RemoveByAnotherClient(static_cast<int64_t>(other) + 1);
            ASSERT_TRUE(Server.WaitForMessageCount(total - 1));
            Server.Deliver(LateOldMessage);
        }
    };

    ASSERT_EQ(Run(console, "empty", {"--older-than", std::to_string(TenYears) + "d"}), 0)
        << console.Stdout() << console.Stderr();

    EXPECT_NE(
        console.Stderr().find("Delete " + std::to_string(old.size()) + " of " + std::to_string(total) + " messages ("),
        std::string::npos)
        << console.Stderr();
    EXPECT_NE(console.Stderr().find(") older than 3650 days from " + Server.User() + " at " + ServerName() + "?"),
              std::string::npos)
        << console.Stderr();
    // One gone, one come: the deleting session counts as many as the preview did.
    const std::string report = console.Stdout();
    EXPECT_EQ(report.rfind("Removed " + std::to_string(old.size()) + " of " + std::to_string(total) + " messages (", 0),
              0u)
        << report;
    EXPECT_NE(report.find(") older than 3650 days from " + Server.User() + " at " + ServerName() + "; " +
                          std::to_string(total - old.size()) + " kept.\n"),
              std::string::npos)
        << report;
    ASSERT_TRUE(Server.WaitForMessageCount(total - old.size()));

    const std::string left = ListJson();
    EXPECT_NE(left.find("\"message_id\":\"late@corpus.test\""), std::string::npos) << left;
    for (const TCorpusMessage& message : MailCorpus()) {
        if (!message.Readable || message.Subject.empty()) {
            continue;
        }
        const bool listed =
            left.find("\"subject\":" + TMailboxListing::JsonString(message.Subject, true)) != std::string::npos;
        EXPECT_EQ(listed, old.count(message.Key) == 0 && message.Key != MailCorpus()[other].Key) << message.Key;
    }
}

TEST_F(CliEmptySelectionTest, DryRunShowsWhatWouldGoAndRemovesNothing) {
    const std::set<std::string> old = OlderThanTenYears();
    TFakeConsole console;

    ASSERT_EQ(Run(console, "empty", {"--dry-run", "--older-than=3650d"}), 0) << console.Stdout() << console.Stderr();

    const std::string out = console.Stdout();
    // The heading, a row for each message that would go, and the closing line.
    size_t lines = 0;
    for (const char c : out) {
        lines += c == '\n' ? 1 : 0;
    }
    EXPECT_EQ(lines, old.size() + 2) << out;
    EXPECT_NE(out.find("Would remove " + std::to_string(old.size()) + " of " + std::to_string(MailCorpus().size()) +
                       " messages ("),
              std::string::npos)
        << out;
    EXPECT_NE(
        out.find(") older than 3650 days from " + Server.User() + " at " + ServerName() +
                 "; nothing was removed (dry run). 3 messages have no usable date and are never chosen by age.\n"),
        std::string::npos)
        << out;
    EXPECT_EQ(console.LinesRead, 1);  // the password only: nothing to confirm
    // Dovecot logs what each session deleted once it has ended.
    ASSERT_TRUE(Server.WaitForLog("Logged out")) << Server.Log();
    EXPECT_NE(Server.Log().find("del=0/" + std::to_string(MailCorpus().size())), std::string::npos) << Server.Log();
    EXPECT_EQ(Server.MessageCount(), MailCorpus().size());
}

}  // namespace
