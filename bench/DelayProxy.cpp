/*
 * Relays each accepted loopback connection to a target port, holding every piece of data back by a
 * fixed delay. The acceptor thread takes a client, opens a matching connection to the target and
 * wraps both in a link. The link runs two directions. In each, a reader thread queues pieces
 * stamped with their due time and a writer thread sends them once due. One shared stop flag,
 * polled every PollMilliseconds, ends all threads when the proxy is destroyed.
 */
#include "bench/DelayProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <stdexcept>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// How often a blocked thread looks at the stop flag.
constexpr int PollMilliseconds = 50;

// Turns off Nagle's algorithm so a small piece leaves when the writer sends it, instead of waiting
// to merge with later data and adding to the intended delay.
void SetNoDelay(int fd) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}

// Waits until `fd` is readable or the stop flag is set; false when stopping.
bool WaitReadable(int fd, const std::atomic<bool>& stopping) {
    // poll returns every PollMilliseconds even without data, so a set stop flag is seen within
    // about 50 ms; EINTR just polls again.
    while (!stopping) {
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, PollMilliseconds);
        if (r > 0) {
            return true;
        }
        if (r < 0 && errno != EINTR) {
            return false;
        }
    }
    return false;
}

bool SendAll(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; a return of 0 or any
        // error but EINTR gives false.
        const ssize_t n = send(fd, bytes, count, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

// The connected descriptor with Nagle off, or -1 with nothing left open when the socket or the
// connect fails.
int ConnectToTarget(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    SetNoDelay(fd);
    return fd;
}

}  // namespace

// One direction of one connection: a reader that stamps each piece with the time it may go on, and a writer that
// sends it then. The end of the source's data is passed on as a shutdown of the destination's sending side.
class TDelayProxy::TDirection {
public:
    TDirection(int from, int to, std::chrono::microseconds delay, const std::atomic<bool>& stopping)
        : From(from), To(to), Delay(delay), Stopping(stopping) {
        // The threads start only here, after every other member is built, because Reader and
        // Writer are declared last.
        Reader = std::thread([this] { ReadLoop(); });
        Writer = std::thread([this] { WriteLoop(); });
    }
    TDirection(const TDirection&) = delete;
    TDirection& operator=(const TDirection&) = delete;
    ~TDirection() { Stop(); }

    // Ends both threads; safe to call twice.
    void Stop() {
        if (!Reader.joinable()) {
            return;
        }
        {
            std::lock_guard lock(Mutex);
            // Ended only stops the writer. The reader returns when its source ends or the shared
            // stop flag is set, so the join below waits for one of those.
            Ended = true;
        }
        Ready.notify_all();
        Reader.join();
        Writer.join();
    }

private:
    struct TPiece {
        Clock::time_point Due;
        std::string Bytes;  // empty: the source has no more data
    };

    void ReadLoop() {
        std::string buffer(65536, '\0');
        for (;;) {
            if (!WaitReadable(From, Stopping)) {
                // An empty piece marks the end. It is queued behind the data, so the writer sends
                // everything first and then shuts the destination down.
                Push(std::string());
                return;
            }
            const ssize_t n = recv(From, buffer.data(), buffer.size(), 0);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                Push(std::string());
                return;
            }
            Push(buffer.substr(0, static_cast<size_t>(n)));
        }
    }

    void Push(std::string bytes) {
        {
            std::lock_guard lock(Mutex);
            // Stamped at read time: with a 5 ms delay, bytes read at t = 0 leave no earlier than t
            // = 5 ms. The steady clock never goes back, so due times rise along the queue and byte
            // order is kept.
            Queue.push_back(TPiece{Clock::now() + Delay, std::move(bytes)});
        }
        Ready.notify_all();
    }

    void WriteLoop() {
        std::unique_lock lock(Mutex);
        for (;;) {
            // Wakes on a new piece, on Ended, or after PollMilliseconds at most, so the stop flag
            // is checked at least that often.
            Ready.wait_for(lock, std::chrono::milliseconds(PollMilliseconds),
                           [this] { return Ended || !Queue.empty(); });
            if (Ended || Stopping) {
                return;
            }
            if (Queue.empty()) {
                continue;
            }
            if (Clock::now() < Queue.front().Due) {
                // Only Ended cuts this wait short. Newer pieces are due later than the front, so
                // waking for them would gain nothing.
                Ready.wait_until(lock, Queue.front().Due, [this] { return Ended.load(); });
                continue;
            }
            TPiece piece = std::move(Queue.front());
            Queue.pop_front();
            // The lock is released during the send so the reader can keep queuing while send
            // blocks on a slow destination.
            lock.unlock();
            // An empty piece is never sent but makes sent false. So the end of the source and a
            // failed send both shut down To's sending side and end the writer.
            const bool sent = !piece.Bytes.empty() && SendAll(To, piece.Bytes.data(), piece.Bytes.size());
            lock.lock();
            if (!sent) {
                shutdown(To, SHUT_WR);
                return;
            }
        }
    }

    int From;
    int To;
    std::chrono::microseconds Delay;
    const std::atomic<bool>& Stopping;
    std::mutex Mutex;
    std::condition_variable Ready;
    std::deque<TPiece> Queue;
    std::atomic<bool> Ended{false};
    std::thread Reader;
    std::thread Writer;
};

// One client's connection: both sockets and both directions. The directions stop first, then the sockets close.
class TDelayProxy::TLink {
public:
    TLink(int client, int server, std::chrono::microseconds delay, const std::atomic<bool>& stopping)
        : Client(client), Server(server), Up(client, server, delay, stopping), Down(server, client, delay, stopping) {}
    TLink(const TLink&) = delete;
    TLink& operator=(const TLink&) = delete;
    ~TLink() {
        // Both directions stop before the sockets close, so no thread reads or sends on a closed
        // descriptor.
        Up.Stop();
        Down.Stop();
        close(Client);
        close(Server);
    }

private:
    int Client;
    int Server;
    TDirection Up;
    TDirection Down;
};

TDelayProxy::TDelayProxy(uint16_t targetPort, std::chrono::microseconds oneWayDelay)
    : TargetPort(targetPort), OneWayDelay(oneWayDelay) {
    ListenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port stays 0, so bind picks a free one, which getsockname then reads back for
    // ListenPort.
    socklen_t length = sizeof(address);
    if (ListenFd < 0 || bind(ListenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(ListenFd, 16) != 0 || getsockname(ListenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (ListenFd >= 0) {
            close(ListenFd);
        }
        throw std::runtime_error("the delay proxy cannot listen on 127.0.0.1");
    }
    ListenPort = ntohs(address.sin_port);
    Acceptor = std::thread([this] { AcceptLoop(); });
}

TDelayProxy::~TDelayProxy() {
    // The flag is set first so the acceptor and every reader leave their polls. The acceptor is
    // joined before Links is cleared, so no Relay can add a link during the clear.
    Stopping = true;
    Acceptor.join();
    Links.clear();
    close(ListenFd);
}

void TDelayProxy::AcceptLoop() {
    while (WaitReadable(ListenFd, Stopping)) {
        const int client = accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            Relay(client);
        }
    }
}

void TDelayProxy::Relay(int client) {
    // Runs on the acceptor thread, so this connect finishes before the next client is accepted; a
    // client is closed at once when the target cannot be reached.
    const int server = ConnectToTarget(TargetPort);
    if (server < 0) {
        close(client);
        return;
    }
    SetNoDelay(client);
    std::lock_guard lock(LinksMutex);
    Links.push_back(std::make_unique<TLink>(client, server, OneWayDelay, Stopping));
}
