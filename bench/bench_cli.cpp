// purlox-cli next to Python's poplib (bench/poplib_empty.py, one DELE at a
// time) and curl (one invocation, one connection: a custom DELE request per
// message, read from a config file) emptying the same local Dovecot, on
// loopback and at 10 ms round trip through the delay proxy, in one run. Each
// tool is a process of its own, timed from its start to its end, and the
// mailbox must be empty afterwards.
//
// One at a time over a slow link costs a round trip per message, so there
// poplib and curl empty a sample of messages and their time for N is
// projected from their rate (marked "projected"); purlox-cli always empties N.
//
// Usage: bench_cli [N [SAMPLE]]    (defaults 10000 and 500)

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/DelayProxy.h"
#include "tests/fixtures/DovecotServer.h"
#include "tests/fixtures/TempDir.h"

#ifndef PURLOX_CLI_PATH
#error "PURLOX_CLI_PATH must name the built purlox-cli"
#endif
#ifndef POPLIB_SCRIPT
#error "POPLIB_SCRIPT must name bench/poplib_empty.py"
#endif

namespace {

constexpr const char* Python = "/usr/bin/python3";
constexpr const char* Curl = "/usr/bin/curl";

struct TTool {
    const char* Name;
    bool OneAtATime;  // sampled at 10 ms
};

// One curl invocation that deletes messages 1..n on one connection: the same
// URL and login for every request, so curl keeps the connection; -I because a
// DELE reply has no body.
std::string CurlConfig(uint16_t port, const TDovecotServer& server, size_t n) {
    std::string config;
    for (size_t k = 1; k <= n; ++k) {
        if (k > 1) {
            config += "next\n";
        }
        config += "url = \"pop3://127.0.0.1:" + std::to_string(port) + "/\"\n";
        config += "user = \"" + server.User() + ":" + server.Password() + "\"\n";
        config += "request = \"DELE " + std::to_string(k) + "\"\n";
        config += "head\nsilent\n";
    }
    return config;
}

std::optional<double> RunTool(const TTool& tool, TDovecotServer& server, uint16_t port, size_t n, const TTempDir& dir) {
    server.FillMailbox(n);
    std::optional<double> seconds;
    const std::string portText = std::to_string(port);
    if (std::string(tool.Name) == "purlox-cli") {
        seconds = TimeProcess({PURLOX_CLI_PATH, "empty", "-y", "-q", "--password-stdin", "-u", server.User(),
                               "pop3://127.0.0.1:" + portText},
                              server.Password() + "\n");
    } else if (std::string(tool.Name) == "poplib") {
        seconds = TimeProcess({Python, POPLIB_SCRIPT, "127.0.0.1", portText, server.User()}, server.Password() + "\n");
    } else {
        const std::string config = dir.File("curl-" + portText + ".conf");
        std::ofstream(config) << CurlConfig(port, server, n);
        seconds = TimeProcess({Curl, "--config", config}, "");
    }
    if (!server.WaitForMessageCount(0, 60000)) {
        std::fprintf(stderr, "  %s left %zu messages\n", tool.Name, server.MessageCount());
        return std::nullopt;
    }
    return seconds;
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::optional<size_t> n = argc > 1 ? ParseCount(argv[1]) : std::optional<size_t>(10000);
    const std::optional<size_t> sample = argc > 2 ? ParseCount(argv[2]) : std::optional<size_t>(500);
    if (!n || !sample) {
        std::fprintf(stderr, "Usage: bench_cli [N [SAMPLE]]\n");
        return 64;
    }
    TDovecotServer server;
    TTempDir dir("purlox-bench-cli");
    const TTool tools[] = {{"purlox-cli", false}, {"poplib", true}, {"curl", true}};
    std::printf("Emptying %zu messages from a local Dovecot (seconds, whole process; messages per second)\n", *n);
    for (const int oneWayMs : {0, 5}) {
        std::unique_ptr<TDelayProxy> proxy;
        uint16_t port = server.Port();
        if (oneWayMs > 0) {
            proxy = std::make_unique<TDelayProxy>(server.Port(), std::chrono::milliseconds(oneWayMs));
            port = proxy->Port();
        }
        std::printf("\n%s\n", oneWayMs == 0 ? "loopback" : "10 ms round trip");
        double purlox = 0;
        for (const TTool& tool : tools) {
            const size_t count = (oneWayMs > 0 && tool.OneAtATime) ? std::min(*sample, *n) : *n;
            const std::optional<double> seconds = RunTool(tool, server, port, count, dir);
            if (!seconds) {
                std::printf("  %-10s failed\n", tool.Name);
                continue;
            }
            const double rate = count / *seconds;
            const double forN = *seconds * static_cast<double>(*n) / static_cast<double>(count);
            if (purlox == 0) {
                purlox = forN;
            }
            std::printf("  %-10s %9.2f s for %zu (%8.0f/s)", tool.Name, *seconds, count, rate);
            if (count != *n) {
                std::printf("  -> %8.1f s for %zu projected", forN, *n);
            }
            if (purlox > 0 && forN != purlox) {
                std::printf("  purlox-cli is %.1fx faster", forN / purlox);
            }
            std::printf("\n");
        }
    }
    return 0;
}
