// A server without unique ids: the session that read the overview is held open, kept alive with NOOP while a
// person chooses, and deletes the choice by number; once that session has ended, a new one finds the messages again
// by number, size and Message-ID. Against the scripted fake server.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "net/MailboxOverview.h"
#include "net/MailboxSession.h"
#include "report/ChoiceReport.h"
#include "tests/fixtures/FakePop3Server.h"
#include "tests/net/Pop3TestSupport.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Logged in, STAT 2, CAPA without UIDL or PIPELINING, UIDL refused, LIST, two headers: the overview of a server
// that gives no unique ids, one command at a time.
std::vector<TFakeStep> OverviewWithoutUids(const std::vector<TFakeStep>& more) {
    return LoggedInSteps("+OK 2 300",
                         JoinSteps({TFakeStep::Reply("+OK\r\nTOP\r\nUSER\r\n."), TFakeStep::Reply("-ERR no UIDL"),
                                    TFakeStep::Reply("+OK\r\n1 100\r\n2 200\r\n."),
                                    TFakeStep::Reply("+OK\r\nSubject: one\r\nMessage-ID: <m1@x>\r\n\r\n."),
                                    TFakeStep::Reply("+OK\r\nSubject: two\r\nMessage-ID: <m2@x>\r\n\r\n.")},
                                   more));
}

const std::vector<std::string> OverviewLines{"USER alice", "PASS s3cret", "STAT",    "CAPA",
                                             "UIDL",       "LIST",        "TOP 1 0", "TOP 2 0"};

size_t CountOf(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

class MailboxHeldSessionTest : public ::testing::Test {
protected:
    TSessionSettings Settings(int keepAlive) const {
        TSessionSettings s = FakeServerSettings(server, 30000);
        s.HoldWithoutUids = true;
        s.KeepAliveInterval = keepAlive;
        return s;
    }

    // Waits (at most 30 s) until the first connection has sent `count` NOOPs.
    bool WaitForNoops(size_t count) const {
        const auto end = Clock::now() + 30s;
        while (Clock::now() < end) {
            if (CountOf(server.ReceivedLines(0), "NOOP") >= count) {
                return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    TFakePop3Server server;
};

TEST_F(MailboxHeldSessionTest, KeptAliveWithNoopWhileChoosingThenDeletedInTheSameSessionByNumber) {
    // Every reply is +OK from here on, whatever the command: the keep-alives, the check before deleting, DELE, Quit.
    server.Script(OverviewWithoutUids(std::vector<TFakeStep>(40, TFakeStep::Reply("+OK"))));
    TMailboxSession session(Settings(50));
    const TOverviewResult overview = session.Overview({});
    ASSERT_TRUE(overview.Ok()) << overview.Cause;
    ASSERT_FALSE(overview.HasUids);
    ASSERT_TRUE(overview.Held);
    EXPECT_EQ(server.ReceivedLines(0), OverviewLines);

    auto hold = std::async(std::launch::async, [&session] { return session.Hold(); });
    ASSERT_TRUE(WaitForNoops(2));
    session.ReleaseHold();
    ASSERT_EQ(hold.wait_for(30s), std::future_status::ready);
    ASSERT_TRUE(hold.get());
    ASSERT_TRUE(session.Held());

    const TEmptyResult result = session.DeleteChosen({{2, "", 200, "<m2@x>"}}, MessageIdLine);

    ASSERT_TRUE(server.WaitUntilClientClosed(0, 30s));
    EXPECT_EQ(server.Connections(), 1u);
    // After the overview: only NOOPs (the keep-alives and the check before deleting), then the deletion by number.
    const std::vector<std::string> lines = server.ReceivedLines(0);
    ASSERT_GE(lines.size(), OverviewLines.size() + 2);
    const std::vector<std::string> between(lines.begin() + static_cast<std::ptrdiff_t>(OverviewLines.size()),
                                           lines.end() - 2);
    EXPECT_GE(between.size(), 3u);
    EXPECT_EQ(CountOf(between, "NOOP"), between.size());
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()), (std::vector<std::string>{"DELE 2", "Quit"}));
    EXPECT_EQ(result.Failure, TSessionFailure::None) << result.Cause;
    EXPECT_TRUE(result.InOverviewSession);
    EXPECT_TRUE(result.QuitConfirmed);
    EXPECT_EQ(result.Removed(), 1);
    EXPECT_EQ(result.TargetOctets, 200);
    EXPECT_EQ(result.Remaining(), 1);
    EXPECT_EQ(result.KeptAmbiguous, 0);
    EXPECT_TRUE(result.OverviewSessionLost.empty());
}

TEST_F(MailboxHeldSessionTest, NoNoopBeforeTheIntervalHasPassed) {
    server.Script(OverviewWithoutUids(std::vector<TFakeStep>(4, TFakeStep::Reply("+OK"))));
    TMailboxSession session(Settings(600000));
    ASSERT_TRUE(session.Overview({}).Held);
    // Released before the hold starts: it returns at once, still logged in.
    session.ReleaseHold();
    ASSERT_TRUE(session.Hold());

    const TEmptyResult result = session.DeleteChosen({{1, "", 100, "<m1@x>"}, {2, "", 200, "<m2@x>"}}, MessageIdLine);

    ASSERT_TRUE(server.WaitUntilClientClosed(0, 30s));
    std::vector<std::string> expected = OverviewLines;
    expected.insert(expected.end(), {"NOOP", "DELE 1", "DELE 2", "Quit"});
    EXPECT_EQ(server.ReceivedLines(0), expected);
    EXPECT_EQ(result.Removed(), 2);
    EXPECT_TRUE(result.InOverviewSession);
}

TEST_F(MailboxHeldSessionTest, ASessionTheServerEndedFallsBackToMatchingNumberSizeAndMessageIdInANewOne) {
    // The server ends the held session while the person chooses; the new one lists 1 as before and 2 with another
    // size: only 1 is deleted, 2 is kept and the report says why.
    server.Script(OverviewWithoutUids({TFakeStep::Close()}));
    server.Script(LoggedInSteps(
        "+OK 2 350", {TFakeStep::Reply("+OK\r\nUSER\r\n."), TFakeStep::Reply("+OK\r\n1 100\r\n2 250\r\n."),
                      TFakeStep::Reply("+OK\r\nSubject: one\r\nMessage-ID: <m1@x>\r\n\r\n."), TFakeStep::Reply("+OK"),
                      TFakeStep::Reply("+OK bye"), TFakeStep::Close()}));
    TMailboxSession session(Settings(50));
    ASSERT_TRUE(session.Overview({}).Held);

    // The first keep-alive finds the session gone: the hold ends by itself.
    auto hold = std::async(std::launch::async, [&session] { return session.Hold(); });
    ASSERT_EQ(hold.wait_for(30s), std::future_status::ready);
    EXPECT_FALSE(hold.get());
    EXPECT_FALSE(session.Held());

    const TEmptyResult result = session.DeleteChosen({{1, "", 100, "<m1@x>"}, {2, "", 200, "<m2@x>"}}, MessageIdLine);

    ASSERT_TRUE(server.WaitUntilClientClosed(1, 30s));
    // No UIDL asked: the overview saw none, so the choice holds no unique ids.
    const std::vector<std::string> expected{"USER alice", "PASS s3cret", "STAT",   "CAPA",
                                            "LIST",       "TOP 1 0",     "DELE 1", "Quit"};
    EXPECT_EQ(server.ReceivedLines(1), expected);
    EXPECT_FALSE(result.InOverviewSession);
    EXPECT_FALSE(result.OverviewSessionLost.empty());
    EXPECT_EQ(result.Removed(), 1);
    EXPECT_EQ(result.KeptAmbiguous, 1);
    const std::vector<std::string> report = ChoiceReportLines(result, "", "alice", "127.0.0.1");
    ASSERT_EQ(report.size(), 3u);
    EXPECT_EQ(report[0], "Removed 1 of 2 messages (100 bytes) from alice at 127.0.0.1; 1 kept.");
    EXPECT_EQ(report[1].rfind("The session that read the list had ended (", 0), 0u) << report[1];
    EXPECT_EQ(report[2],
              "Kept 1 chosen message that could not be told for sure to be the ones previewed: the server gives no "
              "unique ids, and their number, size and Message-ID could not all be matched again.");
}

TEST_F(MailboxHeldSessionTest, CancelEndsTheHoldAtOnceWithoutWaitingForTheServer) {
    server.Script(OverviewWithoutUids({}));
    TMailboxSession session(Settings(600000));
    ASSERT_TRUE(session.Overview({}).Held);

    auto hold = std::async(std::launch::async, [&session] { return session.Hold(); });
    session.Cancel();
    ASSERT_EQ(hold.wait_for(30s), std::future_status::ready);
    EXPECT_FALSE(hold.get());

    // "Quit" written and the connection dropped, no reply awaited: nothing was marked, so nothing can be lost.
    ASSERT_TRUE(server.WaitUntilClientClosed(0, 30s));
    std::vector<std::string> expected = OverviewLines;
    expected.push_back("Quit");
    EXPECT_EQ(server.ReceivedLines(0), expected);
}

TEST_F(MailboxHeldSessionTest, AServerWithUniqueIdsIsNotHeld) {
    server.Script(LoggedInSteps(
        "+OK 1 100", {TFakeStep::Reply("+OK\r\nUIDL\r\n."), TFakeStep::Reply("+OK\r\n1 a\r\n."),
                      TFakeStep::Reply("+OK\r\n1 100\r\n."), TFakeStep::Reply("+OK\r\nSubject: one\r\n\r\n."),
                      TFakeStep::Reply("+OK bye"), TFakeStep::Close()}));
    TMailboxSession session(Settings(50));
    const TOverviewResult overview = session.Overview({});
    ASSERT_TRUE(overview.Ok()) << overview.Cause;
    EXPECT_FALSE(overview.Held);
    EXPECT_FALSE(session.Hold());
    ASSERT_TRUE(server.WaitUntilClientClosed(0, 30s));
    EXPECT_EQ(server.ReceivedLines(0).back(), "Quit");
}

}  // namespace
