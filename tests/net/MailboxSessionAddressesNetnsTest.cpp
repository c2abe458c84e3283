// A session's connect to every address of a name, IPv4 and IPv6, inside a private network namespace: 127.0.0.1 and
// ::1 on loopback, and a veth pair whose far end answers nothing, with fixed neighbour entries for 192.0.2.1 and
// 2001:db8::1 behind it, so that a connect to either goes out and gets no answer at all, as to a server that is down.
// Names are given their addresses through the session's resolver seam; the machine's DNS is never asked.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/IdException.h"
#include "net/IdTCPClient.h"
#include "net/MailboxSession.h"
#include "tests/fixtures/DovecotServer.h"
#include "tests/fixtures/FakePop3Server.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Seconds. Settings gives a 60 s connect timeout and a 30 s read timeout, so a run that ends below
// this did not wait either of them out.
constexpr double FarBelowTheBounds = 20.0;

// Uses the steady clock, so a change of the wall clock during a run cannot bend the measured time.
double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class MailboxSessionAddressesTest : public ::testing::Test {
protected:
    // Runs once for the whole suite. The commands are chained with &&, so the first one that fails
    // stops the rest and leaves Ready false. The permanent neighbour entries mean no ARP or
    // neighbour discovery has to succeed: frames for the two dead addresses leave purlox0 at once,
    // and purlox1 carries no address, so nothing replies. nodad makes the IPv6 address usable at
    // once, without waiting for duplicate address detection.
    static void SetUpTestSuite() {
        Ready = std::system(
                    "ip link add purlox0 type veth peer name purlox1 && ip link set purlox0 up && "
                    "ip link set purlox1 up && ip addr add 192.0.2.100/24 dev purlox0 && "
                    "ip neigh add 192.0.2.1 lladdr 02:00:00:00:00:01 dev purlox0 nud permanent && "
                    "ip -6 addr add 2001:db8::100/64 dev purlox0 nodad && "
                    "ip -6 neigh add 2001:db8::1 lladdr 02:00:00:00:00:01 dev purlox0 nud permanent") == 0;
    }
    // When the suite setup failed, each test stops here with the message instead of running
    // connects whose outcome would then mean nothing.
    void SetUp() override { ASSERT_TRUE(Ready) << "the namespace's addresses could not be set up"; }

    // Plaintext is allowed because the fake servers speak POP3 without TLS. The timeouts are long
    // on purpose: a test that ends well below them shows the session moved on without waiting them
    // out.
    static TSessionSettings Settings(uint16_t port) {
        TSessionSettings settings;
        settings.Host = "mail.example.com";
        settings.Port = port;
        settings.UserId = "u";
        settings.Password = "p";
        settings.PlaintextAllowed = true;
        settings.ConnectTimeout = 60000;
        settings.ReadTimeout = 30000;
        return settings;
    }

    // A resolver that gives `addresses` and counts the names it was asked for.
    TIdInterruptibleStack::TResolver ResolverOf(std::vector<std::string> addresses) {
        // The lambda holds its own copy of the addresses and of the shared_ptr, so it appends to
        // the fixture's record. It answers every name with code 0 and the same list.
        return [addresses, asked = Asked](const std::string& name) {
            std::lock_guard lock(asked->Mutex);
            asked->Names.push_back(name);
            return TIdLookupResult{0, {}, addresses};
        };
    }

    // Names is only read or written under Mutex, by the resolver and by the test body alike.
    struct TAsked {
        std::mutex Mutex;
        std::vector<std::string> Names;
    };
    // Shared with every resolver the fixture hands out. gtest builds a new fixture object for each
    // test, so each test starts with an empty record.
    std::shared_ptr<TAsked> Asked = std::make_shared<TAsked>();
    // Static, so the suite setup can set it once and each test's SetUp can read it.
    static inline bool Ready = false;
};

// After the login, STAT is answered "+OK 2 320" and Quit "+OK bye", so a session's Count over this
// script reports 2.
const std::vector<TFakeStep> CountScript = LoggedInSteps("+OK 2 320", {TFakeStep::Reply("+OK bye")});

TEST_F(MailboxSessionAddressesTest, TheFirstAddressThatConnectsServesTheSession) {
    struct TCase {
        const char* Name;
        std::vector<std::string> Addresses;
        const char* Listening;
        // The live address comes after one that never answers: it is tried a stagger later.
        bool AfterDeadOne;
    };
    // In the refusal row nothing listens on the server's port at the first address, so that
    // connect is refused at once. The next address is then tried without a stagger, which is why
    // AfterDeadOne is false there.
    const TCase cases[] = {
        {"dead IPv4 address first, then a live one", {"192.0.2.1", "127.0.0.1"}, "127.0.0.1", true},
        {"only IPv6", {"::1"}, "::1", false},
        {"both families, the IPv6 address dead", {"2001:db8::1", "127.0.0.1"}, "127.0.0.1", true},
        {"both families, the IPv4 address dead", {"192.0.2.1", "::1"}, "::1", true},
        {"a refusal hands over to the next", {"127.0.0.2", "::1"}, "::1", false},
        {"three, the last alive", {"192.0.2.1", "2001:db8::1", "::1"}, "::1", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Port 0 here. The port actually in use is read back through Port() for the session's
        // settings.
        TFakePop3Server server(c.Listening, 0);
        server.Script(CountScript);
        TMailboxSession session(Settings(server.Port()));
        session.SetResolver(ResolverOf(c.Addresses));
        const auto start = Clock::now();
        const TCountResult result = session.Count();
        EXPECT_TRUE(result.Ok()) << result.Cause;
        EXPECT_EQ(result.Count, 2);
        // Only checked where a dead address came first: the live address must not have been
        // reached sooner than this after the start.
        if (c.AfterDeadOne) {
            EXPECT_GE(SecondsSince(start), 0.24);
        }
        // Waiting for the client to close first makes sure Quit has arrived before the whole
        // received text is compared.
        ASSERT_TRUE(server.WaitUntilClientClosed());
        EXPECT_EQ(server.Received(), "USER u\r\nPASS p\r\nSTAT\r\nQuit\r\n");
    }
}

TEST_F(MailboxSessionAddressesTest, AFailureNamesEveryAddressTriedAndWhatBecameOfIt) {
    struct TCase {
        std::vector<std::string> Addresses;
        TSessionFailure Failure;
        std::string Cause;
    };
    // When every address is silent the failure is TimedOut. A single refusal among them turns it
    // into CannotConnect, as the second and third rows show.
    const TCase cases[] = {
        {{"192.0.2.1", "2001:db8::1"},
         TSessionFailure::TimedOut,
         "Could not connect to mail.example.com: 192.0.2.1 no answer, 2001:db8::1 no answer."},
        {{"127.0.0.2", "2001:db8::1"},
         TSessionFailure::CannotConnect,
         "Could not connect to mail.example.com: 127.0.0.2 refused, 2001:db8::1 no answer."},
        {{"192.0.2.1", "127.0.0.2", "::1"},
         TSessionFailure::CannotConnect,
         "Could not connect to mail.example.com: 192.0.2.1 no answer, 127.0.0.2 refused, ::1 refused."},
        // One address: the connection classes' own text.
        {{"2001:db8::1"}, TSessionFailure::TimedOut, "Socket Error # 10060\r\nConnection timed out."},
        {{"::1"}, TSessionFailure::CannotConnect, "Socket Error # 10061\r\nConnection refused."},
    };
    // Nothing listens on this port anywhere.
    const uint16_t port = TFakePop3Server().Port();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Cause);
        TSessionSettings settings = Settings(port);
        // Lowered so that each silent address gives up after 1.5 s. Even the three-address row
        // then stays far below FarBelowTheBounds.
        settings.ConnectTimeout = 1500;
        TMailboxSession session(settings);
        session.SetResolver(ResolverOf(c.Addresses));
        const auto start = Clock::now();
        const TEmptyResult result = session.Empty();
        EXPECT_LT(SecondsSince(start), FarBelowTheBounds);
        EXPECT_FALSE(result.LoggedIn);
        EXPECT_EQ(result.Failure, c.Failure);
        EXPECT_EQ(result.Cause, c.Cause);
        // What a report names: every address tried, in order, with its outcome's code.
        EXPECT_TRUE(result.Error.Dial.Failed);
        // Comparing the addresses collected in order with the input proves that each one was tried
        // once, in the resolver's order.
        std::vector<std::string> tried;
        for (const TIdDialFailure::TAttempt& attempt : result.Error.Dial.Tried) {
            tried.push_back(attempt.Address);
            EXPECT_TRUE(attempt.Code == 10060 || attempt.Code == 10061) << attempt.Address << " " << attempt.Code;
        }
        EXPECT_EQ(tried, c.Addresses);
    }
}

TEST_F(MailboxSessionAddressesTest, CancelEndsTheStaggeredConnectAtOnce) {
    // Both resolved addresses are silent, so the connect never completes and only Cancel can end
    // it.
    TSessionSettings settings = Settings(110);
    TMailboxSession session(settings);
    session.SetResolver(ResolverOf({"192.0.2.1", "2001:db8::1"}));
    // Empty runs on its own thread so that the test thread is free to cancel. The lambda takes
    // session by reference; that holds because run.get() returns before session goes out of scope.
    auto run = std::async(std::launch::async, [&] { return session.Empty(); });
    // Both attempts are under way by then (the second starts a stagger after the first).
    std::this_thread::sleep_for(600ms);
    // Timed from the cancel, not from the start, so the 600 ms wait does not count against the
    // bound.
    const auto cancelled = Clock::now();
    session.Cancel();
    const TEmptyResult result = run.get();
    EXPECT_LT(SecondsSince(cancelled), FarBelowTheBounds);
    EXPECT_TRUE(result.Cancelled);
    // A cancel is reported through Cancelled, not as a failure.
    EXPECT_EQ(result.Failure, TSessionFailure::None) << result.Cause;
    EXPECT_FALSE(result.LoggedIn);
}

TEST_F(MailboxSessionAddressesTest, TheClientsOwnConnectOnTheSessionsStackEndsOnInterruptToo) {
    // The client alone (no Dial): its own IPv4 connect, whose wait goes through the stack as well.
    TIdInterruptibleStack stack;
    // The client connects through the stack, so Interrupt on the stack reaches the connect's wait.
    TIdTCPClient client(stack);
    client.Host = "192.0.2.1";
    client.Port = 110;
    client.ConnectTimeout = 60000;
    // Returns the moment of the interrupt, so the check below times only what happened after it.
    auto interrupt = std::async(std::launch::async, [&stack] {
        std::this_thread::sleep_for(300ms);
        stack.Interrupt();
        return Clock::now();
    });
    try {
        // Any exception other than EIdSocketError escapes the test body and fails the test.
        client.Connect();
        ADD_FAILURE() << "connected to an address that never answers";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.ErrorCode, TIdInterruptibleStack::InterruptedCode);
        EXPECT_EQ(e.Kind, TIdSocketErrorKind::Interrupted);
    }
    EXPECT_LT(SecondsSince(interrupt.get()), FarBelowTheBounds);
    EXPECT_FALSE(client.Connected());
}

TEST_F(MailboxSessionAddressesTest, AnAddressIsNeverLookedUpAndAnythingElseIs) {
    struct TCase {
        const char* Host;
        const char* Listening;
        bool LookedUp;
    };
    const TCase cases[] = {
        {"::1", "::1", false},
        {"127.0.0.1", "127.0.0.1", false},
        // The connection classes read this as 127.0.0.1; here it is a name, as for its certificate.
        {"$7F.0.0.1", "127.0.0.1", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Host);
        TFakePop3Server server(c.Listening, 0);
        server.Script(CountScript);
        TSessionSettings settings = Settings(server.Port());
        settings.Host = c.Host;
        TMailboxSession session(settings);
        {
            std::lock_guard lock(Asked->Mutex);
            Asked->Names.clear();
        }
        // Every lookup fails with code 11001 and no addresses. A case that reaches the resolver
        // therefore ends as HostNotFound, and a case that skips it must connect.
        session.SetResolver([asked = Asked](const std::string& name) {
            std::lock_guard lock(asked->Mutex);
            asked->Names.push_back(name);
            return TIdLookupResult{11001, {}, {}};
        });
        const TCountResult result = session.Count();
        // Held while Names is read. Count has returned by then.
        std::lock_guard lock(Asked->Mutex);
        if (c.LookedUp) {
            EXPECT_EQ(result.Failure, TSessionFailure::HostNotFound);
            EXPECT_EQ(Asked->Names, std::vector<std::string>{c.Host});
        } else {
            EXPECT_TRUE(result.Ok()) << result.Cause;
            EXPECT_TRUE(Asked->Names.empty());
        }
    }
}

TEST_F(MailboxSessionAddressesTest, DovecotOnIPv6IsEmptiedThroughANameWhoseFirstAddressIsDead) {
    // The server listens only on the IPv6 loopback, so the session can succeed only through the
    // second address the resolver gives.
    TDovecotTls listenOn;
    listenOn.Address = "::1";
    TDovecotServer dovecot(0, listenOn);
    dovecot.FillMailbox(25);
    TSessionSettings settings = Settings(dovecot.Port());
    settings.UserId = dovecot.User();
    settings.Password = dovecot.Password();
    TMailboxSession session(settings);
    session.SetResolver(ResolverOf({"2001:db8::1", "::1"}));
    const TEmptyResult result = session.Empty();
    EXPECT_EQ(result.Failure, TSessionFailure::None) << result.Cause << "\n" << dovecot.Log();
    EXPECT_TRUE(result.QuitConfirmed);
    EXPECT_EQ(result.Removed(), 25);
    // Confirms on the server's side that the 25 messages are gone, not only what the session
    // claims.
    EXPECT_TRUE(dovecot.WaitForMessageCount(0));
}

}  // namespace
