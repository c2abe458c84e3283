// Empties a local Dovecot through the emptying session (TMailboxSession, no window) at 0, 10 and 50 ms round trip
// (through the delay proxy), with pipelined deletions and one at a time in the same run, and prints messages per
// second and the ratios. One at a time over a slow link takes a round trip per message, so that mode empties fewer
// messages there (its rate does not depend on N).
//
// Usage: bench_session [N]            (default 10000)
//        bench_session --memory        peak resident memory of the session for 1,000 and 100,000 messages

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/DelayProxy.h"
#include "net/MailboxSession.h"
#include "tests/fixtures/DovecotServer.h"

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

// Empties `n` messages put into a fresh mailbox, through a proxy adding `oneWayMs` each way when above 0.
TRunFigures EmptyThrough(TDovecotServer& server, size_t n, int oneWayMs, bool allowPipelining) {
    server.FillMailbox(n);
    std::unique_ptr<TDelayProxy> proxy;
    uint16_t port = server.Port();
    if (oneWayMs > 0) {
        proxy = std::make_unique<TDelayProxy>(server.Port(), std::chrono::milliseconds(oneWayMs));
        port = proxy->Port();
    }
    TSessionSettings settings;
    settings.Host = "127.0.0.1";
    settings.Port = port;
    settings.UserId = server.User();
    settings.Password = server.Password();
    settings.AllowPipelining = allowPipelining;
    settings.QuitTimeout = 120000;
    if (const char* window = std::getenv("PURLOX_BENCH_WINDOW")) {
        settings.PipelineWindow = std::atoi(window);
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
    }
    return 0;
}

// Resident memory figures of this process from /proc (kB).
long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::stol(line.substr(std::strlen(field)));
        }
    }
    return -1;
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

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--memory") == 0) {
        return ReportingFailure(RunMemory);
    }
    const auto n =
        CountArgument(argc, argv, 1, 10000, 1000000, "[N] | --memory   (N: 1 to 1000000 messages, default 10000)");
    if (!n) {
        return 2;
    }
    return ReportingFailure([&] { return RunSpeed(*n); });
}
