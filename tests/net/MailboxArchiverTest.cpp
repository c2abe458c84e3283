// Keeping copies before deleting, against the scripted fake server, one command at a time so that the order on the
// wire is exact: a DELE only after the sink has flushed that message, a message the sink holds is deleted without
// being retrieved, a sink failure stops every further RETR and DELE and the session still ends with "Quit"; a
// server without unique ids is said so in the report; an id given to two messages names neither; a message shorter
// than LIST said is never deleted; the sink hears which messages the server removed.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "net/MailboxSession.h"
#include "net/MessageSink.h"
#include "platform/core/Exception.h"
#include "report/KeptCopiesReport.h"
#include "tests/fixtures/FakePop3Server.h"
#include "tests/net/Pop3TestSupport.h"

namespace {

// Keeps what it is given in memory; holds `HeldUid`; raises on the first line of message `FailAt`.
class TRecordingSink : public TMessageSink {
public:
    // Records the totals the session passes in; the first test expects STAT's 3 and 300 here.
    void Starting(int64_t messages, int64_t octets) override {
        Messages = messages;
        Octets = octets;
    }
    // Records every id it is asked about. The shared-id test uses Asked to show that a duplicated
    // id is never asked.
    bool Holds(const TRetrievedMessage& message) override {
        Asked.push_back(message.Uid);
        return message.Uid == HeldUid;
    }
    // Opens an empty text entry for each message. Current lets Line know which message it is in.
    void Begin(const TRetrievedMessage& message) override {
        Current = message.Number;
        Uids.push_back(message.Uid);
        Texts.emplace_back();
    }
    // Lines arrive without CR LF and with the stuffed dot already removed, so "..dot" comes in as
    // ".dot". For message FailAt it throws before appending, leaving that message's entry empty.
    void Line(std::string_view line) override {
        if (Current == FailAt) {
            throw Exception("No space left on device");
        }
        Texts.back().append(line).push_back('\n');
    }
    // Accepts every message it was given.
    bool End() override { return true; }
    void Flush() override { ++Flushes; }
    // Drops the entry Begin opened, so Texts holds only messages that were not aborted.
    void Abort() noexcept override {
        Texts.pop_back();
        ++Aborts;
    }
    void Removed(const std::vector<TRetrievedMessage>& messages) override {
        for (const TRetrievedMessage& message : messages) {
            RemovedUids.push_back(message.Uid);
        }
    }

    std::string HeldUid;
    // POP3 numbers messages from 1, so the default 0 never fails.
    int64_t FailAt = 0;
    int64_t Current = 0;
    int64_t Messages = 0;
    int64_t Octets = 0;
    int Flushes = 0;
    int Aborts = 0;
    std::vector<std::string> Asked;
    std::vector<std::string> RemovedUids;
    std::vector<std::string> Uids;
    std::vector<std::string> Texts;
};

// The steps that answer `commands` one by one, each with its reply in `replies`.
std::vector<TFakeStep> Answering(const std::vector<std::string>& commands,
                                 const std::map<std::string, std::string>& replies) {
    std::vector<TFakeStep> steps;
    for (const std::string& command : commands) {
        steps.push_back(TFakeStep::Reply(replies.at(command)));
    }
    steps.push_back(TFakeStep::Close());
    return steps;
}

// CAPA (with PIPELINING or not), then the UIDL and LIST lists as given.
std::vector<TFakeStep> Lists(bool pipelining, const std::string& uidl, const std::string& list) {
    return {TFakeStep::Reply(pipelining ? "+OK\r\nPIPELINING\r\nUIDL\r\n." : "+OK\r\nUIDL\r\n."),
            TFakeStep::ReadLine(), TFakeStep::Send(uidl), TFakeStep::ReadLine(), TFakeStep::Send(list)};
}

class MailboxArchiverTest : public ::testing::Test {
protected:
    TSessionSettings Settings() const { return FakeServerSettings(server); }

    TFakePop3Server server;
};

// Message 1 has id "a", which the sink holds, so it is deleted without RETR. Message 2 is 14 + 2 +
// 6 + 9 = 31 octets after unstuffing, as LIST says; it is retrieved, flushed and deleted. Sink
// failure on message 3 means there is no DELE 3, but Quit is still sent. Failure stays None
// because the sink failure is reported in Copies.FailedAt.
TEST_F(MailboxArchiverTest, ASinkFailureStopsTheRetrievalsAndTheDeletionsOfWhatWasNotFlushed) {
    server.Script(LoggedInSteps(
        "+OK 3 300",
        {TFakeStep::Reply("+OK\r\nUIDL\r\n."), TFakeStep::ReadLine(),
         TFakeStep::Send("+OK\r\n1 a\r\n2 b\r\n3 c\r\n.\r\n"), TFakeStep::ReadLine(),
         TFakeStep::Send("+OK\r\n1 169\r\n2 31\r\n3 100\r\n.\r\n"), TFakeStep::Reply("+OK Marked to be deleted."),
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
    // "c" is recorded because Begin ran before Line threw. Its text is absent because Abort
    // removed it.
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

// CAPA lists UIDL but UIDL is refused, so the message gets an empty id and WithoutUids is set.
// LIST's 28 is 20 + 2 + 6: the Message-ID line, the empty line and "body", each with CR LF.
TEST_F(MailboxArchiverTest, WithoutUniqueIdsTheReportSaysHowALaterRunKnowsTheCopies) {
    server.Script(LoggedInSteps(
        "+OK 1 40",
        {TFakeStep::Reply("+OK\r\nUIDL\r\n."), TFakeStep::Reply("-ERR UIDL not supported"), TFakeStep::ReadLine(),
         TFakeStep::Send("+OK\r\n1 28\r\n.\r\n"), TFakeStep::Reply("+OK\r\nMessage-ID: <m1@x>\r\n\r\nbody\r\n."),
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
              "their content and size.");
}

// Each message is 14 + 2 + 6 = 22 octets with CR LF and the dot unstuffed, and STAT's 44 is their
// sum. The trace folds each message body into one summary line.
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
    // Pairs compare lexicographically and total stays 44, so this checks that received never goes
    // down.
    EXPECT_TRUE(std::is_sorted(octets.begin(), octets.end()));
    EXPECT_EQ(result.Copies.Octets, 44);
}

// Name becomes the test name and Pipelining picks the CAPA reply. Commands is the exact order
// expected after LIST.
struct TSharedIdCase {
    const char* Name;
    bool Pipelining;
    std::vector<std::string> Commands;
};

class MailboxArchiverSharedIdTest : public ::testing::TestWithParam<TSharedIdCase> {};

// Messages 1 and 2 share the id "same", so neither is looked up and both are saved with an empty
// id. A held "same" would otherwise have skipped them. Each is 12 + 2 + 5 = 19 octets, and 3 × 19
// = 57 as STAT says.
TEST_P(MailboxArchiverSharedIdTest, AnIdGivenToTwoMessagesNamesNeitherSoBothAreSaved) {
    // Equal headers, so a server that makes ids from them (popa3d) gives both one id; 19 octets each.
    const std::map<std::string, std::string> replies{
        {"RETR 1", "+OK\r\nSubject: a\r\n\r\none\r\n."}, {"RETR 2", "+OK\r\nSubject: a\r\n\r\ntwo\r\n."},
        {"RETR 3", "+OK\r\nSubject: c\r\n\r\nsix\r\n."}, {"DELE 1", "+OK"},
        {"DELE 2", "+OK"},                                    {"DELE 3", "+OK"},
        {"Quit", "+OK bye"}};
    TFakePop3Server server;
    server.Script(LoggedInSteps(
        "+OK 3 57", JoinSteps(Lists(GetParam().Pipelining, "+OK\r\n1 same\r\n2 same\r\n3 c\r\n.\r\n",
                                    "+OK\r\n1 19\r\n2 19\r\n3 19\r\n.\r\n"),
                              Answering(GetParam().Commands, replies))));
    TRecordingSink sink;
    // An earlier run saved a message under that id: it is neither of these.
    sink.HeldUid = "same";

    TMailboxSession session(FakeServerSettings(server));
    const TEmptyResult result = session.EmptyKeepingCopies(sink, nullptr, {});

    ASSERT_TRUE(server.WaitUntilClientClosed());
    std::vector<std::string> expected{"USER alice", "PASS s3cret", "STAT", "CAPA", "UIDL", "LIST"};
    expected.insert(expected.end(), GetParam().Commands.begin(), GetParam().Commands.end());
    EXPECT_EQ(server.ReceivedLines(), expected);
    // The shared id is never passed to Holds.
    EXPECT_EQ(std::count(sink.Asked.begin(), sink.Asked.end(), "same"), 0);
    EXPECT_NE(std::find(sink.Asked.begin(), sink.Asked.end(), "c"), sink.Asked.end());
    // The shared id is dropped and only the unique "c" is kept.
    EXPECT_EQ(sink.Uids, (std::vector<std::string>{"", "", "c"}));
    EXPECT_EQ(sink.Texts, (std::vector<std::string>{"Subject: a\n\none\n", "Subject: a\n\ntwo\n",
                                                    "Subject: c\n\nsix\n"}));
    EXPECT_EQ(result.Copies.Saved, 3);
    EXPECT_EQ(result.Copies.AlreadyHeld, 0);
}

// When pipelining is advertised, all three RETRs go out before any DELE.
INSTANTIATE_TEST_SUITE_P(
    Modes, MailboxArchiverSharedIdTest,
    ::testing::Values(TSharedIdCase{"OneAtATime",
                                    false,
                                    {"RETR 1", "DELE 1", "RETR 2", "DELE 2", "RETR 3", "DELE 3", "Quit"}},
                      TSharedIdCase{"Pipelined",
                                    true,
                                    {"RETR 1", "RETR 2", "RETR 3", "DELE 1", "DELE 2", "DELE 3", "Quit"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// The totals 21 + 40 + 23 = 84 match STAT. Message 2 is 12 + 2 + 6 = 20 octets, so it is aborted
// and gets no DELE. Message 3 is 12 + 2 + 11 = 25 octets, so it is kept as it came and deleted.
TEST_F(MailboxArchiverTest, AMessageShorterThanListedStaysOnTheServerAndOneLongerIsSavedAndRemoved) {
    // 1: "\r\r\n" ends its first line, and LIST counts that extra CR (21 octets); 2: 20 of the 40 listed arrive;
    // 3: 25 octets for 23 listed (a line end the server added).
    server.Script(LoggedInSteps(
        "+OK 3 84",
        JoinSteps(Lists(false, "+OK\r\n1 a\r\n2 b\r\n3 c\r\n.\r\n", "+OK\r\n1 21\r\n2 40\r\n3 23\r\n.\r\n"),
                  Answering({"RETR 1", "DELE 1", "RETR 2", "RETR 3", "DELE 3", "Quit"},
                            {{"RETR 1", "+OK 21 octets\r\nSubject: x\r\r\n\r\nbody\r\n."},
                             {"RETR 2", "+OK 40 octets\r\nSubject: y\r\n\r\nhalf\r\n."},
                             {"RETR 3", "+OK 23 octets\r\nSubject: z\r\n\r\nlast line\r\n."},
                             {"DELE 1", "+OK"},
                             {"DELE 3", "+OK"},
                             {"Quit", "+OK bye"}}))));
    TRecordingSink sink;

    TMailboxSession session(Settings());
    const TEmptyResult result = session.EmptyKeepingCopies(sink, nullptr, {});

    ASSERT_TRUE(server.WaitUntilClientClosed());
    const std::vector<std::string> expected{"USER alice", "PASS s3cret", "STAT",   "CAPA",   "UIDL", "LIST",
                                            "RETR 1",     "DELE 1",      "RETR 2", "RETR 3", "DELE 3", "Quit"};
    EXPECT_EQ(server.ReceivedLines(), expected);
    EXPECT_EQ(sink.Aborts, 1);
    // The stray CR of message 1 stays in its saved text, because only the final CR LF of a line is
    // removed.
    EXPECT_EQ(sink.Texts, (std::vector<std::string>{"Subject: x\r\n\nbody\n", "Subject: z\n\nlast line\n"}));
    EXPECT_EQ(result.Copies.Shorter, 1);
    EXPECT_EQ(result.Copies.Longer, 1);
    EXPECT_EQ(result.Removed(), 2);
    EXPECT_EQ(KeptCopiesSentence(result),
              "2 saved and removed; 1 stay on the server. 1 message was shorter than the server announced and stays "
              "on the server. 1 message was longer than the server announced and was saved as it came.");
}

// Reply is the server's answer to Quit. Removed is the ids the sink must then hear of.
struct TQuitCase {
    const char* Name;
    const char* Reply;
    std::vector<std::string> Removed;
};

class MailboxArchiverRemovalTest : public ::testing::TestWithParam<TQuitCase> {};

// DELE 2 is refused, which counts one in Refused and leaves only "a" marked. The sink must hear of
// "a" only when Quit is confirmed with +OK. After an -ERR to Quit, RemovedUids stays empty.
TEST_P(MailboxArchiverRemovalTest, TheSinkHearsOfTheRemovalsOnlyOnceTheServerConfirmedThem) {
    TFakePop3Server server;
    server.Script(LoggedInSteps(
        "+OK 2 38",
        JoinSteps(Lists(false, "+OK\r\n1 a\r\n2 b\r\n.\r\n", "+OK\r\n1 19\r\n2 19\r\n.\r\n"),
                  Answering({"RETR 1", "DELE 1", "RETR 2", "DELE 2", "Quit"},
                            {{"RETR 1", "+OK\r\nSubject: a\r\n\r\none\r\n."},
                             {"RETR 2", "+OK\r\nSubject: b\r\n\r\ntwo\r\n."},
                             {"DELE 1", "+OK"},
                             {"DELE 2", "-ERR Message is locked."},
                             {"Quit", GetParam().Reply}}))));
    TRecordingSink sink;

    TMailboxSession session(FakeServerSettings(server));
    const TEmptyResult result = session.EmptyKeepingCopies(sink, nullptr, {});

    ASSERT_TRUE(server.WaitUntilClientClosed());
    EXPECT_EQ(result.Refused, 1);
    EXPECT_EQ(sink.RemovedUids, GetParam().Removed);
}

INSTANTIATE_TEST_SUITE_P(QuitReplies, MailboxArchiverRemovalTest,
                         ::testing::Values(TQuitCase{"Confirmed", "+OK bye", {"a"}},
                                           TQuitCase{"Refused", "-ERR [SYS/TEMP] cannot remove now", {}}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
