/*
 * Serves given bytes to one loopback TCP client at a time from a worker thread, which shares
 * Pending, Done and Stopping with callers under Mutex and the Changed condition variable. Serve
 * puts bytes in Pending. Run takes them and calls ServeOne, which accepts a client, sends the
 * bytes while reading the client's writes, and returns the outcome that Run stores in Done for
 * ClientBytes to take. Each ClientBytes call follows its Serve, and the destructor stops and joins
 * the thread before closing the listener.
 */
#include "fuzz/LoopbackFeeder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace {

constexpr int WaitMs = 3000;

// Waits for `events` on `fd` for at most WaitMs.
bool WaitFor(int fd, short events) {
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, WaitMs) > 0;
}

}  // namespace

TLoopbackFeeder::TLoopbackFeeder() {
    Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays zero, so bind lets the system pick a free one, which getsockname then
    // reports.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (Listener < 0 || ::bind(Listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(Listener, 4) != 0 || ::getsockname(Listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::abort();
    }
    ListenPort = ntohs(address.sin_port);
    Thread = std::thread([this] { Run(); });
}

TLoopbackFeeder::~TLoopbackFeeder() {
    {
        std::lock_guard lock(Mutex);
        Stopping = true;
    }
    Changed.notify_all();
    // Joined before the close, so ServeOne never polls a closed listener; this can take as long as
    // the current session's bounded waits.
    Thread.join();
    ::close(Listener);
}

void TLoopbackFeeder::Serve(std::string bytes) {
    {
        std::lock_guard lock(Mutex);
        Pending = std::move(bytes);
        // Clears a result left from an earlier connection, so ClientBytes waits for this one.
        Done.reset();
    }
    Changed.notify_all();
}

std::optional<std::string> TLoopbackFeeder::ClientBytes() {
    std::unique_lock lock(Mutex);
    // 7000 ms in all: the 3000 ms accept wait, one full 3000 ms poll, and a second to spare.
    if (!Changed.wait_for(lock, std::chrono::milliseconds(2 * WaitMs + 1000), [this] { return Done.has_value(); })) {
        return std::nullopt;
    }
    // Done has two levels: the outer one says the session ended, and the inner one is empty when
    // no client came or it did not close.
    std::optional<std::string> result = std::move(*Done);
    Done.reset();
    return result;
}

void TLoopbackFeeder::Run() {
    for (;;) {
        std::string bytes;
        {
            std::unique_lock lock(Mutex);
            Changed.wait(lock, [this] { return Stopping || Pending.has_value(); });
            // Stopping is checked before Pending, so pending bytes never hold up the destructor.
            if (Stopping) {
                return;
            }
            bytes = std::move(*Pending);
            Pending.reset();
        }
        std::optional<std::string> received = ServeOne(bytes);
        {
            std::lock_guard lock(Mutex);
            Done = std::move(received);
        }
        Changed.notify_all();
    }
}

std::optional<std::string> TLoopbackFeeder::ServeOne(const std::string& bytes) {
    if (!WaitFor(Listener, POLLIN)) {
        return std::nullopt;
    }
    const int fd = ::accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string received;
    char chunk[4096];
    size_t sent = 0;
    bool clientClosed = false;
    if (bytes.empty()) {
        ::shutdown(fd, SHUT_WR);
    }
    // Sends and receives side by side, so that neither side's buffer can fill
    // up and stall the other; bounded by the waits.
    while (!clientClosed) {
        const bool sending = sent < bytes.size();
        pollfd p{fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, WaitMs) <= 0) {
            break;
        }
        if (sending && (p.revents & POLLOUT) != 0) {
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) {
                // Any send error ends sending as if every byte had gone, and the write side is
                // shut below.
                sent = bytes.size();
            } else {
                sent += static_cast<size_t>(n);
            }
            if (sent == bytes.size()) {
                ::shutdown(fd, SHUT_WR);
            }
        }
        if ((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t n = ::recv(fd, chunk, sizeof(chunk), MSG_DONTWAIT);
            // A zero read is the client's close, and a hard error ends the session the same way;
            // EAGAIN and EINTR just poll again.
            if (n > 0) {
                received.append(chunk, static_cast<size_t>(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                clientClosed = true;
            }
        }
    }
    ::close(fd);
    // A poll timeout leaves clientClosed false, so whatever arrived is dropped.
    if (!clientClosed) {
        return std::nullopt;
    }
    return received;
}
