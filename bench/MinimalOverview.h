/*
 * Times a bare POP3 session on loopback. The constructor connects and logs in with USER and PASS.
 * Read then sends every listing command at once, counts replies until all have arrived, and quits.
 * Expect and ReceiveAndCount share Buffer, which keeps a partial line between reads.
 */
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// A plain-socket POP3 client with nothing but the exchange: log in, then UIDL, LIST and every "TOP i 0" written
// as fast as the socket takes them while the replies are read and counted, then QUIT. Timed as the session is,
// from the connect to the reply to QUIT.
class TMinimalOverview {
public:
    TMinimalOverview(uint16_t port, const std::string& user, const std::string& password) {
        Fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        ::setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (Fd < 0 || ::connect(Fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("minimal client: cannot connect");
        }
        // A refused greeting or login throws from Expect, just as a failed connect does.
        Expect("+OK");
        Send("USER " + user + "\r\n");
        Expect("+OK");
        Send("PASS " + password + "\r\n");
        Expect("+OK");
    }
    ~TMinimalOverview() { ::close(Fd); }

    void Read(size_t messages) {
        std::string commands = "UIDL\r\nLIST\r\n";
        for (size_t i = 1; i <= messages; ++i) {
            commands += "TOP " + std::to_string(i) + " 0\r\n";
        }
        ::fcntl(Fd, F_SETFL, ::fcntl(Fd, F_GETFL) | O_NONBLOCK);
        size_t sent = 0;
        size_t replies = 0;
        // One reply each for UIDL and LIST, plus one per TOP: with messages = 3 the loop waits for
        // 5.
        while (replies < messages + 2) {
            pollfd p{Fd, static_cast<short>(POLLIN | (sent < commands.size() ? POLLOUT : 0)), 0};
            // A minute with neither direction ready, or a poll error, throws.
            if (::poll(&p, 1, 60000) <= 0) {
                throw std::runtime_error("minimal client: the server went silent");
            }
            if ((p.revents & POLLOUT) != 0) {
                const ssize_t n = ::send(Fd, commands.data() + sent, commands.size() - sent, MSG_NOSIGNAL);
                // A short or failed send leaves the rest for the next time the socket is writable.
                sent += n > 0 ? static_cast<size_t>(n) : 0;
            }
            if ((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                replies += ReceiveAndCount();
            }
        }
        ::fcntl(Fd, F_SETFL, ::fcntl(Fd, F_GETFL) & ~O_NONBLOCK);
        // The socket is blocking again here, as Send and Expect assume one call moves the whole
        // text or waits for a line.
        Send("QUIT\r\n");
        Expect("+OK");
    }

private:
    void Send(const std::string& text) {
        if (::send(Fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) {
            throw std::runtime_error("minimal client: cannot send");
        }
    }

    // Blocking, before the exchange: one reply line that must start with `start`.
    void Expect(const std::string& start) {
        for (;;) {
            // Lines after the first stay in Buffer for the next call.
            const size_t end = Buffer.find("\r\n");
            if (end != std::string::npos) {
                const bool ok = Buffer.compare(0, start.size(), start) == 0;
                Buffer.erase(0, end + 2);
                if (!ok) {
                    throw std::runtime_error("minimal client: refused");
                }
                return;
            }
            char chunk[4096];
            const ssize_t n = ::recv(Fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                throw std::runtime_error("minimal client: connection closed");
            }
            Buffer.append(chunk, static_cast<size_t>(n));
        }
    }

    // What can be read now; the number of whole replies it completed.
    size_t ReceiveAndCount() {
        char chunk[65536];
        const ssize_t n = ::recv(Fd, chunk, sizeof chunk, 0);
        // EAGAIN means poll woke with nothing to read yet; zero bytes means the server closed.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            throw std::runtime_error("minimal client: connection closed");
        }
        if (n < 0) {
            return 0;
        }
        Buffer.append(chunk, static_cast<size_t>(n));
        size_t completed = 0;
        size_t at = 0;
        // Only whole lines are examined; the tail after the last CRLF stays in Buffer for the next
        // read.
        for (size_t end; (end = Buffer.find("\r\n", at)) != std::string::npos; at = end + 2) {
            const std::string_view line(Buffer.data() + at, end - at);
            if (!InReply) {
                // Outside a reply, +OK opens a multi-line reply that ends with a lone dot. Any
                // other line, such as -ERR, counts as a whole reply by itself.
                InReply = line.starts_with("+OK");
                completed += InReply ? 0 : 1;
            } else if (line == ".") {
                InReply = false;
                ++completed;
            }
        }
        Buffer.erase(0, at);
        return completed;
    }

    int Fd = -1;
    std::string Buffer;
    // Carried across reads, since one reply may span many recv calls.
    bool InReply = false;
};
