// purlox-cli run over many accounts: `run --all --jobs 1` beside `run --all --jobs J`, in one run, against one local
// Dovecot holding every account's mailbox, behind the delay proxy (10 ms round trip by default). Each run is a
// process of its own, timed from its start to its end, with its peak resident memory (the kernel's count for the
// child, so the whole run: every session, every thread). Every mailbox is filled again before each run and must be
// empty after it.
//
// Usage: bench_run_accounts [ACCOUNTS [MESSAGES [JOBS [ONE_WAY_MS]]]]    (defaults 200, 100, 16 and 5; 0 ms: no proxy)

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "accounts/AccountStore.h"
#include "bench/BenchSupport.h"
#include "bench/DelayProxy.h"
#include "tests/fixtures/DovecotServer.h"
#include "tests/fixtures/TempDir.h"

#ifndef PURLOX_CLI_PATH
#error "PURLOX_CLI_PATH must name the built purlox-cli"
#endif

namespace {

// The processor time of the whole machine so far, busy and in all, from /proc/stat (in clock ticks).
struct TMachineTicks {
    long long Busy = 0;
    long long Total = 0;
};

TMachineTicks MachineTicks() {
    std::ifstream file("/proc/stat");
    std::string cpu;
    file >> cpu;
    TMachineTicks ticks;
    // user nice system idle iowait irq softirq steal
    for (int field = 0; field < 8; ++field) {
        long long value = 0;
        file >> value;
        ticks.Total += value;
        if (field != 3 && field != 4) {
            ticks.Busy += value;
        }
    }
    return ticks;
}

struct TRunFigures {
    double Seconds = 0;
    // How busy the machine's processors were during the run, everything on it counted (Dovecot, other work).
    double MachineBusy = 0;
    // purlox-cli's own processor time (user and system, every thread), Dovecot's not counted.
    double CpuSeconds = 0;
    long PeakKb = 0;
    int Status = -1;
};

// Runs purlox-cli with `args`, its output thrown away; its wall time, peak resident memory and status.
TRunFigures RunCli(const std::vector<std::string>& args) {
    std::vector<std::string> copy = {PURLOX_CLI_PATH};
    copy.insert(copy.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : copy) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    TRunFigures figures;
    const TMachineTicks before = MachineTicks();
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    figures.Seconds = Seconds(std::chrono::steady_clock::now() - start);
    const TMachineTicks after = MachineTicks();
    figures.MachineBusy = after.Total > before.Total ? static_cast<double>(after.Busy - before.Busy) /
                                                           static_cast<double>(after.Total - before.Total)
                                                     : 0;
    figures.PeakKb = usage.ru_maxrss;
    const auto toSeconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    figures.CpuSeconds = toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
    figures.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return figures;
}

// The first figure of /proc/loadavg: how busy the machine was (the runs share it).
std::string LoadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string first;
    file >> first;
    return first;
}

}  // namespace

int main(int argc, char** argv) {
    const char* usage = "[ACCOUNTS [MESSAGES [JOBS [ONE_WAY_MS]]]]";
    const auto accounts = CountArgument(argc, argv, 1, 200, 2000, usage);
    const auto messages = accounts ? CountArgument(argc, argv, 2, 100, 100000, usage) : std::nullopt;
    const auto jobs = messages ? CountArgument(argc, argv, 3, 16, 64, usage) : std::nullopt;
    // 0 for loopback straight, without the proxy: what the machine and Dovecot alone allow.
    const bool straight = argc > 4 && std::string(argv[4]) == "0";
    const auto oneWay = !jobs ? std::nullopt : straight ? std::optional<size_t>(0) : CountArgument(argc, argv, 4, 5, 1000, usage);
    if (!oneWay) {
        return 2;
    }
    return ReportingFailure([&] {
        // The accounts, their passwords (encrypted in the file: no keyring here), locks and history in folders of
        // this run alone.
        TTempDir home("purlox-bench-accounts");
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
            ::setenv(name, home.File(name).c_str(), 1);
        }
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home.File("no-bus")).c_str(), 1);

        TDovecotServer server;
        const std::vector<std::string> users = server.AddUsers(*accounts);
        TBenchRoute route(server, static_cast<int>(*oneWay));
        for (size_t i = 0; i < users.size(); ++i) {
            TAccount account;
            account.Name = "a" + std::to_string(i);
            account.Server = "127.0.0.1:" + std::to_string(route.Port());
            account.User = users[i];
            account.Rule = TAccountRule::EveryMessage();
            TAccountStore::Save(account);
            TAccountStore::StorePassword(account, server.Password());
        }
        std::printf("%zu accounts of %zu messages, %zu ms round trip (delay proxy), one local Dovecot; load average "
                    "at the start %s\n",
                    *accounts, *messages, 2 * *oneWay, LoadAverage().c_str());
        std::printf("%-12s %10s %12s %10s %14s %14s %8s\n", "run --all", "seconds", "accounts/s", "CPU (s)",
                    "machine busy", "peak RSS (MB)", "status");
        std::vector<TRunFigures> figures;
        for (size_t jobCount : {size_t{1}, *jobs}) {
            for (const std::string& user : users) {
                server.FillMailboxOf(user, *messages);
            }
            const TRunFigures run = RunCli({"run", "--all", "--jobs", std::to_string(jobCount)});
            size_t left = 0;
            for (const std::string& user : users) {
                left += server.MessageCountOf(user);
            }
            std::printf("%-12s %10.2f %12.1f %10.2f %13.0f%% %14.1f %8d%s\n",
                        ("--jobs " + std::to_string(jobCount)).c_str(), run.Seconds,
                        static_cast<double>(*accounts) / run.Seconds, run.CpuSeconds, 100 * run.MachineBusy,
                        run.PeakKb / 1024.0, run.Status,
                        left == 0 ? "" : ("  (" + std::to_string(left) + " messages left!)").c_str());
            figures.push_back(run);
        }
        std::printf("--jobs %zu is %.1fx as fast as --jobs 1 (goal: 12x); peak RSS %.1f MB (goal: under 64 MB)\n",
                    *jobs, figures[0].Seconds / figures[1].Seconds, figures[1].PeakKb / 1024.0);
        return figures[0].Status == 0 && figures[1].Status == 0 ? 0 : 1;
    });
}
