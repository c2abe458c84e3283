// Empties a local Dovecot mailbox of N messages through TIdPOP3 the way the Empty Mailbox command does: Connect,
// CountMessages, DeleteMessage 1..N with each reply waited for, Disconnect. Prints the rate and the client's CPU time
// per message (Dovecot's own CPU time is not included: it runs in other processes).
//
// Usage: bench_empty_mailbox [N]   (default 10000)

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>

#include "bench/BenchSupport.h"
#include "net/IdPOP3.h"
#include "tests/fixtures/DovecotServer.h"

namespace {

using TClock = std::chrono::steady_clock;

void Configure(TIdPOP3& pop, const TDovecotServer& server) {
    pop.Host = "127.0.0.1";
    pop.Port = server.Port();
    pop.UserId = server.User();
    pop.Password = server.Password();
}

int Run(size_t n) {
    TDovecotServer server;
    auto fillStart = TClock::now();
    server.FillMailbox(n);
    std::printf("mailbox filled with %zu messages in %.3f s\n", n, Seconds(TClock::now() - fillStart));

    TIdPOP3 pop;
    Configure(pop, server);
    const double cpuStart = CpuSeconds(RUSAGE_SELF);
    const auto start = TClock::now();
    pop.Connect();
    const int count = pop.CountMessages();
    const auto loopStart = TClock::now();
    // A 64-bit counter: the count may be INT32_MAX, and ++k must not overflow then.
    for (int64_t k = 1; k <= count; ++k) {
        pop.DeleteMessage(static_cast<int32_t>(k));
    }
    const auto loopEnd = TClock::now();
    pop.Disconnect();
    const auto end = TClock::now();
    const double cpu = CpuSeconds(RUSAGE_SELF) - cpuStart;

    if (count != static_cast<int>(n)) {
        std::fprintf(stderr, "STAT reported %d messages, expected %zu\n", count, n);
        return 1;
    }
    // Dovecot removes the files while handling "Quit", after the client has gone.
    const auto expungeStart = TClock::now();
    const bool emptied = server.WaitForMessageCount(0, 120000);
    const double expunge = Seconds(TClock::now() - expungeStart);
    TIdPOP3 check;
    Configure(check, server);
    check.Connect();
    const int left = check.CountMessages();
    check.Disconnect();
    if (!emptied || left != 0) {
        std::fprintf(stderr, "mailbox not empty afterwards: %zu files, STAT %d\n", server.MessageCount(), left);
        return 1;
    }

    const double total = Seconds(end - start);
    const double loop = Seconds(loopEnd - loopStart);
    std::printf("messages:                         %zu\n", n);
    std::printf("session (Connect..Disconnect):    %.3f s\n", total);
    std::printf("DELE loop:                        %.3f s\n", loop);
    std::printf("rate (whole session):             %.0f messages/s\n", n / total);
    std::printf("time per DELE round trip:         %.1f us\n", loop / n * 1e6);
    std::printf("client CPU (user+sys) total:      %.3f s\n", cpu);
    std::printf("client CPU per message:           %.2f us\n", cpu / n * 1e6);
    std::printf("server removal after Quit:        %.3f s (mailbox verified empty)\n", expunge);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const auto n = CountArgument(argc, argv, 1, 10000, 10000000, "[N]   (N: 1 to 10000000 messages, default 10000)");
    if (!n) {
        return 2;
    }
    return ReportingFailure([&] { return Run(*n); });
}
