// Keeping a copy before deleting: purlox-cli empty --archive (Maildir) next to
// mpop retrieving into a Maildir without keeping (--keep=off), on the same
// freshly filled local Dovecot for each run, on loopback and at 10 ms round
// trip through the delay proxy; then purlox-cli's peak resident memory with
// one large message against the same run with small ones. Each tool is a
// process of its own, timed from its start to its end; the mailbox must be
// empty and the Maildir must hold every message afterwards.
//
// fetchmail is not in the table: it delivers through SMTP or an MDA program
// started per message, never into a Maildir of its own, so it would not do the
// same work.
//
// Usage: bench_archive [SMALL_COUNT [LARGE_COUNT [HUGE_MB]]]   (defaults 10000, 200 and 200)

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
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

namespace {

constexpr const char* Mpop = "/usr/bin/mpop";

std::string Message(size_t index, size_t octets) {
    std::string text = "From: bench@example.org\nSubject: message " + std::to_string(index) + "\nMessage-ID: <b" +
                       std::to_string(index) + "@example.org>\n\n";
    const std::string line = std::string(76, static_cast<char>('a' + index % 26)) + "\n";
    while (text.size() < octets) {
        text += line;
    }
    return text;
}

size_t FilesIn(const std::filesystem::path& folder) {
    size_t n = 0;
    std::error_code error;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        ++n;
    }
    return n;
}

std::string MpopConfig(uint16_t port, const TDovecotServer& server, const std::string& maildir,
                       const std::string& uidls) {
    return "defaults\naccount bench\nhost 127.0.0.1\nport " + std::to_string(port) + "\ntls off\nauth user\nuser " +
           server.User() + "\npassword " + server.Password() + "\ndelivery maildir " + maildir +
           "\nkeep off\nuidls_file " + uidls + "\npipelining on\n";
}

// One tool on a fresh mailbox of `count` messages of `octets`; the run, or
// nullopt when it failed or left anything behind.
std::optional<TProcessCost> Measure(const std::string& tool, size_t count, size_t octets, bool delayed) {
    TDovecotServer server;
    for (size_t i = 0; i < count; ++i) {
        server.Deliver(Message(i, octets));
    }
    std::unique_ptr<TDelayProxy> proxy;
    uint16_t port = server.Port();
    if (delayed) {
        proxy = std::make_unique<TDelayProxy>(server.Port(), std::chrono::microseconds(5000));
        port = proxy->Port();
    }
    TTempDir dir("purlox-bench-archive");
    const std::string maildir = dir.File("Mail");
    std::optional<TProcessCost> run;
    if (tool == "purlox-cli") {
        run = MeasureProcess({PURLOX_CLI_PATH, "empty", "--yes", "-q", "--password-stdin", "-u", server.User(),
                              "--archive", maildir, "127.0.0.1:" + std::to_string(port)},
                             server.Password() + "\n");
    } else {
        for (const char* sub : {"", "/tmp", "/new", "/cur"}) {
            std::filesystem::create_directories(maildir + sub);
        }
        const std::string config = dir.File("mpoprc");
        std::ofstream(config) << MpopConfig(port, server, maildir, dir.File("uidls"));
        std::filesystem::permissions(config, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        run = MeasureProcess({Mpop, "-q", "-C", config, "bench"}, "");
    }
    if (!run) {
        return std::nullopt;
    }
    if (!server.WaitForMessageCount(0, 60000) || FilesIn(maildir + "/new") + FilesIn(maildir + "/cur") != count) {
        std::fprintf(stderr, "  %s: %zu left on the server, %zu saved\n", tool.c_str(), server.MessageCount(),
                     FilesIn(maildir + "/new"));
        return std::nullopt;
    }
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    return ReportingFailure([&] {
        const auto small = CountArgument(argc, argv, 1, 10000, 1000000, "[SMALL_COUNT [LARGE_COUNT [HUGE_MB]]]");
        const auto large = CountArgument(argc, argv, 2, 200, 100000, "[SMALL_COUNT [LARGE_COUNT [HUGE_MB]]]");
        const auto huge = CountArgument(argc, argv, 3, 200, 4096, "[SMALL_COUNT [LARGE_COUNT [HUGE_MB]]]");
        if (!small || !large || !huge) {
            return 2;
        }
        struct TCase {
            size_t Count;
            size_t Octets;
        };
        const TCase cases[] = {{*small, 4 * 1024}, {*large, 1024 * 1024}};
        std::printf("%-10s %-22s %-10s %10s %12s %12s\n", "link", "mailbox", "tool", "seconds", "msg/s", "peak RSS");
        for (const bool delayed : {false, true}) {
            for (const TCase& c : cases) {
                for (const std::string tool : {"purlox-cli", "mpop"}) {
                    const std::optional<TProcessCost> run = Measure(tool, c.Count, c.Octets, delayed);
                    const std::string mailbox =
                        std::to_string(c.Count) + " x " + std::to_string(c.Octets / 1024) + " KiB";
                    if (!run) {
                        std::printf("%-10s %-22s %-10s %10s\n", delayed ? "10 ms" : "loopback", mailbox.c_str(),
                                    tool.c_str(), "failed");
                        continue;
                    }
                    std::printf("%-10s %-22s %-10s %10.2f %12.0f %9ld MiB\n", delayed ? "10 ms" : "loopback",
                                mailbox.c_str(), tool.c_str(), run->Seconds,
                                static_cast<double>(c.Count) / run->Seconds, run->PeakKiB / 1024);
                    std::fflush(stdout);
                }
            }
        }
        // Memory flat in message size: one huge message against the small ones above.
        const std::optional<TProcessCost> hugeRun = Measure("purlox-cli", 1, *huge * 1024 * 1024, false);
        const std::optional<TProcessCost> smallRun = Measure("purlox-cli", 100, 4 * 1024, false);
        if (hugeRun && smallRun) {
            std::printf("purlox-cli peak RSS: one %zu MiB message %ld MiB, 100 x 4 KiB %ld MiB (difference %ld MiB)\n",
                        *huge, hugeRun->PeakKiB / 1024, smallRun->PeakKiB / 1024,
                        (hugeRun->PeakKiB - smallRun->PeakKiB) / 1024);
        } else {
            std::printf("purlox-cli peak RSS: failed\n");
        }
        return 0;
    });
}
