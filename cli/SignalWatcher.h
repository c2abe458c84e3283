#pragma once

#include <signal.h>

#include <functional>
#include <thread>

// Takes SIGINT and SIGTERM off the normal delivery and hands each one to a
// handler on a thread of its own, where anything may be done (the handler of
// an ordinary signal could only set a flag). The signals are blocked for the
// thread that creates the watcher and for every thread it starts afterwards,
// so create it before any other thread. The destructor stops the thread, drops
// signals that came after it and restores the signal mask.
class TSignalWatcher {
public:
    // `count`: how many of the two signals have come so far, this one included.
    using THandler = std::function<void(int signal, int count)>;

    explicit TSignalWatcher(THandler handler);
    ~TSignalWatcher();
    TSignalWatcher(const TSignalWatcher&) = delete;
    TSignalWatcher& operator=(const TSignalWatcher&) = delete;

    // Ends the process as `signal` ends it by default, so that a shell sees
    // the program killed by it. Callable from the handler.
    [[noreturn]] static void EndBy(int signal);

private:
    void Run();

    THandler Handler;
    sigset_t Previous{};
    int SignalFd = -1;
    int StopFd = -1;
    std::thread Thread;
};
