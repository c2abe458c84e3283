// The overview against the scripted fake server: pipelined and one at a time, bounded headers, Cancel.

#include "net/MailboxOverview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/FakePop3Server.h"
#include "tests/net/Pop3TestSupport.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Builds a multiline reply: the "+OK" status, each line ended by CRLF, then the terminating dot
// line; lines are sent as given, so a line starting with a dot must already be stuffed, as
// "..stuffed" is below.
TFakeStep Multiline(const std::vector<std::string>& lines) {
    std::string reply = "+OK\r\n";
    for (const std::string& line : lines) {
        reply += line + "\r\n";
    }
    return TFakeStep::Send(reply + ".\r\n");
}

// A vector of `times` copies of one step.
std::vector<TFakeStep> Repeat(const TFakeStep& step, int times) {
    return std::vector<TFakeStep>(static_cast<size_t>(times), step);
}

class MailboxOverviewTest : public ::testing::Test {
protected:
    TSessionSettings Settings() const { return FakeServerSettings(server, 30000); }

    // Collects every message, every (read, total) progress pair and every trace line, prefixed ">
    // " when sent and "< " when received, into the fixture's fields before running the overview.
    TOverviewResult Run(TMailboxSession& session) {
        TOverviewSink sink;
        sink.OnMessage = [this](TOverviewMessage message) { messages.push_back(std::move(message)); };
        sink.OnProgress = [this](int64_t read, int64_t total) { progress.emplace_back(read, total); };
        session.OnTrace = [this](bool sent, std::string_view line) {
            trace.push_back((sent ? "> " : "< ") + std::string(line));
        };
        return session.Overview(sink);
    }

    // Returns the index of the first matching trace entry, or trace.size() when there is none, so
    // an order check fails whenever the earlier entry is missing.
    size_t TraceIndex(const std::string& entry) const {
        return static_cast<size_t>(std::find(trace.begin(), trace.end(), entry) - trace.begin());
    }

    TFakePop3Server server;
    std::vector<TOverviewMessage> messages;
    std::vector<std::string> trace;
    std::vector<std::pair<int64_t, int64_t>> progress;
};

TEST_F(MailboxOverviewTest, PipelinedReadsListsAndHeadersWithEveryCommandOutBeforeTheFirstHeader) {
    const std::string hugeField = "X-Huge: " + std::string(40 * 1024, 'h');
    server.Script(LoggedInSteps(
        "+OK 3 300",
        JoinSteps(JoinSteps({TFakeStep::ReadLine(), Multiline({"PIPELINING", "TOP", "UIDL"}), TFakeStep::ReadLine(),
                             TFakeStep::ReadLine(),
                             // Ids and sizes out of range or unreadable are ignored.
                             Multiline({"1 uid-one", "2 uid-two", "3 uid-three", "9 uid-nine", "x junk", "3uid-glued"}),
                             Multiline({"1 100", "3 300", "2 oops"})},
                            // The server answers no TOP until it has all three: one at a time would stall here.
                            Repeat(TFakeStep::ReadLine(), 3)),
                  {Multiline({hugeField, "Subject: one", ""}), TFakeStep::SendLine("-ERR no TOP for you"),
                   Multiline({"Subject: three", "..stuffed", ""}), TFakeStep::Reply("+OK bye")})));
    TMailboxSession session(Settings());
    const TOverviewResult result = Run(session);

    ASSERT_TRUE(result.Ok()) << result.Cause;
    EXPECT_TRUE(result.Pipelined);
    EXPECT_TRUE(result.HasUids);
    EXPECT_EQ(result.Count, 3);
    EXPECT_EQ(result.Read, 3);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].Number, 1);
    EXPECT_EQ(messages[0].Uid, "uid-one");
    EXPECT_EQ(messages[0].Size, 100);
    EXPECT_TRUE(messages[0].HeaderRead);
    // Cut at the bound; the rest of that reply was still consumed, as the next two show.
    EXPECT_EQ(messages[0].HeaderText, (hugeField + "\r\n").substr(0, TMailboxOverview::MaxHeaderText));
    EXPECT_EQ(messages[1].Uid, "uid-two");
    // An unreadable LIST entry leaves the size at -1.
    EXPECT_EQ(messages[1].Size, -1);
    EXPECT_FALSE(messages[1].HeaderRead);
    EXPECT_EQ(messages[1].HeaderText, "");
    // The "-ERR" to the second TOP marks that header as not read and counts as one refused header,
    // without ending the overview.
    EXPECT_EQ(result.HeadersRefused, 1);
    EXPECT_EQ(messages[2].Number, 3);
    EXPECT_EQ(messages[2].Uid, "uid-three");
    // Progress from none read to all of them.
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.front(), std::make_pair(int64_t{0}, int64_t{3}));
    EXPECT_EQ(progress.back(), std::make_pair(int64_t{3}, int64_t{3}));
    EXPECT_EQ(messages[2].Size, 300);
    // Dot-unstuffing turns the received "..stuffed" back into ".stuffed".
    EXPECT_EQ(messages[2].HeaderText, "Subject: three\r\n.stuffed\r\n\r\n");
    EXPECT_TRUE(server.WaitUntilClientClosed());
    const std::vector<std::string> sent = server.ReceivedLines();
    const std::vector<std::string> expected{"USER alice", "PASS s3cret", "STAT",    "CAPA",    "UIDL",
                                            "LIST",       "TOP 1 0",     "TOP 2 0", "TOP 3 0", "Quit"};
    // Only the first expected.size() lines are compared, so whatever the session sends after them
    // is not checked.
    EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + std::min(sent.size(), expected.size())), expected);
}

// CAPA offers no PIPELINING, so every command waits for its reply; UIDL is refused, so no message
// carries an id.
TEST_F(MailboxOverviewTest, WithoutPipeliningEachCommandWaitsForTheReplyBefore) {
    server.Script(LoggedInSteps(
        "+OK 2 200",
        {TFakeStep::ReadLine(), Multiline({"TOP", "UIDL"}), TFakeStep::ReadLine(), TFakeStep::SendLine("-ERR no UIDL"),
         TFakeStep::ReadLine(), Multiline({"1 10", "2 20"}), TFakeStep::ReadLine(), Multiline({"Subject: a", ""}),
         TFakeStep::ReadLine(), Multiline({"Subject: b", ""}), TFakeStep::Reply("+OK bye")}));
    TMailboxSession session(Settings());
    const TOverviewResult result = Run(session);

    ASSERT_TRUE(result.Ok()) << result.Cause;
    EXPECT_FALSE(result.Pipelined);
    EXPECT_FALSE(result.HasUids);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].Uid, "");
    EXPECT_EQ(messages[1].Size, 20);
    EXPECT_EQ(messages[1].HeaderText, "Subject: b\r\n\r\n");
    // Each command goes out only after the whole reply to the one before.
    EXPECT_LT(TraceIndex("< -ERR no UIDL"), TraceIndex("> LIST"));
    EXPECT_LT(TraceIndex("< 2 20"), TraceIndex("> TOP 1 0"));
    EXPECT_LT(TraceIndex("< Subject: a"), TraceIndex("> TOP 2 0"));
}

TEST_F(MailboxOverviewTest, AHeaderOfAnyLengthCostsOnlyItsOwnFieldsNeverTheOverview) {
    // Among ordinary messages: one header line five times longer than any reply line may be, arriving in pieces,
    // and a header of 2 MB in ordinary lines.
    const std::string longLine = "Subject: " + std::string(300 * 1024, 's');
    std::string bigHeader = "Subject: big\r\n";
    // Filler lines of about 80 octets are added until the header reaches 2 MiB.
    for (int i = 0; bigHeader.size() < 2 * 1024 * 1024; ++i) {
        bigHeader += "X-Filler-" + std::to_string(i) + ": " + std::string(70, 'f') + "\r\n";
    }
    server.Script(LoggedInSteps(
        "+OK 4 400",
        {TFakeStep::ReadLine(), Multiline({"TOP", "UIDL"}), TFakeStep::ReadLine(),
         Multiline({"1 a", "2 b", "3 c", "4 d"}), TFakeStep::ReadLine(), Multiline({"1 10", "2 20", "3 30", "4 40"}),
         TFakeStep::ReadLine(), Multiline({"Subject: first", ""}), TFakeStep::ReadLine(),
         TFakeStep::SendInPieces("+OK\r\n" + longLine + "\r\nFrom: x@y.test\r\n\r\n.\r\n", 8192), TFakeStep::ReadLine(),
         TFakeStep::Send("+OK\r\n" + bigHeader + "\r\n.\r\n"), TFakeStep::ReadLine(), Multiline({"Subject: last", ""}),
         TFakeStep::Reply("+OK bye")}));
    TMailboxSession session(Settings());
    const TOverviewResult result = Run(session);

    ASSERT_TRUE(result.Ok()) << result.Cause;
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0].HeaderText, "Subject: first\r\n\r\n");
    EXPECT_FALSE(messages[0].HeaderCut);
    // The 300 KiB line, sent in 8192-octet pieces, is kept only up to the bound, so the From field
    // after it is lost and the header is marked cut.
    EXPECT_EQ(messages[1].HeaderText, longLine.substr(0, TMailboxOverview::MaxHeaderText));
    EXPECT_TRUE(messages[1].HeaderCut);
    EXPECT_EQ(messages[2].HeaderText, bigHeader.substr(0, TMailboxOverview::MaxHeaderText));
    EXPECT_TRUE(messages[2].HeaderCut);
    EXPECT_EQ(messages[3].HeaderText, "Subject: last\r\n\r\n");
    EXPECT_FALSE(messages[3].HeaderCut);
    EXPECT_EQ(messages[3].Uid, "d");
    EXPECT_EQ(messages[3].Size, 40);
    // Cut headers are still read headers: none counts as refused.
    EXPECT_EQ(result.HeadersRefused, 0);
    // The trace shows what was kept of the long line and how much more it had.
    EXPECT_LT(TraceIndex("< (" + std::to_string(longLine.size() - TMailboxOverview::MaxHeaderText) +
                         " more octets of that line)"),
              trace.size());
}

// "Subject: " is 9 octets, plus MaxHeaderText - 11 f's plus CRLF gives exactly MaxHeaderText; the
// closing blank line would go past it, but it is not a field, so the header is not cut.
TEST_F(MailboxOverviewTest, AHeaderThatJustFitsIsNotMarkedCut) {
    // The header's fields fill the bound; the blank line that ends it is no part of them.
    const std::string field = "Subject: " + std::string(TMailboxOverview::MaxHeaderText - 11, 'f');
    server.Script(LoggedInSteps(
        "+OK 1 100",
        {TFakeStep::ReadLine(), Multiline({"TOP"}), TFakeStep::ReadLine(), Multiline({"1 a"}), TFakeStep::ReadLine(),
         Multiline({"1 100"}), TFakeStep::ReadLine(), Multiline({field, ""}), TFakeStep::Reply("+OK bye")}));
    TMailboxSession session(Settings());
    const TOverviewResult result = Run(session);

    ASSERT_TRUE(result.Ok()) << result.Cause;
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].HeaderText, field + "\r\n");
    EXPECT_FALSE(messages[0].HeaderCut);
}

// STAT claims 500 messages, the server answers UIDL and LIST, reads the first TOP and then stays
// silent for 60 s, so the session is waiting for a header when Cancel comes.
TEST_F(MailboxOverviewTest, CancelWhileWaitingForHeadersEndsAtOnce) {
    server.Script(
        LoggedInSteps("+OK 500 50000",
                      JoinSteps({TFakeStep::ReadLine(), Multiline({"PIPELINING"}), TFakeStep::ReadLine(),
                                 TFakeStep::ReadLine(), Multiline({"1 a"}), Multiline({"1 1"}), TFakeStep::ReadLine()},
                                {TFakeStep::Silence(60s)})));
    TMailboxSession session(Settings());
    std::thread canceller([&] {
        const auto end = Clock::now() + 20s;
        // Polls for up to 20 s until "TOP 1 0" has arrived, then waits 100 ms so Cancel lands
        // while the reply is awaited.
        while (Clock::now() < end && server.Received().find("TOP 1 0") == std::string::npos) {
            std::this_thread::sleep_for(10ms);
        }
        std::this_thread::sleep_for(100ms);
        session.Cancel();
    });
    const auto start = Clock::now();
    const TOverviewResult result = Run(session);
    canceller.join();

    // Cancel is reported as cancelled, not as a failure, and no header was read.
    EXPECT_TRUE(result.Cancelled);
    EXPECT_EQ(result.Failure, TSessionFailure::None) << result.Cause;
    EXPECT_EQ(result.Read, 0);
    // Far less than the server's silence and the reply bound (30 s).
    EXPECT_LT(Clock::now() - start, 20s);
}

}  // namespace
