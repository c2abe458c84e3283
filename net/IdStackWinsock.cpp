/*
 * Implements the stack on POSIX sockets. Each wrapper makes the system call; on failure it maps
 * errno, or a getaddrinfo result, to the Windows Sockets code, stores it in a thread-local slot
 * and returns -1. LastSocketError must therefore be read on the same thread, before another
 * failure overwrites the slot. Waits are built on poll and resumed after EINTR with the time still
 * left. WSConnect sets the socket non-blocking, waits for it to become writable through the
 * virtual WaitForSockets and ConnectWaitEndedCode, then restores the old flags, so a subclass's
 * cancellation also reaches connects.
 */
#include "net/IdStackWinsock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "net/IdException.h"
#include "net/IdGlobal.h"
#include "platform/core/SysUtils.h"

namespace {

// Per thread, so a failure on one thread never changes the code another thread reads; only Fail
// writes it.
thread_local int LastError = 0;

struct TIdErrnoMapping {
    int SystemError;
    int SocketError;
};

// Several system numbers share one code: EACCES and EPERM both give 10013, ENOBUFS and ENOMEM
// 10055, ESHUTDOWN and EPIPE 10058. The first match wins.
constexpr TIdErrnoMapping ErrnoMappings[] = {
    {EINTR, 10004},        {EBADF, 10009},           {EACCES, 10013},          {EPERM, 10013},
    {EFAULT, 10014},       {EINVAL, 10022},          {EMFILE, 10024},          {ENFILE, 10024},
    {EWOULDBLOCK, 10035},  {EAGAIN, 10035},          {EINPROGRESS, 10036},     {EALREADY, 10037},
    {ENOTSOCK, 10038},     {EDESTADDRREQ, 10039},    {EMSGSIZE, 10040},        {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},  {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},
    {EPFNOSUPPORT, 10046}, {EAFNOSUPPORT, 10047},    {EADDRINUSE, 10048},      {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},     {ENETUNREACH, 10051},     {ENETRESET, 10052},       {ECONNABORTED, 10053},
    {ECONNRESET, 10054},   {ENOBUFS, 10055},         {ENOMEM, 10055},          {EISCONN, 10056},
    {ENOTCONN, 10057},     {ESHUTDOWN, 10058},       {EPIPE, 10058},           {ETOOMANYREFS, 10059},
    {ETIMEDOUT, 10060},    {ECONNREFUSED, 10061},    {ELOOP, 10062},           {ENAMETOOLONG, 10063},
    {EHOSTDOWN, 10064},    {EHOSTUNREACH, 10065},    {ENOTEMPTY, 10066},
};

using Clock = std::chrono::steady_clock;

// The milliseconds left until `deadline` for poll: -1 without a deadline,
// rounded up so that a wait never ends before the deadline.
int PollTimeout(bool bounded, Clock::time_point deadline) {
    return bounded ? MillisecondsUntil(deadline) : -1;
}

// poll, resumed after an interruption with the time that is left.
int PollResumingAfterSignals(pollfd* fds, nfds_t count, int timeout) {
    // A negative timeout means no limit. The deadline is fixed once, so a retry after EINTR waits
    // only for the remainder: 1000 ms with a signal at 300 ms resumes with about 700.
    const bool bounded = timeout >= 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(bounded ? timeout : 0);
    for (;;) {
        const int rc = ::poll(fds, count, PollTimeout(bounded, deadline));
        // Anything but an EINTR failure ends the loop: a count, 0 on time-out, or -1 with errno
        // still set for the caller's FailWithErrno.
        if (rc >= 0 || errno != EINTR) {
            return rc;
        }
    }
}

// TextToAddress can raise before any system call is made. An empty ip leaves sin_addr zeroed, the
// wildcard address for bind. The family is stored as given, but the structure is always
// sockaddr_in.
sockaddr_in MakeSocketAddress(TIdStack& stack, int family, const std::string& ip, int port) {
    sockaddr_in address{};
    address.sin_family = static_cast<sa_family_t>(family);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (!ip.empty()) {
        const TIdInAddr bytes = stack.TextToAddress(ip);
        std::memcpy(&address.sin_addr, bytes.data(), bytes.size());
    }
    return address;
}

// Ends a connect that may still be in progress (its wait timed out or failed),
// so that the socket does not go on trying behind the caller's back: a later
// blocking send would wait for it.
void AbandonConnect(int socket) {
    // The result is ignored, because the caller already has the failure code it will report.
    sockaddr unspecified{};
    unspecified.sa_family = AF_UNSPEC;
    ::connect(socket, &unspecified, sizeof(unspecified));
}

}  // namespace

// Scans in table order and the first match wins; an unlisted number such as 5 comes back as 20005.
int TIdStackWinsock::SocketErrorFromErrno(int systemError) noexcept {
    for (const auto& mapping : ErrnoMappings) {
        if (mapping.SystemError == systemError) {
            return mapping.SocketError;
        }
    }
    return UnmappedErrorBase + systemError;
}

// EAI_NODATA and EAI_ADDRFAMILY both give 11004; an unknown lookup code falls to 11003.
int TIdStackWinsock::SocketErrorFromLookup(int lookupError, int systemError) noexcept {
    switch (lookupError) {
        case EAI_NONAME:
            return 11001;
        case EAI_AGAIN:
            return 11002;
        case EAI_NODATA:
        case EAI_ADDRFAMILY:
            return 11004;
        case EAI_MEMORY:
            return 10055;
        case EAI_SYSTEM:
            return SocketErrorFromErrno(systemError);
        default:
            return 11003;
    }
}

int TIdStackWinsock::Fail(int code) noexcept {
    LastError = code;
    return -1;
}

int TIdStackWinsock::FailWithErrno() noexcept {
    return Fail(SocketErrorFromErrno(errno));
}

int TIdStackWinsock::LastSocketError() {
    return LastError;
}

// SOCK_CLOEXEC keeps the descriptor from passing into programs started through exec.
int TIdStackWinsock::WSSocket(int family, int type, int protocol) {
    const int socket = ::socket(family, type | SOCK_CLOEXEC, protocol);
    return socket == -1 ? FailWithErrno() : socket;
}

int TIdStackWinsock::WSBind(int socket, int family, const std::string& ip, int port) {
    const sockaddr_in address = MakeSocketAddress(*this, family, ip, port);
    const int rc = ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    return rc == -1 ? FailWithErrno() : rc;
}

int TIdStackWinsock::WSConnect(int socket, int family, const std::string& ip, int port, int timeout) {
    const sockaddr_in address = MakeSocketAddress(*this, family, ip, port);
    // The old flags are kept so they can be restored whatever the outcome; a socket left
    // non-blocking would change how later recv and send calls behave.
    const int flags = ::fcntl(socket, F_GETFL);
    if (flags == -1 || ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) == -1) {
        return FailWithErrno();
    }
    int code = 0;
    // A connect that succeeds at once skips the wait. EINPROGRESS and EINTR both leave the attempt
    // running, so both go to the wait; any other errno is final, and its code is kept.
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == -1) {
        code = SocketErrorFromErrno(errno);
        if (errno == EINPROGRESS || errno == EINTR) {
            code = AwaitConnect(socket, timeout);
            if (code != 0) {
                // Only a connect that did not end in success is abandoned.
                AbandonConnect(socket);
            }
        }
    }
    // A failure to restore the flags is reported only when the connect itself succeeded, so the
    // connect's own code comes first.
    if (::fcntl(socket, F_SETFL, flags) == -1 && code == 0) {
        code = SocketErrorFromErrno(errno);
    }
    return code == 0 ? 0 : Fail(code);
}

// Returns a code, never -1. A failed wait gives the code the wait recorded, an empty wait gives
// ConnectWaitEndedCode, and otherwise SO_ERROR decides. Writability alone is not success: a
// refused connect also becomes writable, with SO_ERROR set.
int TIdStackWinsock::AwaitConnect(int socket, int timeout) {
    // Through WaitForSockets, so that a stack whose waits watch more (a
    // cancel descriptor) watches it here too.
    TIdSocketList writable{socket};
    const int rc = WaitForSockets(nullptr, &writable, nullptr, timeout);
    if (rc < 0) {
        return LastSocketError();
    }
    if (rc == 0) {
        return ConnectWaitEndedCode();
    }
    int error = 0;
    socklen_t length = sizeof(error);
    // If getsockopt itself fails, its errno is mapped instead of the pending error.
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) == -1) {
        error = errno;
    }
    return error == 0 ? 0 : SocketErrorFromErrno(error);
}

int TIdStackWinsock::ConnectWaitEndedCode() const noexcept {
    return SocketErrorFromErrno(ETIMEDOUT);
}

// Asks only for IPv4 stream addresses and takes the first result.
std::string TIdStackWinsock::HostByName(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (rc != 0 || found == nullptr) {
        // A success with no list counts as no data (11004). errno is read right after the call and
        // matters only for EAI_SYSTEM. Fail stores the code as well, so LastSocketError agrees
        // with the exception.
        const int code = rc != 0 ? SocketErrorFromLookup(rc, errno) : 11004;
        Fail(code);
        ThrowSocketError(code);
    }
    TIdInAddr address{};
    // The family was limited to AF_INET, so ai_addr is read as sockaddr_in. The bytes are copied
    // before freeaddrinfo releases the list.
    std::memcpy(address.data(), &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr, address.size());
    ::freeaddrinfo(found);
    return AddressToText(address);
}

// Retries only after EINTR; a 0 from recv is returned as it is.
int TIdStackWinsock::WSRecv(int socket, void* buffer, int length, int flags) {
    for (;;) {
        const ssize_t n = ::recv(socket, buffer, static_cast<size_t>(length), flags);
        if (n >= 0) {
            return static_cast<int>(n);
        }
        if (errno != EINTR) {
            return FailWithErrno();
        }
    }
}

int TIdStackWinsock::WSSend(int socket, const void* buffer, int length, int flags) {
    for (;;) {
        // MSG_NOSIGNAL makes a send on a closed connection fail with EPIPE, mapped to 10058,
        // rather than raise SIGPIPE.
        const ssize_t n = ::send(socket, buffer, static_cast<size_t>(length), flags | MSG_NOSIGNAL);
        if (n >= 0) {
            return static_cast<int>(n);
        }
        if (errno != EINTR) {
            return FailWithErrno();
        }
    }
}

int TIdStackWinsock::WaitForSockets(TIdSocketList* readList, TIdSocketList* writeList, TIdSocketList* errorList,
                                    int timeout) {
    // The three arrays run in parallel over the read, write and error lists. A hang-up or error
    // counts as ready for both reading and writing, so the waiter wakes and learns of it from its
    // next call; the error list becomes ready only on urgent data.
    TIdSocketList* const lists[] = {readList, writeList, errorList};
    const short events[] = {POLLIN, POLLOUT, POLLPRI};
    const short readyWhen[] = {POLLIN | POLLHUP | POLLERR, POLLOUT | POLLHUP | POLLERR, POLLPRI};

    std::vector<pollfd> fds;
    for (size_t i = 0; i < 3; ++i) {
        if (lists[i] == nullptr) {
            continue;
        }
        // Each list is checked on its own before anything is polled, so nothing is changed when
        // this throws.
        if (lists[i]->size() > MaxSocketsPerList) {
            throw EIdStackSetSizeExceeded();
        }
        for (int socket : *lists[i]) {
            // fds is filled list by list, in order; the loop below relies on that order to hand
            // the results back.
            fds.push_back(pollfd{socket, events[i], 0});
        }
    }
    // A negative timeout becomes -1, poll's endless wait; 0 polls without blocking. With every
    // list null, fds is empty and poll only waits out the time.
    const int rc = PollResumingAfterSignals(fds.data(), fds.size(), timeout < 0 ? -1 : timeout);
    if (rc < 0) {
        return FailWithErrno();
    }
    for (const pollfd& fd : fds) {
        // A descriptor that poll reports as not open fails the whole wait with 10009 and leaves
        // the lists unchanged.
        if (fd.revents & POLLNVAL) {
            return Fail(SocketErrorFromErrno(EBADF));
        }
    }
    int ready = 0;
    size_t next = 0;
    // next walks fds in the order it was filled: with read list {5,6} and write list {7}, fds[0]
    // and fds[1] belong to the read list and fds[2] to the write list.
    for (size_t i = 0; i < 3; ++i) {
        if (lists[i] == nullptr) {
            continue;
        }
        TIdSocketList readyOnes;
        for (size_t k = 0; k < lists[i]->size(); ++k, ++next) {
            if (fds[next].revents & readyWhen[i]) {
                readyOnes.push_back(fds[next].fd);
            }
        }
        ready += static_cast<int>(readyOnes.size());
        *lists[i] = std::move(readyOnes);
    }
    // The total over all lists, so a socket in two lists counts twice.
    return ready;
}

int TIdStackWinsock::WSSetSockOpt(int socket, int level, int name, const void* value, int length) {
    const int rc = ::setsockopt(socket, level, name, value, static_cast<socklen_t>(length));
    return rc == -1 ? FailWithErrno() : rc;
}

int TIdStackWinsock::WSShutdown(int socket, int how) {
    const int rc = ::shutdown(socket, how);
    return rc == -1 ? FailWithErrno() : rc;
}

int TIdStackWinsock::WSCloseSocket(int socket) {
    const int rc = ::close(socket);
    return rc == -1 ? FailWithErrno() : rc;
}

// Receives the wrapper's result so that a failure, already recorded, raises EIdSocketError before
// the buffer is read. Any family other than AF_INET6 is read as IPv4.
void TIdStackWinsock::ReadAddress(int result, const void* address, int& family, std::string& ip, int& port) {
    CheckSocketResult(result, {});
    const auto* any = static_cast<const sockaddr*>(address);
    family = any->sa_family;
    if (family == AF_INET6) {
        // Only a session's connect (every address of a name) makes these.
        const auto* in6 = static_cast<const sockaddr_in6*>(address);
        char text[INET6_ADDRSTRLEN] = {};
        // An address that inet_ntop cannot format gives an empty ip.
        ip = ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text) != nullptr ? text : "";
        port = ntohs(in6->sin6_port);
        return;
    }
    const auto* in = static_cast<const sockaddr_in*>(address);
    TIdInAddr bytes{};
    std::memcpy(bytes.data(), &in->sin_addr, bytes.size());
    ip = AddressToText(bytes);
    port = ntohs(in->sin_port);
}

void TIdStackWinsock::WSGetPeerName(int socket, int& family, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    const int rc = ::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length);
    // FailWithErrno records the code before ReadAddress reads it back through CheckSocketResult.
    ReadAddress(rc == -1 ? FailWithErrno() : rc, &address, family, ip, port);
}

void TIdStackWinsock::WSGetSockName(int socket, int& family, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    const int rc = ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    ReadAddress(rc == -1 ? FailWithErrno() : rc, &address, family, ip, port);
}

std::string TIdStackWinsock::AddressToText(const TIdInAddr& address) {
    return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." + std::to_string(address[2]) + "." +
           std::to_string(address[3]);
}

TIdInAddr TIdStackWinsock::TextToAddress(const std::string& text) {
    const auto fields = SplitDottedFields(text);
    TIdInAddr address{};
    for (size_t i = 0; i < fields.size(); ++i) {
        // Each value is cut to its low byte, not range-checked: "300" becomes 44 and "-1" becomes
        // 255. StrToInt decides what happens to a field that is not a number.
        address[i] = static_cast<uint8_t>(StrToInt(fields[i]) & 0xFF);
    }
    return address;
}
