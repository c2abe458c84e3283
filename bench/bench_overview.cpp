// Reads the overview (UIDL, LIST and TOP n 0 of every message) of a local Dovecot through the session at 0 and
// 10 ms round trip (through the delay proxy), pipelined and one at a time, beside a minimal client that writes
// every command at once while it reads the replies (the least a pipelined overview can take over that link), and
// prints the times, the rates and the ratio. One at a time over the slow link takes a round trip per message, so
// that mode reads a sample there (a mailbox of fewer messages). Python's poplib (bench/poplib_overview.py, one TOP
// at a time) is timed as a process of its own beside them.
//
// Usage: bench_overview [N]            (default 10000)
//        bench_overview --memory        peak resident memory of an overview of 1,000 and 100,000 messages whose
//                                       summaries are all kept, as the list window keeps them

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/DelayProxy.h"
#include "bench/MinimalOverview.h"
#include "mail/MailboxMessage.h"
#include "net/MailboxOverview.h"
#include "tests/fixtures/DovecotServer.h"

#ifndef POPLIB_OVERVIEW_SCRIPT
#error "POPLIB_OVERVIEW_SCRIPT must name bench/poplib_overview.py"
#endif

namespace {

using Clock = std::chrono::steady_clock;

// The seconds the overview of the whole mailbox takes, through a proxy adding `oneWayMs` each way when above 0.
double OverviewThrough(const TDovecotServer& server, size_t expected, int oneWayMs, bool allowPipelining) {
    const TBenchRoute route(server, oneWayMs);
    const uint16_t port = route.Port();
    TSessionSettings settings;
    settings.Host = "127.0.0.1";
    settings.Port = port;
    settings.UserId = server.User();
    settings.Password = server.Password();
    settings.AllowPipelining = allowPipelining;
    TMailboxSession session(settings);
    size_t headers = 0;
    TOverviewSink sink;
    sink.OnMessage = [&](TOverviewMessage message) { headers += message.HeaderRead ? 1 : 0; };
    const auto start = Clock::now();
    const TOverviewResult result = session.Overview(sink);
    const double seconds = Seconds(Clock::now() - start);
    if (!result.Ok() || headers != expected) {
        throw std::runtime_error("the overview did not read every header: " + result.Cause);
    }
    return seconds;
}

double MinimalThrough(const TDovecotServer& server, size_t messages, int oneWayMs) {
    const TBenchRoute route(server, oneWayMs);
    const uint16_t port = route.Port();
    const auto start = Clock::now();
    TMinimalOverview client(port, server.User(), server.Password());
    client.Read(messages);
    return Seconds(Clock::now() - start);
}

double PoplibThrough(const TDovecotServer& server, int oneWayMs) {
    const TBenchRoute route(server, oneWayMs);
    const uint16_t port = route.Port();
    const std::optional<double> seconds =
        TimeProcess({"/usr/bin/python3", POPLIB_OVERVIEW_SCRIPT, "127.0.0.1", std::to_string(port), server.User()},
                    server.Password() + "\n");
    if (!seconds) {
        throw std::runtime_error("poplib did not read the overview");
    }
    return *seconds;
}

void PrintRow(int roundTripMs, const char* mode, size_t messages, double seconds) {
    std::printf("%3d ms  %-16s %8zu  %8.3f s %9.0f/s\n", roundTripMs, mode, messages, seconds, messages / seconds);
}

int RunSpeed(size_t n) {
    struct TLink {
        int RoundTripMs;
        size_t OneAtATimeMessages;
    };
    const TLink links[] = {{0, n}, {10, std::min<size_t>(n, 300)}};
    // The overview changes nothing, so one mailbox serves every run; one at a time over the slow link reads a
    // smaller one.
    TDovecotServer server;
    server.FillMailbox(n);
    TDovecotServer sampleServer;
    sampleServer.FillMailbox(links[1].OneAtATimeMessages);
    // Dovecot builds its cache of the headers on the first read; every measured run finds it built.
    MinimalThrough(server, n, 0);
    MinimalThrough(sampleServer, links[1].OneAtATimeMessages, 0);
    std::printf("round   mode             messages  overview\n");
    for (const TLink& link : links) {
        const double purlox = OverviewThrough(server, n, link.RoundTripMs / 2, true);
        PrintRow(link.RoundTripMs, "purlox pipelined", n, purlox);
        const double minimal = MinimalThrough(server, n, link.RoundTripMs / 2);
        PrintRow(link.RoundTripMs, "minimal client", n, minimal);
        std::printf("        purlox / minimal client: %.2fx\n", purlox / minimal);
        const size_t sample = link.OneAtATimeMessages;
        const TDovecotServer& sampled = sample == n ? server : sampleServer;
        PrintRow(link.RoundTripMs, "one at a time", sample,
                 OverviewThrough(sampled, sample, link.RoundTripMs / 2, false));
        PrintRow(link.RoundTripMs, "poplib", sample, PoplibThrough(sampled, link.RoundTripMs / 2));
    }
    return 0;
}

int RunMemory() {
    TDovecotServer server;
    size_t filled = 0;
    for (size_t n : {size_t{1000}, size_t{100000}}) {
        server.FillMailbox(n - filled);
        filled = n;
        MinimalThrough(server, n, 0);  // Dovecot's header cache, built before the measured run
        TSessionSettings settings;
        settings.Host = "127.0.0.1";
        settings.Port = server.Port();
        settings.UserId = server.User();
        settings.Password = server.Password();
        // Resets the peak resident size, so that VmHWM shows the overview's own peak.
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = StatusKb("VmRSS:");
        std::vector<TMailboxMessage> kept;
        TOverviewSink sink;
        sink.OnMessage = [&kept](TOverviewMessage m) {
            kept.push_back({m.Number, m.Uid, m.Size, TMessageSummary::FromHeaderText(m.HeaderText)});
        };
        const auto start = Clock::now();
        const TOverviewResult result = TMailboxSession(settings).Overview(sink);
        const double seconds = Seconds(Clock::now() - start);
        if (!result.Ok() || kept.size() != n) {
            throw std::runtime_error("the overview did not read every message: " + result.Cause);
        }
        std::printf("%7zu messages: %.2f s, resident before %ld kB, peak with every summary kept %ld kB\n", n, seconds,
                    before, StatusKb("VmHWM:"));
    }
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
