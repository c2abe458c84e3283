// The emptying session against the scripted fake server: pipelined and one-at-a-time deletions, Cancel at each
// stage, the truthful ending, the failure kinds and their bounds.

#include "net/MailboxSession.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "net/IdException.h"
#include "net/Pop3Client.h"
#include "tests/fixtures/FakePop3Server.h"
#include "tests/fixtures/Loopback.h"
#include "tests/net/Pop3TestSupport.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// CAPA answered with the given capabilities.
TFakeStep CapaReply(const std::vector<std::string>& capabilities) {
    std::string reply = "+OK\r\n";
    for (const std::string& c : capabilities) {
        reply += c + "\r\n";
    }
    reply += ".\r\n";
    return TFakeStep::Send(reply);
}

// Copies of one step, for example Repeat(ReadLine(), 10) makes the server read ten client lines in
// a row.
std::vector<TFakeStep> Repeat(const TFakeStep& step, int times) {
    return std::vector<TFakeStep>(static_cast<size_t>(times), step);
}

// Elapsed time in fractional seconds on the monotonic clock, so clock adjustments do not disturb
// the timing checks.
double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A run given bounds of a minute or more that ends within this did not wait for them, however busy the machine.
constexpr double FarBelowTheBounds = 20.0;

// Waits (at most 30 s) until `done` holds.
bool Eventually(const std::function<bool()>& done) {
    // Polls every 2 ms and returns false once the deadline passes, so callers can ASSERT on the
    // result instead of hanging.
    const auto end = Clock::now() + 30s;
    while (Clock::now() < end) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

// Owns the default scripted server; tests that need several servers or special ports build their
// own and redirect Port in the settings.
class MailboxSessionTest : public ::testing::Test {
protected:
    // Settings aimed at the fixture's server; tests with their own server overwrite Port and keep
    // the rest, including the credentials.
    TSessionSettings Settings() const { return FakeServerSettings(server); }

    // The lines of the client, once it has closed the connection.
    std::vector<std::string> SentLines() {
        // Waiting for the close first makes the list complete, final Quit included; a close that
        // never comes is recorded as a failure, but the lines are still returned.
        EXPECT_TRUE(server.WaitUntilClientClosed());
        return server.ReceivedLines();
    }

    // Waits (at most 30 s) until the client has sent `line` to `fake`.
    static bool WaitForLine(const TFakePop3Server& fake, const std::string& line) {
        // Rereads the whole received list on each poll and matches whole lines exactly.
        return Eventually([&] {
            const std::vector<std::string> lines = fake.ReceivedLines();
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        });
    }
    bool WaitForLine(const std::string& line) { return WaitForLine(server, line); }

    // A one-time check with no waiting, used to show that a line has not gone out yet.
    bool HasLine(const std::string& line) const {
        for (const std::string& l : server.ReceivedLines()) {
            if (l == line) {
                return true;
            }
        }
        return false;
    }

    TFakePop3Server server;
};

TEST_F(MailboxSessionTest, WithPipeliningTheDeletionsGoOutInBatchesAndEveryReplyCountsInOrder) {
    // Window 4: DELE 1..4 leave before any reply; replies 1..10, the second one -ERR.
    std::string replies;
    // Ten replies in a single send, with the second one refused, so the refusal must be credited
    // to DELE 2 and the counts must not shift.
    for (int k = 1; k <= 10; ++k) {
        replies += k == 2 ? "-ERR no such message\r\n" : "+OK marked\r\n";
    }
    // After STAT "+OK 10 12345", the server reads CAPA and answers with PIPELINING. It then stays
    // silent for 400 ms, so only the first window can leave, sends all ten replies, reads the ten
    // DELE lines and answers Quit.
    server.Script(LoggedInSteps(
        "+OK 10 12345", JoinSteps({TFakeStep::ReadLine(), CapaReply({"USER", "PIPELINING", "UIDL"}),
                                   TFakeStep::Silence(400ms), TFakeStep::Send(replies)},
                                  JoinSteps(Repeat(TFakeStep::ReadLine(), 10), {TFakeStep::Reply("+OK bye")}))));
    TSessionSettings settings = Settings();
    settings.PipelineWindow = 4;
    TMailboxSession session(settings);
    auto run = std::async(std::launch::async, [&] { return session.Empty(); });

    // Once DELE 4 has arrived, the extra 100 ms of the silence gives a client that ignored the
    // window time to send DELE 5.
    ASSERT_TRUE(WaitForLine("DELE 4"));
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(HasLine("DELE 5")) << "more than the window in flight";
    const TEmptyResult result = run.get();

    // 10 messages, 9 answered +OK and 1 answered -ERR; with Quit confirmed, Removed equals the 9
    // accepted and 1 remains.
    EXPECT_TRUE(result.Pipelined);
    EXPECT_EQ(result.Count, 10);
    EXPECT_EQ(result.Accepted, 9);
    EXPECT_EQ(result.Refused, 1);
    EXPECT_TRUE(result.QuitConfirmed);
    EXPECT_EQ(result.Removed(), 9);
    EXPECT_EQ(result.Remaining(), 1);
    EXPECT_EQ(result.Failure, TSessionFailure::None);
    // Here CAPA comes after STAT, and the deletions are numbered 1..10 from the count that STAT
    // reported.
    std::vector<std::string> expected{"USER alice", "PASS s3cret", "STAT", "CAPA"};
    for (int k = 1; k <= 10; ++k) {
        expected.push_back("DELE " + std::to_string(k));
    }
    // The server expects the command spelled exactly as the client writes it.
    expected.push_back("Quit");
    EXPECT_EQ(SentLines(), expected);
}

TEST_F(MailboxSessionTest, PipeliningListedBeforeTheLoginNeedsNoSecondCapa) {
    // TLS if offered; the server offers none, and its list before the login names PIPELINING: after STAT the
    // deletions go out at once, pipelined, with no CAPA in between.
    server.Script({TFakeStep::SendLine("+OK ready"), TFakeStep::ReadLine(), CapaReply({"USER", "PIPELINING"}),
                   TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK logged in"), TFakeStep::Reply("+OK 2 200"),
                   TFakeStep::ReadLine(), TFakeStep::ReadLine(), TFakeStep::Send("+OK\r\n+OK\r\n"),
                   TFakeStep::Reply("+OK bye")});
    TSessionSettings settings = Settings();
    // In this mode the client asks for CAPA before USER. The expected lines hold only one CAPA, so
    // the list from before the login decides pipelining.
    settings.TlsMode = TIdTlsMode::ExplicitIfOffered;
    TMailboxSession session(settings);
    const TEmptyResult result = session.Empty();

    EXPECT_TRUE(result.Pipelined);
    EXPECT_TRUE(result.QuitConfirmed);
    EXPECT_EQ(result.Removed(), 2);
    const std::vector<std::string> expected{"CAPA", "USER alice", "PASS s3cret", "STAT", "DELE 1", "DELE 2", "Quit"};
    EXPECT_EQ(SentLines(), expected);
}

TEST_F(MailboxSessionTest, WithoutPipeliningOneDeletionAtATime) {
    struct TCase {
        const char* Name;
        TFakeStep Capa;
    };
    // Two ways of lacking pipelining: the list omits it, or CAPA itself is refused. Both must fall
    // back to sending one deletion at a time.
    const TCase cases[] = {{"not listed", CapaReply({"USER", "UIDL"})},
                           {"CAPA refused", TFakeStep::SendLine("-ERR unknown command")}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case gets its own server on its own port, so the cases cannot see each other's
        // lines.
        TFakePop3Server fake;
        // The reply to DELE 1 comes after a 2 s silence; each Reply step after that reads one line
        // and answers it, covering DELE 2, DELE 3 and Quit.
        fake.Script(LoggedInSteps(
            "+OK 3 300",
            {TFakeStep::ReadLine(), c.Capa, TFakeStep::ReadLine(), TFakeStep::Silence(2s), TFakeStep::SendLine("+OK"),
             TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK bye")}));
        TSessionSettings settings = Settings();
        settings.Port = fake.Port();
        TMailboxSession session(settings);
        auto run = std::async(std::launch::async, [&] { return session.Empty(); });
        ASSERT_TRUE(WaitForLine(fake, "DELE 1"));
        // The reply to DELE 1 is held back for two seconds.
        const std::vector<std::string> early = fake.ReceivedLines();
        // Checked just after DELE 1 appears, still inside the silence; a pipelining client would
        // already have written DELE 2 by then.
        EXPECT_EQ(std::find(early.begin(), early.end(), "DELE 2"), early.end()) << "DELE 2 before the reply to 1";
        const TEmptyResult result = run.get();
        EXPECT_FALSE(result.Pipelined);
        EXPECT_EQ(result.Accepted, 3);
        EXPECT_TRUE(result.QuitConfirmed);
        EXPECT_TRUE(fake.WaitUntilClientClosed());
    }
}

TEST_F(MailboxSessionTest, CancelInTheMiddleOfABatchSendsNoFurtherDeletionButReadsTheRepliesAndQuits) {
    std::string replies;
    // Eight replies, one for each DELE in a single window.
    for (int k = 1; k <= 8; ++k) {
        replies += "+OK\r\n";
    }
    // 100 messages with a window of 8. The 300 ms silence holds back the replies until the first
    // batch is out, so Cancel lands while eight deletions are in flight.
    server.Script(LoggedInSteps("+OK 100 1000",
                                JoinSteps({TFakeStep::ReadLine(), CapaReply({"PIPELINING"}), TFakeStep::Silence(300ms),
                                           TFakeStep::Send(replies)},
                                          JoinSteps(Repeat(TFakeStep::ReadLine(), 8), {TFakeStep::Reply("+OK bye")}))));
    TSessionSettings settings = Settings();
    settings.PipelineWindow = 8;
    // The grace after Cancel must leave room to read the eight outstanding replies and finish the
    // Quit exchange.
    settings.CancelGrace = 3000;
    TMailboxSession session(settings);
    auto run = std::async(std::launch::async, [&] { return session.Empty(); });
    ASSERT_TRUE(WaitForLine("DELE 8"));
    // Cancel only once DELE 8 has arrived, so the whole window is already sent.
    session.Cancel();
    const TEmptyResult result = run.get();

    EXPECT_TRUE(result.Cancelled);
    // Replies that were in flight still count: 8 accepted, all removed by the confirmed Quit, so
    // 100 - 8 = 92 remain.
    EXPECT_EQ(result.Accepted, 8);
    EXPECT_TRUE(result.QuitConfirmed);
    EXPECT_EQ(result.Removed(), 8);
    EXPECT_EQ(result.Remaining(), 92);
    EXPECT_EQ(result.Failure, TSessionFailure::None);
    const std::vector<std::string> lines = SentLines();
    // No deletion beyond the window may follow the Cancel.
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "DELE 9"), lines.end());
    EXPECT_EQ(lines.back(), "Quit");
}

TEST_F(MailboxSessionTest, OnlyAConfirmedQuitRemovesAnything) {
    struct TCase {
        const char* Name;
        std::vector<TFakeStep> AfterFirstDeletion;
        TSessionFailure Failure;
        std::string CausePart;
    };
    // Each case starts after DELE 1 has been read and answered +OK, which is why Accepted is at
    // least 1 in all three. The third case reads Quit and then stays silent past the 500 ms Quit
    // bound.
    const TCase cases[] = {
        {"connection lost during the deletions",
         {TFakeStep::ReadLine(), TFakeStep::Reset()},
         TSessionFailure::ConnectionLost,
         ""},
        {"Quit answered -ERR",
         {TFakeStep::Reply("+OK"), TFakeStep::Reply("-ERR some deleted messages not removed")},
         TSessionFailure::NotConfirmed,
         "-ERR some deleted messages not removed"},
        {"Quit never answered, and no second session possible",
         {TFakeStep::Reply("+OK"), TFakeStep::ReadLine(), TFakeStep::Silence(3s)},
         TSessionFailure::NotConfirmed,
         "Read timed out."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakePop3Server fake;
        fake.Script(LoggedInSteps(
            "+OK 2 200",
            JoinSteps({TFakeStep::ReadLine(), CapaReply({}), TFakeStep::Reply("+OK")}, c.AfterFirstDeletion)));
        TSessionSettings settings = Settings();
        settings.Port = fake.Port();
        // Short Quit bound, so the 3 s silence of the third case ends the wait quickly.
        settings.QuitTimeout = 500;
        TMailboxSession session(settings);
        const TEmptyResult result = session.Empty();
        EXPECT_GE(result.Accepted, 1);
        EXPECT_FALSE(result.QuitConfirmed);
        // Accepted deletions count for nothing unless Quit is confirmed: none removed, both
        // messages remain.
        EXPECT_EQ(result.Removed(), 0);
        EXPECT_EQ(result.Remaining(), 2);
        EXPECT_EQ(result.Failure, c.Failure);
        // An empty CausePart matches any Cause, because find("") returns 0; the lost connection
        // leaves its text unchecked.
        EXPECT_NE(result.Cause.find(c.CausePart), std::string::npos) << result.Cause;
    }
}

TEST_F(MailboxSessionTest, CancelDuringASilenceEndsTheRunWithoutWaitingForTheBounds) {
    struct TCase {
        const char* Name;
        std::vector<TFakeStep> Script;
        // Cancel once the client has sent this line (empty: once it has connected).
        std::string CancelAfter;
    };
    const TCase cases[] = {
        {"no greeting", {TFakeStep::Silence(60s)}, ""},
        {"no reply to a deletion",
         LoggedInSteps("+OK 5 500",
                       {TFakeStep::ReadLine(), CapaReply({}), TFakeStep::ReadLine(), TFakeStep::Silence(60s)}),
         "DELE 1"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakePop3Server fake;
        fake.Script(c.Script);
        TSessionSettings settings = Settings();
        settings.Port = fake.Port();
        // One-minute read and Quit bounds: a run that ends far below them shows that Cancel cut
        // the wait short, not a timeout.
        settings.ReadTimeout = 60000;
        settings.QuitTimeout = 60000;
        TMailboxSession session(settings);
        auto run = std::async(std::launch::async, [&] { return session.Empty(); });
        if (c.CancelAfter.empty()) {
            // The first accepted connection means the client is now waiting for the greeting, the
            // moment to cancel.
            ASSERT_TRUE(Eventually([&] { return fake.Connections() > 0; }));
        } else {
            ASSERT_TRUE(WaitForLine(fake, c.CancelAfter));
        }
        const auto cancelled = Clock::now();
        session.Cancel();
        // The run must be ready within 30 s before get is called.
        ASSERT_EQ(run.wait_for(30s), std::future_status::ready);
        const TEmptyResult result = run.get();
        EXPECT_LT(SecondsSince(cancelled), FarBelowTheBounds);
        EXPECT_TRUE(result.Cancelled);
        EXPECT_EQ(result.Removed(), 0);
        // A cancelled run reports no failure kind; the Cause is streamed only to help diagnose a
        // mismatch.
        EXPECT_EQ(result.Failure, TSessionFailure::None) << result.Cause;
    }
}

TEST_F(MailboxSessionTest, CancelDuringASlowLookupOrConnectEndsAtOnce) {
    TSessionSettings settings = Settings();
    settings.Host = "mail.example.com";
    settings.ConnectTimeout = 60000;
    std::atomic<bool> lookupStarted{false};
    TMailboxSession session(settings);
    // The stub resolver blocks for a minute. lookupStarted shows that the session is inside the
    // lookup when Cancel is called.
    session.SetResolver([&lookupStarted](const std::string&) {
        lookupStarted = true;
        std::this_thread::sleep_for(60s);
        return TIdLookupResult{11001, {}};
    });
    auto run = std::async(std::launch::async, [&] { return session.Empty(); });
    ASSERT_TRUE(Eventually([&] { return lookupStarted.load(); }));
    const auto cancelled = Clock::now();
    session.Cancel();
    const TEmptyResult result = run.get();
    EXPECT_LT(SecondsSince(cancelled), FarBelowTheBounds);
    EXPECT_TRUE(result.Cancelled);
    // The run never got past the lookup, so no login is reported.
    EXPECT_FALSE(result.LoggedIn);
    EXPECT_EQ(result.Failure, TSessionFailure::None);
}

// A listening socket whose accept queue is full, so that a further connect to
// it gets no answer (its SYN is dropped) until the client gives up.
class TFullListener {
public:
    // Binds to port 0 so the system picks a free loopback port, read back with getsockname. A
    // listen backlog of 0 plus four nonblocking connects that are never accepted fill the queue,
    // and the 100 ms pause lets those handshakes settle. If bind, listen or getsockname fails,
    // Port stays 0, which the test asserts against.
    TFullListener() {
        Listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(Listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(Listener, 0) != 0 ||
            ::getsockname(Listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        Port = ntohs(address.sin_port);
        for (int k = 0; k < 4; ++k) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
            Fillers.push_back(fd);
        }
        std::this_thread::sleep_for(100ms);
    }
    // Closes the filler connections and then the listener, which frees the queue and the port.
    ~TFullListener() {
        for (int fd : Fillers) {
            ::close(fd);
        }
        ::close(Listener);
    }
    // No copying, so each descriptor is closed exactly once.
    TFullListener(const TFullListener&) = delete;
    TFullListener& operator=(const TFullListener&) = delete;

    // Stays 0 when setup failed.
    uint16_t Port = 0;

private:
    int Listener = -1;
    // Connections that occupy the accept queue for the lifetime of the object.
    std::vector<int> Fillers;
};

TEST_F(MailboxSessionTest, AConnectWithoutAnswerEndsAtItsBoundOrAtOnceOnCancel) {
    TFullListener full;
    ASSERT_NE(full.Port, 0);
    TSessionSettings settings = Settings();
    settings.Port = full.Port;
    // With a 600 ms connect bound, the run must last at least 0.5 s and still end far below the
    // generous limit.
    settings.ConnectTimeout = 600;
    {
        TMailboxSession session(settings);
        const auto start = Clock::now();
        const TEmptyResult result = session.Empty();
        EXPECT_GE(SecondsSince(start), 0.5);
        EXPECT_LT(SecondsSince(start), FarBelowTheBounds);
        EXPECT_EQ(result.Failure, TSessionFailure::TimedOut) << result.Cause;
        // A connect that gets no answer is reported as a timeout with this exact text.
        EXPECT_EQ(result.Cause, "Socket Error # 10060\r\nConnection timed out.");
    }
    // Second half: a one-minute bound, cancelled 300 ms into the pending connect.
    settings.ConnectTimeout = 60000;
    TMailboxSession session(settings);
    auto run = std::async(std::launch::async, [&] { return session.Empty(); });
    std::this_thread::sleep_for(300ms);
    const auto cancelled = Clock::now();
    session.Cancel();
    const TEmptyResult result = run.get();
    EXPECT_LT(SecondsSince(cancelled), FarBelowTheBounds);
    EXPECT_TRUE(result.Cancelled);
    EXPECT_EQ(result.Failure, TSessionFailure::None) << result.Cause;
}

TEST_F(MailboxSessionTest, EachFailureHasItsKindAndComesWithinItsBound) {
    // Port for the refused case; connecting there is expected to be refused at once.
    const uint16_t closedPort = UnusedLoopbackPort();
    struct TCase {
        const char* Name;
        std::vector<TFakeStep> Script;  // empty: no server
        std::string Host;
        TIdLookupResult Lookup;
        bool SlowLookup;
        bool ClosedPort;
        TSessionFailure Failure;
        std::string Cause;
    };
    // The slow lookup sleeps 3 s against a 500 ms connect bound and must be reported as a timeout,
    // so the time spent on the name lookup counts against the connect bound.
    const TCase cases[] = {
        {"name not found",
         {},
         "nowhere.example.com",
         {11001, {}},
         false,
         false,
         TSessionFailure::HostNotFound,
         "Socket Error # 11001\r\n"},
        {"lookup without an answer",
         {},
         "slow.example.com",
         {0, {127, 0, 0, 1}},
         true,
         false,
         TSessionFailure::TimedOut,
         "Socket Error # 10060\r\nConnection timed out."},
        {"connection refused",
         {},
         "127.0.0.1",
         {},
         false,
         true,
         TSessionFailure::CannotConnect,
         "Socket Error # 10061\r\nConnection refused."},
        {"silent server",
         {TFakeStep::Silence(3s)},
         "127.0.0.1",
         {},
         false,
         false,
         TSessionFailure::TimedOut,
         "Read timed out."},
        {"connection reset at the greeting",
         {TFakeStep::Reset()},
         "127.0.0.1",
         {},
         false,
         false,
         TSessionFailure::ConnectionLost,
         ""},
        {"login refused",
         {TFakeStep::SendLine("+OK ready"), TFakeStep::Reply("+OK"),
          TFakeStep::Reply("-ERR [AUTH] Authentication failed."), TFakeStep::Reply("+OK bye")},
         "127.0.0.1",
         {},
         false,
         false,
         TSessionFailure::LoginRefused,
         "-ERR [AUTH] Authentication failed."},
        {"status refused",
         LoggedInSteps("-ERR mailbox locked", {TFakeStep::Reply("+OK bye")}),
         "127.0.0.1",
         {},
         false,
         false,
         TSessionFailure::ProtocolError,
         "-ERR mailbox locked"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakePop3Server fake;
        if (!c.Script.empty()) {
            fake.Script(c.Script);
        }
        TSessionSettings settings = Settings();
        settings.Host = c.Host;
        // Every case except the refused one is aimed at its own server's port; cases without a
        // script leave that server unscripted.
        settings.Port = c.ClosedPort ? closedPort : fake.Port();
        settings.ConnectTimeout = 500;
        settings.ReadTimeout = 500;
        TMailboxSession session(settings);
        const TIdLookupResult lookup = c.Lookup;
        const bool slow = c.SlowLookup;
        // Captures copies of the case values, so the resolver holds no reference into the loop.
        session.SetResolver([lookup, slow](const std::string&) {
            if (slow) {
                std::this_thread::sleep_for(3s);
            }
            return lookup;
        });
        const auto start = Clock::now();
        const TEmptyResult result = session.Empty();
        EXPECT_LT(SecondsSince(start), FarBelowTheBounds);
        EXPECT_EQ(result.Failure, c.Failure) << result.Cause;
        // An empty expected Cause skips the exact check; the reset case has no fixed text.
        if (!c.Cause.empty()) {
            EXPECT_EQ(result.Cause, c.Cause);
        }
        // Every failure kind in this table must also set the raised-error flag, with no deletion
        // accepted or removed.
        EXPECT_TRUE(result.Error.Raised);
        EXPECT_EQ(result.Removed(), 0);
        EXPECT_EQ(result.Accepted, 0);
    }
}

TEST_F(MailboxSessionTest, ASlowMultiLineReplyTimesOutWithinTheBoundAsAWhole) {
    // Each capability line comes well within the bound, the whole list does not.
    std::string lines = "+OK\r\n";
    // The list is 5 + 10×16 + 30×17 = 675 bytes; sent in 20-byte pieces 50 ms apart, it takes 34
    // pieces and about 1.65 s. Each piece arrives well within the 600 ms bound, but the list as a
    // whole does not.
    for (int k = 0; k < 40; ++k) {
        lines += "X-CAPABILITY-" + std::to_string(k) + "\r\n";
    }
    // STAT reports one message, then the server reads CAPA and answers slowly.
    server.Script(LoggedInSteps("+OK 1 100", {TFakeStep::ReadLine(), TFakeStep::SendInPieces(lines, 20, 50ms)}));
    TSessionSettings settings = Settings();
    settings.ReadTimeout = 600;
    TMailboxSession session(settings);
    // Per line, the bound would let the whole list through (it takes about 1.6 s).
    const TEmptyResult result = session.Empty();
    EXPECT_EQ(result.Failure, TSessionFailure::TimedOut);
    EXPECT_EQ(result.Cause, "Read timed out.");
    // The timeout hits while CAPA is still being read, before any DELE.
    EXPECT_EQ(result.Accepted, 0);
}

TEST_F(MailboxSessionTest, ANegativeCountIsAProtocolErrorDeletesNothingAndTheSessionStillEndsWithQuit) {
    // The STAT reply carries a negative count, and the script then answers only Quit.
    server.Script(LoggedInSteps("+OK -5 0", {TFakeStep::Reply("+OK bye")}));
    TMailboxSession session(Settings());
    const TEmptyResult result = session.Empty();
    EXPECT_EQ(result.Failure, TSessionFailure::ProtocolError);
    EXPECT_EQ(result.Cause, "The server reported a negative number of messages: +OK -5 0");
    EXPECT_EQ(result.Accepted + result.Refused, 0);
    EXPECT_TRUE(result.QuitConfirmed);
    // Remaining is 0 here, not a negative number derived from the count.
    EXPECT_EQ(result.Remaining(), 0);
    // No CAPA and no DELE after the rejected count: the session goes straight to Quit.
    const std::vector<std::string> expected{"USER alice", "PASS s3cret", "STAT", "Quit"};
    EXPECT_EQ(SentLines(), expected);
}

TEST_F(MailboxSessionTest, CountReportsCountAndSizeTheTraceHidesThePasswordAndProgressIsReported) {
    server.Script(LoggedInSteps("+OK 12 34567", {TFakeStep::Reply("+OK bye")}));
    TMailboxSession session(Settings());
    std::vector<std::string> trace;
    std::vector<TSessionStage> stages;
    // Records both directions. The trace masks the password, while the server still receives it in
    // full, as the expected lines below show.
    session.OnTrace = [&](bool sent, std::string_view line) {
        trace.push_back((sent ? "C: " : "S: ") + std::string(line));
    };
    // The two counts are ignored; only the order of the stages is checked.
    session.OnProgress = [&](TSessionStage stage, int64_t, int64_t) { stages.push_back(stage); };
    const TCountResult result = session.Count();
    EXPECT_TRUE(result.Ok());
    EXPECT_EQ(result.Count, 12);
    EXPECT_EQ(result.Size, 34567);
    const std::vector<std::string> expectedTrace{"S: +OK ready",    "C: USER alice",    "S: +OK",
                                                 "C: PASS ****",    "S: +OK logged in", "C: STAT",
                                                 "S: +OK 12 34567", "C: Quit",          "S: +OK bye"};
    EXPECT_EQ(trace, expectedTrace);
    const std::vector<TSessionStage> expectedStages{TSessionStage::Connecting, TSessionStage::Counting,
                                                    TSessionStage::Quitting, TSessionStage::Done};
    EXPECT_EQ(stages, expectedStages);
    const std::vector<std::string> expectedLines{"USER alice", "PASS s3cret", "STAT", "Quit"};
    EXPECT_EQ(SentLines(), expectedLines);
}

TEST_F(MailboxSessionTest, DeletionNumbersOutsideTheCountsRangeAreNeverWritten) {
    // The server only reads two lines and sends nothing, not even a greeting.
    server.Script({TFakeStep::ReadLine(), TFakeStep::ReadLine()});
    TPop3Client client;
    TIdPOP3& pop = client.Pop3();
    pop.Host = "127.0.0.1";
    pop.Port = server.Port();
    // The qualified base call opens just the TCP connection, with no login, so only deletion lines
    // reach the server.
    pop.TIdTCPClient::Connect();
    // Of 0, 2147483646, 2147483647, 2147483648 and -1, only the two inside 1..INT32_MAX are
    // written.
    client.SendDeletions({0, INT32_MAX - 1, INT32_MAX, int64_t{INT32_MAX} + 1, -1});
    // Closing the connection lets SentLines stop waiting and return the complete list.
    pop.TIdTCPConnection::Disconnect();
    const std::vector<std::string> expected{"DELE 2147483646", "DELE 2147483647"};
    EXPECT_EQ(SentLines(), expected);
}

}  // namespace
