// Empties a local Dovecot mailbox of N messages through TIdPOP3 twice in the same run, once in plain text and once
// under TLS (STLS, certificate verified against a CA made for the run), the way the Empty Mailbox command does:
// Connect, CountMessages, DeleteMessage 1..N with each reply waited for, Disconnect. Prints both session times, their
// ratio, and the time of the TLS handshake alone (median of repeated handshakes on a POP3S port).
//
// The same pair of runs is then made through the emptying session the program itself uses (TMailboxSession, deletions
// pipelined when the server lists PIPELINING), where TLS's cost per message is no longer hidden behind a round trip
// per message.
//
// Usage: bench_tls [N] [rounds]   (default 10000 messages, 2 rounds of plain + TLS, alternating)

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <vector>

#include "bench/BenchSupport.h"
#include "net/IdPOP3.h"
#include "net/MailboxSession.h"
#include "tests/fixtures/DovecotServer.h"
#include "tests/fixtures/TestCertificates.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Handshakes = 21;

struct TFigures {
    double Session = 0;
    double Connect = 0;
    double Loop = 0;
    double Cpu = 0;
};

// A bare client that can put TLS on its connection, to time the handshake alone.
class THandshakeClient : public TIdTCPClient {
public:
    using TIdTCPConnection::StartTls;
};

TFigures EmptyOnce(TDovecotServer& server, size_t n, TIdTlsMode mode) {
    server.FillMailbox(n);
    TIdPOP3 pop;
    pop.Host = "localhost";
    pop.Port = server.Port();
    pop.UserId = server.User();
    pop.Password = server.Password();
    pop.TlsMode = mode;
    const double cpuStart = CpuSeconds(RUSAGE_SELF);
    const auto start = Clock::now();
    pop.Connect();
    const auto connected = Clock::now();
    if (pop.TlsActive() != (mode != TIdTlsMode::None)) {
        throw std::runtime_error("the session did not use the TLS mode asked for");
    }
    const int count = pop.CountMessages();
    const auto loopStart = Clock::now();
    for (int k = 1; k <= count; ++k) {
        pop.DeleteMessage(k);
    }
    const auto loopEnd = Clock::now();
    pop.Disconnect();
    const auto end = Clock::now();
    TFigures f{Seconds(end - start), Seconds(connected - start), Seconds(loopEnd - loopStart),
               CpuSeconds(RUSAGE_SELF) - cpuStart};
    if (count != static_cast<int>(n) || !server.WaitForMessageCount(0, 120000)) {
        throw std::runtime_error("the mailbox was not emptied");
    }
    return f;
}

// One emptying run through the session the program uses; its whole time.
double EmptyThroughSession(TDovecotServer& server, size_t n, TIdTlsMode mode) {
    server.FillMailbox(n);
    TSessionSettings settings;
    settings.Host = "localhost";
    settings.Port = server.Port();
    settings.TlsMode = mode;
    settings.UserId = server.User();
    settings.Password = server.Password();
    TMailboxSession session(settings);
    const auto start = Clock::now();
    const TEmptyResult result = session.Empty();
    const double seconds = Seconds(Clock::now() - start);
    if (!result.QuitConfirmed || result.Removed() != static_cast<int64_t>(n) ||
        !server.WaitForMessageCount(0, 120000)) {
        throw std::runtime_error("the session did not empty the mailbox: " + result.Cause);
    }
    return seconds;
}

double MedianHandshake(const TTestCertificates& certificates) {
    const auto pair = certificates.Valid();
    TDovecotServer pop3s(0, {pair.CertFile, pair.KeyFile, true});
    std::vector<double> times;
    for (int i = 0; i < Handshakes; ++i) {
        THandshakeClient client;
        client.Host = "127.0.0.1";
        client.Port = pop3s.Port();
        client.Connect();
        const auto start = Clock::now();
        client.StartTls("localhost", "", 10000);
        times.push_back(Seconds(Clock::now() - start));
        client.Disconnect();
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

int Run(size_t n, size_t rounds) {
    const TTestCertificates certificates;
    ::setenv("SSL_CERT_FILE", certificates.CaFile().c_str(), 1);
    const auto pair = certificates.Valid();
    TDovecotServer server(0, {pair.CertFile, pair.KeyFile, false});

    std::vector<TFigures> plain;
    std::vector<TFigures> tls;
    for (size_t round = 0; round < rounds; ++round) {
        plain.push_back(EmptyOnce(server, n, TIdTlsMode::None));
        tls.push_back(EmptyOnce(server, n, TIdTlsMode::ExplicitIfOffered));
    }
    auto best = [](const std::vector<TFigures>& runs) {
        return *std::min_element(runs.begin(), runs.end(),
                                 [](const TFigures& a, const TFigures& b) { return a.Session < b.Session; });
    };
    const TFigures p = best(plain);
    const TFigures t = best(tls);
    const double handshake = MedianHandshake(certificates);
    double sessionPlain = 1e9;
    double sessionTls = 1e9;
    for (size_t round = 0; round < rounds; ++round) {
        sessionPlain = std::min(sessionPlain, EmptyThroughSession(server, n, TIdTlsMode::None));
        sessionTls = std::min(sessionTls, EmptyThroughSession(server, n, TIdTlsMode::ExplicitIfOffered));
    }

    std::printf("messages per session:                %zu (best of %zu rounds each)\n", n, rounds);
    for (size_t round = 0; round < rounds; ++round) {
        std::printf("round %zu: plain %.3f s, TLS %.3f s\n", round + 1, plain[round].Session, tls[round].Session);
    }
    std::printf("plain session (Connect..Disconnect): %.3f s  (%.0f messages/s, client CPU %.3f s)\n", p.Session,
                n / p.Session, p.Cpu);
    std::printf("TLS session (STLS, verified):        %.3f s  (%.0f messages/s, client CPU %.3f s)\n", t.Session,
                n / t.Session, t.Cpu);
    std::printf("TLS / plain:                         %.2fx  (goal: at most 1.5x)\n", t.Session / p.Session);
    std::printf("DELE round trip: plain %.1f us, TLS %.1f us\n", p.Loop / n * 1e6, t.Loop / n * 1e6);
    std::printf("Connect+login: plain %.1f ms, STLS %.1f ms\n", p.Connect * 1e3, t.Connect * 1e3);
    std::printf("TLS handshake alone (median of %d):  %.2f ms\n", Handshakes, handshake * 1e3);
    std::printf(
        "through the session (pipelined):     plain %.3f s, TLS %.3f s, TLS / plain %.2fx (goal: at most 1.5x)\n",
        sessionPlain, sessionTls, sessionTls / sessionPlain);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* Usage = "[N] [rounds]   (N: 1 to 10000000, rounds: 1 to 20)";
    const auto n = CountArgument(argc, argv, 1, 10000, 10000000, Usage);
    if (!n) {
        return 2;
    }
    const auto rounds = CountArgument(argc, argv, 2, 2, 20, Usage);
    if (!rounds) {
        return 2;
    }
    return ReportingFailure([&] { return Run(*n, *rounds); });
}
