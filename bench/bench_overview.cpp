// Reads the overview (UIDL, LIST and TOP n 0 of every message) of a local Dovecot through the session at 0 and
// 10 ms round trip (through the delay proxy), pipelined and one at a time, and prints the time and the rate.
// One at a time over the slow link takes a round trip per message, so that mode reads fewer messages there.
//
// Usage: bench_overview [N]            (default 10000)

#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/BenchSupport.h"
#include "bench/DelayProxy.h"
#include "net/MailboxOverview.h"
#include "tests/fixtures/DovecotServer.h"

namespace {

using Clock = std::chrono::steady_clock;

// The seconds the overview of the whole mailbox takes, through a proxy adding `oneWayMs` each way when above 0.
double OverviewThrough(const TDovecotServer& server, size_t expected, int oneWayMs, bool allowPipelining) {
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

int RunSpeed(size_t n) {
    struct TLink {
        int RoundTripMs;
        size_t OneAtATimeMessages;
    };
    const TLink links[] = {{0, n}, {10, std::min<size_t>(n, 300)}};
    std::printf("round   mode           messages  overview\n");
    for (const TLink& link : links) {
        for (bool pipelined : {true, false}) {
            const size_t messages = pipelined ? n : link.OneAtATimeMessages;
            TDovecotServer server;
            server.FillMailbox(messages);
            const double seconds = OverviewThrough(server, messages, link.RoundTripMs / 2, pipelined);
            std::printf("%3d ms  %-14s %8zu  %8.3f s %9.0f/s\n", link.RoundTripMs,
                        pipelined ? "pipelined" : "one at a time", messages, seconds, messages / seconds);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const auto n = CountArgument(argc, argv, 1, 10000, 1000000, "[N]   (N: 1 to 1000000 messages, default 10000)");
    if (!n) {
        return 2;
    }
    return ReportingFailure([&] { return RunSpeed(*n); });
}
