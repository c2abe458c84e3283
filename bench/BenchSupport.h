#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/DelayProxy.h"
#include "tests/fixtures/DovecotServer.h"

// Small helpers shared by the benchmark programs: argument parsing, the clocks they read, the way to the local
// Dovecot they measure against. The event loop's probe, which needs Qt, is in bench/EventLoopProbe.h.

// A positive count from the command line; nullopt for anything else (signs, junk, overflow, zero).
inline std::optional<size_t> ParseCount(std::string_view text) {
    size_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0) {
        return std::nullopt;
    }
    return value;
}

// Argument `index` as a count of 1 to `most`, `fallback` when it is not given. Anything else prints
// "usage: <program> <usage>" and gives nullopt, on which the program ends with status 2.
inline std::optional<size_t> CountArgument(int argc, char** argv, int index, size_t fallback, size_t most,
                                           const char* usage) {
    if (argc <= index) {
        return fallback;
    }
    const std::optional<size_t> parsed = ParseCount(argv[index]);
    if (!parsed || *parsed > most) {
        std::fprintf(stderr, "usage: %s %s\n", argv[0], usage);
        return std::nullopt;
    }
    return parsed;
}

// The status `run` returns; an exception it lets out is printed and gives status 1.
template <typename TRun>
int ReportingFailure(TRun run) {
    try {
        return run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
}

inline double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// CPU time (user + system) of `who` (RUSAGE_SELF: the whole process, children such as Dovecot not included;
// RUSAGE_THREAD: the calling thread) in seconds.
inline double TimevalSeconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

inline double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return TimevalSeconds(usage.ru_utime) + TimevalSeconds(usage.ru_stime);
}

// Resident memory figures of this process from /proc (kB).
inline long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::stol(line.substr(std::strlen(field)));
        }
    }
    return -1;
}

// Runs argv with `input` on standard input and the output thrown away; the
// wall time, or nullopt when it did not end with status 0.
inline std::optional<double> TimeProcess(const std::vector<std::string>& args, const std::string& input) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    int in[2];
    if (::pipe(in) != 0) {
        return std::nullopt;
    }
    const int null = ::open("/dev/null", O_WRONLY);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::close(in[0]);
        ::close(in[1]);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(null);
    // The result is checked through the program's status.
    (void)::write(in[1], input.data(), input.size());
    ::close(in[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double seconds = Seconds(std::chrono::steady_clock::now() - start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "  %s ended with status %d\n", args[0].c_str(), status);
        return std::nullopt;
    }
    return seconds;
}

// What a program run as a process of its own took.
struct TProcessCost {
    double Seconds = 0;
    long PeakKiB = 0;
    // Its processor time (user and system): what a busy machine changes least.
    double CpuSeconds = 0;
};

// The peak resident memory of process `pid` so far (VmHWM), in KiB, once it
// runs the program called `name`; 0 before that and when it has ended.
inline long PeakKiBOf(pid_t pid, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    bool running = false;
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Name:")) {
            running = line.find(name) != std::string::npos;
        }
        if (running && line.starts_with("VmHWM:")) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

// Runs argv with `input` on standard input, output thrown away; its wall time
// and peak resident memory, or nullopt when it did not end with status 0. The
// peak is read from /proc while it runs (getrusage's would count this
// program's own memory, which the child shares until it starts the tool).
inline std::optional<TProcessCost> MeasureProcess(const std::vector<std::string>& args, const std::string& input) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    int in[2];
    if (::pipe(in) != 0) {
        return std::nullopt;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::close(in[0]);
        ::close(in[1]);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    (void)::write(in[1], input.data(), input.size());
    ::close(in[1]);
    int status = 0;
    TProcessCost run;
    // Bounded by the tool's own end; the bench runs no tool for ever.
    const std::string name = std::filesystem::path(args[0]).filename().string().substr(0, 15);
    rusage usage{};
    while (::wait4(pid, &status, WNOHANG, &usage) == 0) {
        run.PeakKiB = std::max(run.PeakKiB, PeakKiBOf(pid, name));
        ::usleep(2000);
    }
    run.Seconds = Seconds(std::chrono::steady_clock::now() - start);
    run.CpuSeconds = TimevalSeconds(usage.ru_utime) + TimevalSeconds(usage.ru_stime);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "  %s ended with status %d\n", args[0].c_str(), status);
        return std::nullopt;
    }
    return run;
}

// The way a benchmark reaches its local Dovecot: straight on loopback, or through a delay proxy adding `oneWayMs`
// each way (a distant server) when above 0. The proxy lives as long as the route.
class TBenchRoute {
public:
    TBenchRoute(const TDovecotServer& server, int oneWayMs) : ServerPort(server.Port()) {
        if (oneWayMs > 0) {
            Proxy = std::make_unique<TDelayProxy>(server.Port(), std::chrono::milliseconds(oneWayMs));
        }
    }
    // The port to connect to on 127.0.0.1.
    uint16_t Port() const { return Proxy ? Proxy->Port() : ServerPort; }

private:
    uint16_t ServerPort;
    std::unique_ptr<TDelayProxy> Proxy;
};
