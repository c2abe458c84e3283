// Keeping copies before deleting, against the scripted fake server, one command at a time so that the order on the
// wire is exact: a DELE only after the sink has flushed that message, a message the sink holds is deleted without
// being retrieved, a sink failure stops every further RETR and DELE and the session still ends with "Quit"; a
// server without unique ids is said so in the report.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "net/KeptCopies.h"
#include "net/MailboxSession.h"
#include "net/MessageSink.h"
#include "platform/core/Exception.h"
#include "tests/net/Pop3TestSupport.h"
#include "tests/fixtures/FakePop3Server.h"

namespace {

// Keeps what it is given in memory; holds `HeldUid`; raises on the first line of message `FailAt`.
class TRecordingSink : public TMessageSink {
public:
    void Starting(int64_t messages, int64_t octets) override {
        Messages = messages;
        Octets = octets;
    }
    bool Holds(const std::string& uid) override { return uid == HeldUid; }
    void Begin(const TRetrievedMessage& message) override {
        Current = message.Number;
        Uids.push_back(message.Uid);
        Texts.emplace_back();
    }
    void Line(std::string_view line) override {
        if (Current == FailAt) {
            throw Exception("No space left on device");
        }
        Texts.back().append(line).push_back('\n');
    }
    bool End() override { return true; }
    void Flush() override { ++Flushes; }
    void Abort() noexcept override { Texts.pop_back(); }

    std::string HeldUid;
    int64_t FailAt = 0;
    int64_t Current = 0;
    int64_t Messages = 0;
    int64_t Octets = 0;
    int Flushes = 0;
    std::vector<std::string> Uids;
    std::vector<std::string> Texts;
};

class MailboxArchiverTest : public ::testing::Test {
protected:
    TSessionSettings Settings() const { return FakeServerSettings(server); }

    TFakePop3Server server;
};

TEST_F(MailboxArchiverTest, ASinkFailureStopsTheRetrievalsAndTheDeletionsOfWhatWasNotFlushed) {
    server.Script(LoggedInSteps(
        "+OK 3 300",
        {TFakeStep::Reply("+OK\r\nUIDL\r\n."), TFakeStep::ReadLine(),
         TFakeStep::Send("+OK\r\n1 a\r\n2 b\r\n3 c\r\n.\r\n"), TFakeStep::ReadLine(),
         TFakeStep::Send("+OK\r\n1 100\r\n2 100\r\n3 100\r\n.\r\n"), TFakeStep::Reply("+OK Marked to be deleted."),
         TFakeStep::Reply("+OK 20 octets\r\nSubject: two\r\n\r\n..dot\r\nFrom me\r\n."),
         TFakeStep::Reply("+OK Marked to be deleted."), TFakeStep::Reply("+OK\r\nSubject: three\r\n\r\nbody\r\n."),
         TFakeStep::Reply("+OK Logging out, messages deleted."), TFakeStep::Close()}));
    TRecordingSink sink;
    sink.HeldUid = "a";
    sink.FailAt = 3;

    TMailboxSession session(Settings());
    const TEmptyResult result = session.EmptyKeepingCopies(sink, nullptr, {});

    ASSERT_TRUE(server.WaitUntilClientClosed());
    const std::vector<std::string> expected{"USER alice", "PASS s3cret", "STAT",   "CAPA",   "UIDL", "LIST",
                                            "DELE 1",     "RETR 2",      "DELE 2", "RETR 3", "Quit"};
    EXPECT_EQ(server.ReceivedLines(), expected);
    EXPECT_EQ(sink.Messages, 3);
    EXPECT_EQ(sink.Octets, 300);
    EXPECT_EQ(sink.Uids, (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(sink.Texts, std::vector<std::string>{"Subject: two\n\n.dot\nFrom me\n"});
    EXPECT_GE(sink.Flushes, 1);
    EXPECT_TRUE(result.QuitConfirmed);
    EXPECT_EQ(result.Failure, TSessionFailure::None) << result.Cause;
    EXPECT_EQ(result.Copies.FailedAt, 3);
    EXPECT_EQ(KeptCopiesSentence(result),
              "2 saved and removed; saving failed at message 3 (No space left on device); 1 stay on the server. "
              "1 was saved by an earlier run and not saved again.");
}

TEST_F(MailboxArchiverTest, WithoutUniqueIdsTheReportSaysHowALaterRunKnowsTheCopies) {
    server.Script(LoggedInSteps(
        "+OK 1 40",
        {TFakeStep::Reply("+OK\r\nUIDL\r\n."), TFakeStep::Reply("-ERR UIDL not supported"), TFakeStep::ReadLine(),
         TFakeStep::Send("+OK\r\n1 40\r\n.\r\n"), TFakeStep::Reply("+OK\r\nMessage-ID: <m1@x>\r\n\r\nbody\r\n."),
         TFakeStep::Reply("+OK Marked to be deleted."), TFakeStep::Reply("+OK bye"), TFakeStep::Close()}));
    TRecordingSink sink;

    TMailboxSession session(Settings());
    const TEmptyResult result = session.EmptyKeepingCopies(sink, nullptr, {});

    ASSERT_TRUE(server.WaitUntilClientClosed());
    const std::vector<std::string> expected{"USER alice", "PASS s3cret", "STAT",   "CAPA", "UIDL",
                                            "LIST",       "RETR 1",      "DELE 1", "Quit"};
    EXPECT_EQ(server.ReceivedLines(), expected);
    EXPECT_EQ(sink.Uids, std::vector<std::string>{""});
    EXPECT_TRUE(result.Copies.WithoutUids);
    EXPECT_EQ(KeptCopiesSentence(result),
              "1 saved and removed. The server gives no unique ids: a later run recognises these copies by "
              "Message-ID and size.");
}

TEST_F(MailboxArchiverTest, TheTraceCountsAMessagesLinesAndTheOctetsReceivedAreReported) {
    // 22 octets each as LIST gives them: with CR LF, without the stuffed dot.
    server.Script(LoggedInSteps(
        "+OK 2 44",
        {TFakeStep::Reply("+OK\r\nUIDL\r\n."), TFakeStep::Reply("+OK\r\n1 a\r\n2 b\r\n."),
         TFakeStep::Reply("+OK\r\n1 22\r\n2 22\r\n."), TFakeStep::Reply("+OK 22 octets\r\nSubject: one\r\n\r\n..dot\r\n."),
         TFakeStep::Reply("+OK Marked to be deleted."), TFakeStep::Reply("+OK 22 octets\r\nSubject: two\r\n\r\nbody\r\n."),
         TFakeStep::Reply("+OK Marked to be deleted."), TFakeStep::Reply("+OK bye"), TFakeStep::Close()}));
    TRecordingSink sink;
    std::vector<std::string> trace;
    std::vector<std::pair<int64_t, int64_t>> octets;

    TMailboxSession session(Settings());
    session.OnTrace = [&](bool sent, std::string_view line) { trace.push_back((sent ? "C: " : "S: ") + std::string(line)); };
    session.OnOctets = [&](int64_t received, int64_t total) { octets.emplace_back(received, total); };
    const TEmptyResult result = session.EmptyKeepingCopies(sink, nullptr, {});

    ASSERT_TRUE(server.WaitUntilClientClosed());
    ASSERT_TRUE(result.QuitConfirmed) << result.Cause;
    EXPECT_EQ(sink.Texts, (std::vector<std::string>{"Subject: one\n\n.dot\n", "Subject: two\n\nbody\n"}));
    const auto from = std::find(trace.begin(), trace.end(), "C: RETR 1");
    ASSERT_NE(from, trace.end()) << ::testing::PrintToString(trace);
    const std::vector<std::string> expected{"C: RETR 1",
                                            "S: +OK 22 octets",
                                            "S: (3 lines of message text)",
                                            "S: .",
                                            "C: DELE 1",
                                            "S: +OK Marked to be deleted.",
                                            "C: RETR 2",
                                            "S: +OK 22 octets",
                                            "S: (3 lines of message text)",
                                            "S: .",
                                            "C: DELE 2",
                                            "S: +OK Marked to be deleted.",
                                            "C: Quit",
                                            "S: +OK bye"};
    EXPECT_EQ(std::vector<std::string>(from, trace.end()), expected);
    // The lists before are protocol, not mail: each of their lines is traced.
    EXPECT_NE(std::find(trace.begin(), from, "S: 2 b"), from) << ::testing::PrintToString(trace);
    ASSERT_GE(octets.size(), 2u);
    EXPECT_EQ(octets.front(), (std::pair<int64_t, int64_t>{0, 44}));
    EXPECT_EQ(octets.back(), (std::pair<int64_t, int64_t>{44, 44}));
    EXPECT_TRUE(std::is_sorted(octets.begin(), octets.end()));
    EXPECT_EQ(result.Copies.Octets, 44);
}

}  // namespace
