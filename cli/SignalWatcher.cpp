/*
 * Turns SIGINT and SIGTERM into calls on an ordinary thread. The constructor blocks both signals
 * in the calling thread, which threads started later inherit. It then opens a signalfd for them
 * and an eventfd for shutdown, and starts Run. Run polls both descriptors and passes each signal,
 * with a running count, to the handler. The destructor wakes Run through the eventfd, joins it,
 * reads away pending signals and restores the earlier mask.
 */
#include "cli/SignalWatcher.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "platform/core/Translation.h"

namespace {

sigset_t Watched() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

TSignalWatcher::TSignalWatcher(THandler handler) : Handler(std::move(handler)) {
    const sigset_t set = Watched();
    // The earlier mask is kept in Previous for the destructor and the failure path below.
    pthread_sigmask(SIG_BLOCK, &set, &Previous);
    SignalFd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    StopFd = ::eventfd(0, EFD_CLOEXEC);
    // On failure, whichever descriptor did open is closed and the mask is restored before
    // throwing.
    if (SignalFd < 0 || StopFd < 0) {
        const std::string reason = std::strerror(errno);
        if (SignalFd >= 0) {
            ::close(SignalFd);
        }
        if (StopFd >= 0) {
            ::close(StopFd);
        }
        pthread_sigmask(SIG_SETMASK, &Previous, nullptr);
        throw std::runtime_error(TrFormat("Cannot watch for Ctrl+C: {0}.", reason));
    }
    Thread = std::thread([this] { Run(); });
}

TSignalWatcher::~TSignalWatcher() {
    const uint64_t one = 1;
    // The result is deliberately ignored: an eventfd write fails only on overflow.
    (void)::write(StopFd, &one, sizeof one);
    Thread.join();
    signalfd_siginfo info{};
    // Signals that arrived after the thread stopped are read away, so they are not delivered once
    // the mask is restored below.
    while (::read(SignalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    }
    ::close(SignalFd);
    ::close(StopFd);
    pthread_sigmask(SIG_SETMASK, &Previous, nullptr);
}

void TSignalWatcher::Run() {
    int count = 0;
    for (;;) {
        pollfd fds[2] = {{SignalFd, POLLIN, 0}, {StopFd, POLLIN, 0}};
        // EINTR is retried. Any other poll failure ends the watching without a word.
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // A stop request wins even when a signal is also ready.
        if (fds[1].revents != 0) {
            return;
        }
        signalfd_siginfo info{};
        if (::read(SignalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) {
            continue;
        }
        try {
            // The count starts at 1 for the first signal, so a second signal reaches the handler
            // as 2.
            Handler(static_cast<int>(info.ssi_signo), ++count);
        } catch (...) {
            // The handler's failure must not end the watching.
        }
    }
}

// This restores the default action and unblocks the signal, so raise ends the process with the
// signal's own status. _exit(128 + signal) only covers the case where raise returns, giving 130
// for SIGINT.
void TSignalWatcher::EndBy(int signal) {
    ::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}
