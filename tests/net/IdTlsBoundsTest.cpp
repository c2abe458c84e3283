// The connection's bounds and its close under TLS, against a small TLS peer on loopback that plays one script per
// connection with OpenSSL's server side, and against the scripted fake for a handshake that never comes.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "net/IdException.h"
#include "net/IdPOP3.h"
#include "net/MailboxSession.h"
#include "tests/fixtures/FakePop3Server.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/TestCertificates.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The certificates are built once, on first use, and are then shared by every test and every peer
// thread. C++ makes the first initialisation of a function-local static thread-safe.
const TTestCertificates& Certificates() {
    static const TTestCertificates certificates;
    return certificates;
}

// Accepts one connection on 127.0.0.1, runs the TLS handshake with the test's valid certificate and hands the
// session to the script. Every socket wait of the peer is bounded (5 s), so a broken client cannot hang the test.
class TTlsPeer {
public:
    using TScript = std::function<void(SSL* session, int socket)>;

    // Binding with a zeroed sin_port lets the kernel choose a free loopback port, and getsockname
    // reads that port back. The thread starts last, so Listener and PeerPort are already set when
    // Serve runs.
    explicit TTlsPeer(TScript script) : Script(std::move(script)) {
        // OpenSSL's server side writes with write(): a client that has gone must not end the test process.
        ::signal(SIGPIPE, SIG_IGN);
        Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // A backlog of 1 is enough because Serve accepts exactly one connection.
        if (::bind(Listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(Listener, 1) != 0 ||
            ::getsockname(Listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("TTlsPeer: cannot listen");
        }
        PeerPort = ntohs(address.sin_port);
        Thread = std::thread([this] { Serve(); });
    }
    // Shutting down the listener wakes an accept4 that is still waiting when no client ever
    // connected, so join can return. Listener is closed only after join, so Serve never uses a
    // closed descriptor.
    ~TTlsPeer() {
        ::shutdown(Listener, SHUT_RDWR);
        Thread.join();
        ::close(Listener);
    }
    TTlsPeer(const TTlsPeer&) = delete;
    TTlsPeer& operator=(const TTlsPeer&) = delete;

    int Port() const { return PeerPort; }
    // Done is atomic because the serving thread writes it while the test thread polls it.
    bool Finished() const { return Done; }

    // Reads one line (without CR LF) from the session; empty when none came.
    static std::string ReadLine(SSL* session) {
        std::string line;
        char c = 0;
        while (SSL_read(session, &c, 1) == 1) {
            if (c == '\n') {
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                return line;
            }
            line += c;
        }
        return line;
    }
    // A single SSL_write whose result is not looked at. A client that has gone shows only in what
    // the test checks afterwards.
    static void Send(SSL* session, const std::string& text) {
        SSL_write(session, text.data(), static_cast<int>(text.size()));
    }

private:
    // The 5 s receive and send bounds are set before SSL_accept, so they also bound the handshake.
    // If the handshake fails, the script is skipped but everything is still freed. Done is set
    // last, after close, so Finished() means the socket is already closed.
    void Serve() {
        const int socket = ::accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) {
            return;
        }
        const timeval bound{5, 0};
        ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_file(context, Certificates().Valid().CertFile.c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(context, Certificates().Valid().KeyFile.c_str(), SSL_FILETYPE_PEM);
        SSL* session = SSL_new(context);
        SSL_set_fd(session, socket);
        if (SSL_accept(session) == 1) {
            Script(session, socket);
        }
        SSL_free(session);
        SSL_CTX_free(context);
        ::close(socket);
        Done = true;
    }

    TScript Script;
    int Listener = -1;
    int PeerPort = 0;
    std::atomic<bool> Done{false};
    std::thread Thread;
};

class TlsBoundsTest : public ::testing::Test {
protected:
    // Sets implicit TLS with 5 s bounds. Tests that need a tighter bound override single fields
    // after calling this.
    void Configure(TIdPOP3& pop, int port) {
        pop.Host = "localhost";
        pop.Port = port;
        pop.UserId = "alice";
        pop.Password = "s3cret";
        pop.TlsMode = TIdTlsMode::Implicit;
        pop.ConnectTimeout = 5000;
        pop.ReadTimeout = 5000;
    }

    // Points SSL_CERT_FILE at the test CA for each test, so the client can verify the peer's valid
    // certificate.
    TScopedEnv TrustTheTestCa{"SSL_CERT_FILE", Certificates().CaFile()};
};

// The greeting arrives without its line end and the peer then stays silent for 2 s. The 300 ms
// read bound must end Connect with EIdReadTimeout and leave it disconnected.
TEST_F(TlsBoundsTest, AReplyThatStopsHalfWayRunsIntoTheReplyBound) {
    TTlsPeer peer([](SSL* session, int) {
        TTlsPeer::Send(session, "+OK gree");
        std::this_thread::sleep_for(2s);
    });
    TIdPOP3 pop;
    Configure(pop, peer.Port());
    pop.ReadTimeout = 300;
    const auto start = Clock::now();
    EXPECT_THROW(pop.Connect(), EIdReadTimeout);
    const auto waited = Clock::now() - start;
    // Ended by the bound, not by the peer's close two seconds later (that would be another error).
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 30s);
    EXPECT_FALSE(pop.Connected());
}

// 16 pieces of 16384 octets make 262144 octets with no LF. With the cap at 1000, reading the
// greeting must throw EIdMaxLineLengthExceeded.
TEST_F(TlsBoundsTest, AnEndlessLineIsCutOffAtTheLineCap) {
    TTlsPeer peer([](SSL* session, int) {
        const std::string piece(16384, 'x');
        for (int i = 0; i < 16; ++i) {
            TTlsPeer::Send(session, piece);
        }
    });
    TIdPOP3 pop;
    Configure(pop, peer.Port());
    pop.MaxLineLength = 1000;
    EXPECT_THROW(pop.Connect(), EIdMaxLineLengthExceeded);
    EXPECT_FALSE(pop.Connected());
}

// The script captures received and sawClose by reference. This holds because peer is declared
// after them and is destroyed, with its thread joined, at the end of each iteration.
TEST_F(TlsBoundsTest, QuitIsFollowedByTheTlsCloseAndAResetAfterItIsNoError) {
    for (const bool resetAfterQuit : {false, true}) {
        std::atomic<bool> sawClose{false};
        std::string received;
        TTlsPeer peer([&](SSL* session, int socket) {
            TTlsPeer::Send(session, "+OK ready\r\n");
            // These answer USER, PASS and STAT in turn; "+OK 0 0" makes CountMessages return 0.
            // The ReadLine after the loop takes the fourth command.
            for (const char* reply : {"+OK\r\n", "+OK\r\n", "+OK 0 0\r\n"}) {
                received += TTlsPeer::ReadLine(session) + "\n";
                TTlsPeer::Send(session, reply);
            }
            received += TTlsPeer::ReadLine(session) + "\n";
            // SO_LINGER {1, 0} makes Serve's close send a reset instead of a normal close.
            // SSL_free sends no TLS close either, so the client meets a reset after Quit.
            if (resetAfterQuit) {
                const linger abortive{1, 0};
                ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
                return;
            }
            char byte = 0;
            // A clean close from the client shows here as SSL_ERROR_ZERO_RETURN.
            const int n = SSL_read(session, &byte, 1);
            sawClose = n <= 0 && SSL_get_error(session, n) == SSL_ERROR_ZERO_RETURN;
        });
        TIdPOP3 pop;
        Configure(pop, peer.Port());
        pop.Connect();
        EXPECT_EQ(pop.CountMessages(), 0);
        EXPECT_NO_THROW(pop.Disconnect()) << (resetAfterQuit ? "reset" : "clean close");
        EXPECT_FALSE(pop.Connected());
        // Polls for up to 500 × 10 ms = 5 s. Disconnect returning does not mean the script has
        // finished writing received; the atomic Done makes those writes visible once Finished() is
        // true.
        for (int i = 0; i < 500 && !peer.Finished(); ++i) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(peer.Finished());
        EXPECT_EQ(received, "USER alice\nPASS s3cret\nSTAT\nQuit\n");
        if (!resetAfterQuit) {
            EXPECT_TRUE(sawClose) << "the TLS close must follow Quit";
        }
    }
}

TEST_F(TlsBoundsTest, AHandshakeThatNeverComesRunsIntoTheConnectBound) {
    TFakePop3Server server;
    server.Script({TFakeStep::Silence(5s)});
    TIdPOP3 pop;
    Configure(pop, server.Port());
    pop.Host = "127.0.0.1";
    pop.ConnectTimeout = 300;
    const auto start = Clock::now();
    try {
        pop.Connect();
        ADD_FAILURE() << "no exception";
    } catch (const EIdTlsError& e) {
        EXPECT_EQ(e.Message,
                  "The secure connection to 127.0.0.1 failed: the server did not complete the handshake "
                  "in time.");
    }
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, 250ms);
    EXPECT_LT(waited, 30s);
    EXPECT_FALSE(pop.Connected());
}

// Once the secure session stands, plain text injected into the stream breaks it as a lost connection does (try
// again later), not as TLS that could not be set up.
TEST_F(TlsBoundsTest, PlainTextInjectedAfterTheSecureSessionIsALostConnection) {
    // Answers the greeting, CAPA (refused), USER and PASS, then reads the next command. The next
    // reply is written straight to the socket, past OpenSSL, so the client meets bytes that are
    // not a TLS record. The 1 s sleep keeps the connection open, so the failure comes from those
    // bytes and not from a close.
    TTlsPeer peer([](SSL* session, int socket) {
        TTlsPeer::Send(session, "+OK ready\r\n");
        // CAPA, asked under TLS for the login methods.
        TTlsPeer::ReadLine(session);
        TTlsPeer::Send(session, "-ERR no CAPA\r\n");
        TTlsPeer::ReadLine(session);
        TTlsPeer::Send(session, "+OK\r\n");
        TTlsPeer::ReadLine(session);
        TTlsPeer::Send(session, "+OK logged in\r\n");
        TTlsPeer::ReadLine(session);
        const std::string injected = "+OK 1 100\r\n";
        ::send(socket, injected.data(), injected.size(), MSG_NOSIGNAL);
        std::this_thread::sleep_for(1s);
    });
    TSessionSettings settings;
    settings.Host = "localhost";
    settings.Port = peer.Port();
    settings.UserId = "alice";
    settings.Password = "s3cret";
    settings.TlsMode = TIdTlsMode::Implicit;
    TMailboxSession session(settings);
    const TEmptyResult result = session.Empty();

    EXPECT_TRUE(result.TlsSetUp);
    EXPECT_TRUE(result.LoggedIn);
    EXPECT_EQ(result.Failure, TSessionFailure::ConnectionLost) << result.Cause;
    // rfind at position 0 returns 0 only when Cause begins with this text.
    EXPECT_EQ(result.Cause.rfind("The secure connection to localhost failed", 0), 0u) << result.Cause;
}

}  // namespace
