// Accounts from purlox-cli, in-process against Dovecot with several users: a stored rule run by `run` removes
// exactly what `empty` with the same options removes, an account without a rule is refused unattended, the run
// lock, the history after a success, a failure and a cancel, and several accounts at once with one unreachable.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "accounts/AccountRunLock.h"
#include "accounts/AccountStore.h"
#include "accounts/History.h"
#include "cli/CliProgram.h"
#include "tests/cli/FakeConsole.h"
#include "tests/fixtures/DovecotServer.h"
#include "tests/fixtures/Loopback.h"
#include "tests/fixtures/RegistryTestSupport.h"

namespace {

using TArgs = std::vector<std::string>;

// Ten messages: old and new, reports and others, so that "older than 30 days, subject report" chooses some of
// each kind's neighbours but not all.
std::vector<std::string> Mailbox() {
    // Message i gets its date from i % 3 (1990, 2001 or 2100) and a "Weekly report" subject when i
    // is even. So "older than 30 days, subject report" picks 0 (1990), 4 (2001) and 6 (1990), and
    // skips 2 and 8, whose date lies in 2100.
    std::vector<std::string> messages;
    const char* const dates[] = {"Mon, 1 Jan 1990 00:00:00 +0000", "Tue, 2 Jan 2001 10:00:00 +0100",
                                 "Fri, 1 Jan 2100 00:00:00 +0000"};
    for (int i = 0; i < 10; ++i) {
        messages.push_back("From: sender" + std::to_string(i) + "@example.org\r\nSubject: " +
                           (i % 2 == 0 ? "Weekly report " : "Hello ") + std::to_string(i) + "\r\nDate: " +
                           dates[i % 3] + "\r\nMessage-ID: <m" + std::to_string(i) + "@accounts.test>\r\n\r\nbody " +
                           std::to_string(i) + "\r\n");
    }
    return messages;
}

// The Message-IDs of the messages that "older than 30 days, subject report" leaves.
const std::set<std::string> LeftByRule = {"m1", "m2", "m3", "m5", "m7", "m8", "m9"};

// Every test gets eight fresh users on the one shared Dovecot server, each holding the ten
// messages of Mailbox.
class CliAccountsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // There are eight users because ManyAccountsAtOnceWithOneUnreachable gives each of them an
        // account.
        Users = Server.AddUsers(8);
        for (const std::string& user : Users) {
            for (const std::string& message : Mailbox()) {
                Server.DeliverTo(user, message);
            }
        }
    }

    // Runs the program in-process on the given console and returns its exit status. duringSetUp is
    // called from inside AdjustSettings, that is while the program sets up a session, so a test
    // can act on the program at that moment.
    int Run(TFakeConsole& console, TArgs args, const std::function<void(TCliProgram&)>& duringSetUp = {}) {
        TCliProgram program(console);
        // The lambda captures program by reference, which holds only because program outlives the
        // Run call it is used in.
        program.AdjustSettings = [&program, duringSetUp](TSessionSettings& s) {
            s.ConnectTimeout = 5000;
            s.ReadTimeout = 30000;
            if (duringSetUp) {
                duringSetUp(program);
            }
        };
        return program.Run(args);
    }

    // Dovecot removes the marked messages as it handles "Quit", a moment after its answer may have come.
    bool WaitForCount(const std::string& user, size_t count) const {
        // Polls up to 500 times, 10 ms apart (about five seconds), then checks once more so that a
        // count reached during the last sleep still passes.
        for (int i = 0; i < 500 && Server.MessageCountOf(user) != count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return Server.MessageCountOf(user) == count;
    }

    std::string Address() const { return "127.0.0.1:" + std::to_string(Server.Port()); }

    // Adds an account for `user` from the command line, its password on standard input.
    void AddAccount(const std::string& name, const std::string& user, TArgs rule, std::string server = "") {
        TFakeConsole console;
        console.Input = {Server.Password()};
        // --password-stdin makes the program read Server.Password() from console.Input. The rule
        // options sit between the user and the server, which has to be the last operand.
        TArgs args = {"account", "add", name, "-u", user, "--password-stdin"};
        args.insert(args.end(), rule.begin(), rule.end());
        // An empty server means this fixture's Dovecot. Tests pass another address to make an
        // account that cannot connect.
        args.push_back(server.empty() ? Address() : server);
        // In a void helper, a failing ASSERT_EQ ends only the helper, not the calling test, which
        // then fails at its own later checks.
        ASSERT_EQ(Run(console, args), 0) << console.Stderr();
    }

    // The Message-IDs `user` has now, as list --json shows them.
    std::set<std::string> MessageIds(const std::string& user) {
        TFakeConsole console;
        console.Input = {Server.Password()};
        EXPECT_EQ(Run(console, {"list", "--json", "--password-stdin", "-u", user, Address()}), 0) << console.Stderr();
        std::set<std::string> ids;
        const std::string text = console.Stdout();
        const std::string field = "\"message_id\":\"";
        // Each search starts one character past the last match. The id kept is the text between
        // the field's opening quote and the first '@' after it.
        for (size_t at = text.find(field); at != std::string::npos; at = text.find(field, at + 1)) {
            const size_t start = at + field.size();
            ids.insert(text.substr(start, text.find('@', start) - start));
        }
        return ids;
    }

    // Members are built in the order they are declared, so Xdg exists before State and Runtime
    // take paths inside it. Both variables point into this test's own temporary tree, so whatever
    // the program keeps under them belongs to this test alone.
    registry_test::TIsolatedXdg Xdg;
    TScopedEnv State{"XDG_STATE_HOME", Xdg.Temp.File("state")};
    TScopedEnv Runtime{"XDG_RUNTIME_DIR", Xdg.Temp.File("runtime")};
    // The server is shared by all tests and only the users differ, which is why SetUp adds new
    // users each time.
    TDovecotServer& Server = TDovecotServer::Shared();
    std::vector<std::string> Users;
};

TEST_F(CliAccountsTest, StoredRuleRunRemovesWhatEmptyWithTheSameOptionsRemoves) {
    AddAccount("reports", Users[0], {"--older-than", "30", "--subject", "report"});
    TFakeConsole run;
    // The count of 3 removed of 10, with 7 kept, matches the choice worked out in Mailbox, and 399
    // is the size of m0, m4 and m6 together.
    ASSERT_EQ(Run(run, {"run", "reports"}), 0) << run.Stderr();
    EXPECT_EQ(run.Stdout(), "reports: Removed 3 of 10 messages (399 bytes) older than 30 days and Subject contains "
                            "\"report\" from " + Users[0] + " at " + Address() + "; 7 kept.\n");

    TFakeConsole empty;
    empty.Input = {Server.Password()};
    // Users[1] is emptied by hand with the same rule (-y is --yes), so the two users' remaining
    // ids can be compared.
    ASSERT_EQ(Run(empty, {"empty", "-y", "--older-than", "30", "--subject", "report", "--password-stdin", "-u",
                          Users[1], Address()}),
              0)
        << empty.Stderr();
    // Dovecot removes messages only as it handles Quit, so both counts are awaited before the ids
    // are compared.
    ASSERT_TRUE(WaitForCount(Users[0], 7));
    ASSERT_TRUE(WaitForCount(Users[1], 7));
    EXPECT_EQ(MessageIds(Users[0]), MessageIds(Users[1]));
    EXPECT_EQ(MessageIds(Users[0]), LeftByRule);
}

TEST_F(CliAccountsTest, AccountWithoutRuleIsRefusedUnattendedAndEveryMessageOnlyWhenSaid) {
    AddAccount("bare", Users[0], {});
    AddAccount("all", Users[1], {"--every-message"});
    TFakeConsole console;
    // The whole run exits with 78 even though "all" succeeds, because the refused account sets the
    // status.
    EXPECT_EQ(Run(console, {"run", "bare", "all"}), 78);
    EXPECT_NE(console.Stdout().find("bare: failed (status 78): the account bare has no rule, so it is never emptied "
                                    "unattended; nothing was touched."),
              std::string::npos)
        << console.Stdout();
    EXPECT_NE(console.Stdout().find("all: Removed 10 of 10 messages"), std::string::npos) << console.Stdout();
    EXPECT_EQ(Server.MessageCountOf(Users[0]), 10U);
    // No login for Users[0] appears in the server log, which shows the refusal came before any
    // session was opened.
    EXPECT_EQ(Server.Log().find("user=<" + Users[0] + ">"), std::string::npos) << Server.Log();
    EXPECT_TRUE(WaitForCount(Users[1], 0));
}

TEST_F(CliAccountsTest, SecondRunOnOneAccountIsRefusedByTheLock) {
    AddAccount("held", Users[0], {"--every-message"});
    // otherRun holds the account's lock for the whole test, as a run already in progress would.
    const TAccountRunLock otherRun("held");
    TFakeConsole console;
    EXPECT_EQ(Run(console, {"run", "held"}), 75);
    EXPECT_EQ(console.Stdout(), "held: failed (status 75): Another run of the account held is going.\n");
    EXPECT_EQ(Server.MessageCountOf(Users[0]), 10U);
    // Even a refused run leaves exactly one record in the history, with the outcome Refused.
    const std::vector<TRunRecord> history = THistory().Read("held");
    ASSERT_EQ(history.size(), 1U);
    EXPECT_EQ(history.front().Outcome, TRunRecord::TOutcome::Refused);
}

TEST_F(CliAccountsTest, HistoryTellsSuccessFailureAndCancel) {
    AddAccount("good", Users[0], {"--older-than", "30", "--subject", "report"});
    // UnusedLoopbackPort gives a port with nothing listening, so the connection is refused and the
    // run ends with 69.
    AddAccount("down", Users[1], {"--every-message"}, "127.0.0.1:" + std::to_string(UnusedLoopbackPort()));
    AddAccount("stopped", Users[2], {"--every-message"});
    TFakeConsole good;
    ASSERT_EQ(Run(good, {"run", "good"}), 0) << good.Stderr();
    TFakeConsole down;
    ASSERT_EQ(Run(down, {"run", "down"}), 69) << down.Stdout();
    // Stopped as the session starts, as Ctrl+C would.
    TFakeConsole stopped;
    // p.Stop() is called while the session is being set up, and the program returns 75 with
    // nothing removed.
    EXPECT_EQ(Run(stopped, {"empty", "-y", "--account", "stopped"}, [](TCliProgram& p) { p.Stop(); }), 75)
        << stopped.Stderr();

    // Read with no name returns the records of all accounts, newest first: stopped, down, good,
    // the reverse of the order in which they ran.
    const std::vector<TRunRecord> runs = THistory().Read();
    ASSERT_EQ(runs.size(), 3U);
    EXPECT_EQ(runs[0].Account, "stopped");
    EXPECT_EQ(runs[0].Outcome, TRunRecord::TOutcome::Cancelled);
    EXPECT_EQ(runs[0].Removed, 0);
    EXPECT_EQ(runs[1].Account, "down");
    EXPECT_EQ(runs[1].Outcome, TRunRecord::TOutcome::Failed);
    EXPECT_NE(runs[1].Failure.find("Connection refused"), std::string::npos) << runs[1].Failure;
    EXPECT_EQ(runs[1].Rule, "every message");
    EXPECT_EQ(runs[2].Account, "good");
    EXPECT_EQ(runs[2].Outcome, TRunRecord::TOutcome::Succeeded);
    EXPECT_EQ(runs[2].Rule, "older than 30 days and Subject contains \"report\"");
    EXPECT_EQ(runs[2].Total, 10);
    EXPECT_EQ(runs[2].Chosen, 3);
    EXPECT_EQ(runs[2].Removed, 3);
    EXPECT_EQ(runs[2].Kept, 7);
    EXPECT_EQ(runs[2].Bytes, 399);
    EXPECT_EQ(runs[2].Failure, "");

    TFakeConsole history;
    // "GOOD" finds the account "good", so --account matches regardless of case. The JSON output is
    // exactly that record's LineOf plus a newline.
    ASSERT_EQ(Run(history, {"history", "--json", "--account", "GOOD"}), 0);
    EXPECT_EQ(history.Stdout(), THistory::LineOf(runs[2]) + "\n");
    // A successful run also sets LastRun on the stored account.
    EXPECT_TRUE(TAccountStore::Find("good")->LastRun.has_value());
}

TEST_F(CliAccountsTest, ManyAccountsAtOnceWithOneUnreachable) {
    for (size_t i = 0; i < 7; ++i) {
        AddAccount("a" + std::to_string(i), Users[i], {"--every-message"});
    }
    AddAccount("unreachable", Users[7], {"--every-message"}, "127.0.0.1:" + std::to_string(UnusedLoopbackPort()));
    TFakeConsole console;
    // With --json each account gives one line, eight in all. The whole run exits with 69 because
    // of the unreachable account, even though the other seven succeed.
    EXPECT_EQ(Run(console, {"run", "--jobs", "4", "--all", "--json"}), 69) << console.Stdout();
    const std::string out = console.Stdout();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 8) << out;
    for (size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(Users[i]);
        EXPECT_NE(out.find("{\"account\":\"a" + std::to_string(i) + "\",\"status\":0,\"outcome\":\"succeeded\","),
                  std::string::npos)
            << out;
        EXPECT_TRUE(WaitForCount(Users[i], 0));
    }
    EXPECT_NE(out.find("{\"account\":\"unreachable\",\"status\":69,\"outcome\":\"failed\","), std::string::npos)
        << out;
    // The unreachable account's user keeps all ten messages.
    EXPECT_EQ(Server.MessageCountOf(Users[7]), 10U);
}

}  // namespace
