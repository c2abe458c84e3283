// purlox-cli list --json of a large mailbox in a local Dovecot (default 100,000 messages from 5,000 senders over
// five years, each with From, Subject, Date and Message-ID): the wall and processor time and the peak resident memory
// of the process, beside a minimal client that reads the same overview (UIDL, LIST and every "TOP n 0", pipelined) and
// throws it away, also a process of its own (this program started again with --minimal-client). Each is run three
// times: the best wall and processor time, the largest peak. The table form (plain "list") is measured too.
//
//     build/bench/bench_list_memory [N [PURLOX_CLI]]   (default 100000, the purlox-cli built beside it; another
//                                                       build of it, such as an older one, for a comparison)

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/MinimalOverview.h"
#include "tests/fixtures/DovecotServer.h"

#ifndef PURLOX_CLI_PATH
#error "PURLOX_CLI_PATH must name the built purlox-cli"
#endif

namespace {

constexpr size_t Runs = 3;
constexpr int64_t Start = 1638316800;  // 2021-12-01 00:00 UTC
constexpr int64_t FiveYears = 5 * 365 * 86400;

std::string MessageText(size_t k) {
    const auto date = static_cast<std::time_t>(Start + static_cast<int64_t>(k * 1000003 % FiveYears));
    char when[64];
    std::strftime(when, sizeof when, "%a, %d %b %Y %H:%M:%S +0000", std::gmtime(&date));
    const std::string sender = std::to_string(k * 7 % 5000);
    return "Return-Path: <user" + sender + "@domain" + std::to_string(k * 13 % 400) +
           ".example>\r\nReceived: from mx.domain.example by mail.bench.test; " + when + "\r\nFrom: Sender Number " +
           sender + " <user" + sender + "@domain" + std::to_string(k * 13 % 400) +
           ".example>\r\nTo: purlox@bench.test\r\nDate: " + when + "\r\nSubject: Your weekly report number " +
           std::to_string(k) + " is ready to read\r\nMessage-ID: <" + std::to_string(k) +
           ".report@bench.test>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nbody " +
           std::to_string(k) + "\r\n";
}

// The minimal client as a process of its own: the password on standard input.
int MinimalClient(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s --minimal-client PORT USER N\n", argv[0]);
        return 2;
    }
    std::string password;
    std::getline(std::cin, password);
    const auto port = ParseCount(argv[2]);
    const auto messages = ParseCount(argv[4]);
    if (!port || !messages || *port > 65535) {
        std::fprintf(stderr, "usage: %s --minimal-client PORT USER N\n", argv[0]);
        return 2;
    }
    TMinimalOverview client(static_cast<uint16_t>(*port), argv[3], password);
    client.Read(*messages);
    return 0;
}

// Best wall and processor time and largest peak of `Runs` runs; false when a run failed.
bool Measure(const char* name, const std::vector<std::string>& args, const std::string& input) {
    TProcessCost worst{1e9, 0, 1e9};
    for (size_t run = 0; run < Runs; ++run) {
        const std::optional<TProcessCost> cost = MeasureProcess(args, input);
        if (!cost) {
            return false;
        }
        worst.Seconds = std::min(worst.Seconds, cost->Seconds);
        worst.PeakKiB = std::max(worst.PeakKiB, cost->PeakKiB);
        worst.CpuSeconds = std::min(worst.CpuSeconds, cost->CpuSeconds);
    }
    std::printf("  %-22s %8.3f s  %8.3f s  %8.1f MiB\n", name, worst.Seconds, worst.CpuSeconds,
                static_cast<double>(worst.PeakKiB) / 1024);
    return true;
}

int Compare(const std::string& self, size_t n, const std::string& purlox) {
    TDovecotServer server;
    for (size_t k = 0; k < n; ++k) {
        server.Deliver(MessageText(k));
    }
    const std::string port = std::to_string(server.Port());
    const std::string password = server.Password() + "\n";
    const std::vector<std::string> minimal = {self, "--minimal-client", port, server.User(), std::to_string(n)};
    // Dovecot builds its cache of the headers on the first read; every measured run finds it built.
    if (!MeasureProcess(minimal, password)) {
        return 1;
    }
    std::printf(
        "%zu messages in a local Dovecot (of %zu runs: the best wall time, the least processor time, the "
        "largest peak resident memory):\n",
        n, Runs);
    std::printf("  %-22s %10s  %10s  %12s\n", "", "wall", "processor", "peak RSS");
    const std::vector<std::string> login = {"-q", "--password-stdin", "-u", server.User(), "127.0.0.1:" + port};
    std::vector<std::string> json = {purlox, "list", "--json"};
    json.insert(json.end(), login.begin(), login.end());
    std::vector<std::string> table = {purlox, "list"};
    table.insert(table.end(), login.begin(), login.end());
    const bool measured = Measure("purlox-cli list --json", json, password) &&
                          Measure("purlox-cli list", table, password) && Measure("minimal client", minimal, password);
    return measured ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--minimal-client") == 0) {
        return ReportingFailure([&] { return MinimalClient(argc, argv); });
    }
    const auto n =
        CountArgument(argc, argv, 1, 100000, 1000000, "[N [PURLOX_CLI]]   (N: 1 to 1000000 messages, default 100000)");
    if (!n) {
        return 2;
    }
    const std::string purlox = argc > 2 ? argv[2] : PURLOX_CLI_PATH;
    return ReportingFailure(
        [&] { return Compare(std::filesystem::read_symlink("/proc/self/exe").string(), *n, purlox); });
}
