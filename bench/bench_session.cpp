// Empties a local Dovecot through the emptying session (TMailboxSession, no window) at 0, 10 and 50 ms round trip
// (through the delay proxy), with pipelined deletions and one at a time in the same run, and prints messages per
// second and the ratios; at 10 and 50 ms also with a fixed window of 256 deletions in flight and beside a minimal
// client that writes every DELE at once while it reads the replies. One at a time over a slow link takes a round trip
// per message, so that mode empties fewer messages there (its rate does not depend on N). mpop (--killsize=0) runs
// beside them at 10 and 50 ms when it is installed, and the session in the form a bare host name takes (TLS if
// offered: CAPA before the login).
//
// Usage: bench_session [N]            (default 10000)
//        bench_session --memory        peak resident memory of the session for 1,000 and 100,000 messages
//        bench_session --login         the login alone by method (USER/PASS, APOP, PLAIN, SCRAM) at 0, 10, 50 ms

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/DelayProxy.h"
#include "net/MailboxSession.h"
#include "tests/fixtures/DovecotServer.h"
#include "tests/fixtures/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

struct TRunFigures {
    size_t Messages = 0;
    double Seconds = 0;        // the whole session, connect to the reply to "Quit"
    double DeleteSeconds = 0;  // from the first DELE to "Quit" being sent
    double QuitSeconds = 0;    // the server's removal, until it answers "Quit"
    bool Pipelined = false;
    double Rate() const { return Seconds > 0 ? Messages / Seconds : 0; }
    double DeleteRate() const { return DeleteSeconds > 0 ? Messages / DeleteSeconds : 0; }
};

// The yardstick: a client with nothing but what emptying needs. It logs in, writes every DELE while it reads the
// replies (poll on both directions, so that neither side stalls on a full buffer) and ends with QUIT. Every wait is
// bounded by 120 s.
class TMinimalClient {
public:
    explicit TMinimalClient(uint16_t port) {
        Fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        ::setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (Fd < 0 || ::connect(Fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("the minimal client cannot connect");
        }
    }
    ~TMinimalClient() { ::close(Fd); }
    TMinimalClient(const TMinimalClient&) = delete;
    TMinimalClient& operator=(const TMinimalClient&) = delete;

    void Empty(const std::string& user, const std::string& password, size_t n) {
        Expect(ReadLine());
        Send("USER " + user + "\r\n");
        Expect(ReadLine());
        Send("PASS " + password + "\r\n");
        Expect(ReadLine());
        std::string commands;
        for (size_t number = 1; number <= n; ++number) {
            commands += "DELE " + std::to_string(number) + "\r\n";
        }
        size_t sent = 0;
        size_t replies = 0;
        while (replies < n) {
            pollfd p{Fd, static_cast<short>(POLLIN | (sent < commands.size() ? POLLOUT : 0)), 0};
            if (::poll(&p, 1, 120000) <= 0) {
                throw std::runtime_error("the minimal client waited too long");
            }
            if ((p.revents & POLLOUT) != 0) {
                const ssize_t written =
                    ::send(Fd, commands.data() + sent, commands.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
                sent += written > 0 ? static_cast<size_t>(written) : 0;
            }
            if ((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                replies += Receive();
                Buffer.erase(0, Buffer.rfind('\n') + 1);
            }
        }
        Send("QUIT\r\n");
        Expect(ReadLine());
    }

private:
    // Takes what has arrived; the number of complete lines in it.
    size_t Receive() {
        char chunk[65536];
        const ssize_t got = ::recv(Fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got == 0) {
            throw std::runtime_error("the server closed the connection");
        }
        if (got < 0) {
            return 0;
        }
        Buffer.append(chunk, static_cast<size_t>(got));
        return static_cast<size_t>(std::count(chunk, chunk + got, '\n'));
    }
    std::string ReadLine() {
        size_t end;
        while ((end = Buffer.find('\n')) == std::string::npos) {
            pollfd p{Fd, POLLIN, 0};
            if (::poll(&p, 1, 120000) <= 0) {
                throw std::runtime_error("the minimal client waited too long for a line");
            }
            Receive();
        }
        std::string line = Buffer.substr(0, end);
        Buffer.erase(0, end + 1);
        return line;
    }
    void Send(const std::string& text) {
        if (::send(Fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) {
            throw std::runtime_error("the minimal client cannot send");
        }
    }
    static void Expect(const std::string& line) {
        if (line.rfind("+OK", 0) != 0) {
            throw std::runtime_error("the minimal client got: " + line);
        }
    }

    int Fd = -1;
    std::string Buffer;
};

double MinimalThrough(TDovecotServer& server, size_t n, int oneWayMs) {
    server.FillMailbox(n);
    const TBenchRoute route(server, oneWayMs);
    const auto start = Clock::now();
    TMinimalClient(route.Port()).Empty(server.User(), server.Password(), n);
    const double seconds = Seconds(Clock::now() - start);
    if (!server.WaitForMessageCount(0, 120000)) {
        throw std::runtime_error("the minimal client left messages in the mailbox");
    }
    return seconds;
}

// mpop deleting every message without downloading it (--killsize=0, pipelined when the server lists PIPELINING),
// from command-line settings only (--host), its UIDL file in a folder of its own; nullopt when it is not installed or
// did not empty the mailbox.
std::optional<double> MpopThrough(TDovecotServer& server, size_t n, int oneWayMs) {
    if (::access("/usr/bin/mpop", X_OK) != 0) {
        return std::nullopt;
    }
    server.FillMailbox(n);
    const TBenchRoute route(server, oneWayMs);
    TTempDir home("purlox-bench-mpop");
    const std::optional<double> seconds = TimeProcess(
        {"/usr/bin/mpop", "--host=127.0.0.1", "--port=" + std::to_string(route.Port()), "--tls=off", "--auth=user",
         "--user=" + server.User(), "--passwordeval=echo " + server.Password(), "--killsize=0", "--keep=off",
         "--only-new=off", "--uidls-file=" + home.File("uidls"), "--delivery=mbox," + home.File("mbox"), "--quiet"},
        "");
    if (seconds && !server.WaitForMessageCount(0, 120000)) {
        std::fprintf(stderr, "  mpop left messages in the mailbox\n");
        return std::nullopt;
    }
    return seconds;
}

// Empties `n` messages put into a fresh mailbox, through a proxy adding `oneWayMs` each way when above 0.
// `window`: the session's PipelineWindow (0: the socket's buffers; -1: as PURLOX_BENCH_WINDOW says, or the default).
// `mode`: the TLS mode (TLS if offered reads CAPA before the login; this Dovecot offers no STLS).
TRunFigures EmptyThrough(TDovecotServer& server, size_t n, int oneWayMs, bool allowPipelining, int window = -1,
                         TIdTlsMode mode = TIdTlsMode::None) {
    server.FillMailbox(n);
    const TBenchRoute route(server, oneWayMs);
    TSessionSettings settings;
    settings.Host = "127.0.0.1";
    settings.Port = route.Port();
    settings.UserId = server.User();
    settings.Password = server.Password();
    settings.AllowPipelining = allowPipelining;
    settings.TlsMode = mode;
    settings.QuitTimeout = 120000;
    if (window >= 0) {
        settings.PipelineWindow = window;
    } else if (const char* fromEnvironment = std::getenv("PURLOX_BENCH_WINDOW")) {
        settings.PipelineWindow = std::atoi(fromEnvironment);
    }
    TMailboxSession session(settings);
    Clock::time_point deleting, quitting;
    session.OnProgress = [&](TSessionStage stage, int64_t, int64_t) {
        if (stage == TSessionStage::Deleting && deleting == Clock::time_point()) {
            deleting = Clock::now();
        } else if (stage == TSessionStage::Quitting) {
            quitting = Clock::now();
        }
    };
    const auto start = Clock::now();
    const TEmptyResult result = session.Empty();
    const auto end = Clock::now();
    const double seconds = Seconds(end - start);
    if (!result.QuitConfirmed || result.Removed() != static_cast<int64_t>(n)) {
        throw std::runtime_error("the run did not remove every message: " + result.Cause + " " + result.QuitReply);
    }
    if (!server.WaitForMessageCount(0, 120000)) {
        throw std::runtime_error("messages left in the mailbox after the run");
    }
    return TRunFigures{n, seconds, Seconds(quitting - deleting), Seconds(end - quitting), result.Pipelined};
}

void PrintRun(int rttMs, const char* mode, const TRunFigures& f) {
    std::printf("%3d ms  %-14s %7zu  %8.3f s %9.0f/s   %8.3f s %9.0f/s   %7.3f s%s\n", rttMs, mode, f.Messages,
                f.Seconds, f.Rate(), f.DeleteSeconds, f.DeleteRate(), f.QuitSeconds,
                f.Pipelined || std::strcmp(mode, "one at a time") == 0 ? "" : "  (server not pipelining!)");
}

int RunSpeed(size_t n) {
    TDovecotServer server;
    struct TLink {
        int RoundTripMs;
        size_t OneAtATimeMessages;
    };
    const TLink links[] = {{0, n}, {10, std::min<size_t>(n, 500)}, {50, std::min<size_t>(n, 100)}};
    std::printf("round   mode           messages  whole session          DELE commands          Quit (removal)\n");
    for (const TLink& link : links) {
        const TRunFigures pipelined = EmptyThrough(server, n, link.RoundTripMs / 2, true);
        PrintRun(link.RoundTripMs, "pipelined", pipelined);
        const TRunFigures single = EmptyThrough(server, link.OneAtATimeMessages, link.RoundTripMs / 2, false);
        PrintRun(link.RoundTripMs, "one at a time", single);
        std::printf("        pipelined / one at a time: %.1fx whole session, %.1fx DELE commands\n",
                    pipelined.Rate() / single.Rate(), pipelined.DeleteRate() / single.DeleteRate());
        if (link.RoundTripMs == 0) {
            continue;
        }
        // Beside it: a fixed window of 256 (what the session had before its window followed the socket's buffers)
        // and the minimal client that writes every DELE at once.
        const TRunFigures fixed = EmptyThrough(server, n, link.RoundTripMs / 2, true, 256);
        PrintRun(link.RoundTripMs, "window 256", fixed);
        // The form a bare host name takes: CAPA before the login, which then also tells PIPELINING.
        const TRunFigures offered =
            EmptyThrough(server, n, link.RoundTripMs / 2, true, -1, TIdTlsMode::ExplicitIfOffered);
        PrintRun(link.RoundTripMs, "TLS if offered", offered);
        const double minimal = MinimalThrough(server, n, link.RoundTripMs / 2);
        std::printf("%3d ms  %-14s %7zu  %8.3f s %9.0f/s\n", link.RoundTripMs, "minimal client", n, minimal,
                    static_cast<double>(n) / minimal);
        std::printf("        session / minimal client: %.2fx; TLS if offered: %.2fx; window 256: %.2fx\n",
                    pipelined.Seconds / minimal, offered.Seconds / minimal, fixed.Seconds / minimal);
        if (const std::optional<double> mpop = MpopThrough(server, n, link.RoundTripMs / 2)) {
            std::printf("%3d ms  %-14s %7zu  %8.3f s %9.0f/s\n", link.RoundTripMs, "mpop", n, *mpop,
                        static_cast<double>(n) / *mpop);
            std::printf("        mpop / minimal client: %.2fx\n", *mpop / minimal);
        }
    }
    return 0;
}

// Resets the peak resident size, so that VmHWM then shows the session's own peak.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

int RunMemory() {
    TDovecotServer server;
    std::vector<std::pair<size_t, long>> peaks;
    for (size_t n : {size_t{1000}, size_t{100000}}) {
        const auto fillStart = Clock::now();
        server.FillMailbox(n);
        std::printf("mailbox filled with %zu messages in %.1f s\n", n, Seconds(Clock::now() - fillStart));
        TSessionSettings settings;
        settings.Host = "127.0.0.1";
        settings.Port = server.Port();
        settings.UserId = server.User();
        settings.Password = server.Password();
        settings.QuitTimeout = 300000;
        ResetPeak();
        const long before = StatusKb("VmRSS:");
        TEmptyResult result;
        {
            TMailboxSession session(settings);
            result = session.Empty();
        }
        const long peak = StatusKb("VmHWM:");
        if (result.Removed() != static_cast<int64_t>(n) || !server.WaitForMessageCount(0, 300000)) {
            std::fprintf(stderr, "the run of %zu did not empty the mailbox: %s\n", n, result.Cause.c_str());
            return 1;
        }
        std::printf("%7zu messages: resident before %ld kB, peak during the session %ld kB\n", n, before, peak);
        peaks.emplace_back(n, peak);
    }
    std::printf("peak for 100,000 / peak for 1,000: %.3f\n",
                static_cast<double>(peaks[1].second) / static_cast<double>(peaks[0].second));
    return 0;
}

// The login alone (connect to the answer to STAT) by method, at 0, 10 and 50 ms round trip: what the SASL
// exchanges cost beside USER/PASS. Dovecot offers them all; each row is the median of 5 sessions of an empty
// mailbox, with the lines the client sent before STAT.
int RunLogin() {
    TDovecotAuth auth;
    auth.Mechanisms = "plain scram-sha-1 scram-sha-256 apop";
    TDovecotServer server(0, TDovecotTls{}, auth);
    std::printf("round   login           sent before STAT   login (median of 5)\n");
    for (const int rttMs : {0, 10, 50}) {
        std::unique_ptr<TDelayProxy> proxy;
        if (rttMs > 0) {
            proxy = std::make_unique<TDelayProxy>(server.Port(), std::chrono::milliseconds(rttMs / 2));
        }
        for (const char* method : {"USER", "APOP", "PLAIN", "SCRAM-SHA-1", "SCRAM-SHA-256"}) {
            std::vector<double> times;
            size_t sent = 0;
            for (int run = 0; run < 5; ++run) {
                TSessionSettings settings;
                settings.Host = "127.0.0.1";
                settings.Port = proxy ? proxy->Port() : server.Port();
                settings.TlsMode = TIdTlsMode::ExplicitIfOffered;
                settings.UserId = server.User();
                settings.Password = server.Password();
                settings.Authentication = method;
                TMailboxSession session(settings);
                Clock::time_point start = Clock::now(), counting;
                size_t lines = 0;
                session.OnTrace = [&](bool out, std::string_view line) {
                    if (out && line == "STAT" && counting == Clock::time_point()) {
                        counting = Clock::now();
                    } else if (out && counting == Clock::time_point()) {
                        ++lines;
                    }
                };
                const TCountResult result = session.Count();
                if (!result.Ok()) {
                    throw std::runtime_error(std::string(method) + " login failed: " + result.Cause);
                }
                times.push_back(Seconds(counting - start));
                sent = lines;
            }
            std::sort(times.begin(), times.end());
            std::printf("%3d ms  %-14s  %16zu   %10.1f ms\n", rttMs, method, sent, times[2] * 1000);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--memory") == 0) {
        return ReportingFailure(RunMemory);
    }
    if (argc > 1 && std::strcmp(argv[1], "--login") == 0) {
        return ReportingFailure(RunLogin);
    }
    const auto n = CountArgument(argc, argv, 1, 10000, 1000000,
                                 "[N] | --memory | --login   (N: 1 to 1000000 messages, default 10000)");
    if (!n) {
        return 2;
    }
    return ReportingFailure([&] { return RunSpeed(*n); });
}
