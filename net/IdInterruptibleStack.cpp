#include "net/IdInterruptibleStack.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "net/IdException.h"
#include "net/IdGlobal.h"
#include "net/IdStackWinsock.h"

namespace {

// The code of the last call this stack failed itself (rather than passed on);
// 0 when the last call went to the inner stack.
thread_local int OwnError = 0;

using Clock = std::chrono::steady_clock;

// What a lookup thread and the waiting caller share; whoever ends last frees it.
struct TLookupState {
    TLookupState() : DoneFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~TLookupState() {
        if (DoneFd != -1) {
            ::close(DoneFd);
        }
    }
    TLookupState(const TLookupState&) = delete;
    TLookupState& operator=(const TLookupState&) = delete;

    int DoneFd;
    std::mutex Mutex;
    TIdLookupResult Result;
};

bool Contains(const TIdSocketList& list, int fd) {
    return std::find(list.begin(), list.end(), fd) != list.end();
}

}  // namespace

TIdInterruptibleStack::TIdInterruptibleStack(TIdStack& inner)
    : Resolver(&TIdInterruptibleStack::SystemLookup),
      Inner(inner),
      InterruptFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (InterruptFd == -1) {
        throw EIdStackInitializationFailed();
    }
}

TIdInterruptibleStack::~TIdInterruptibleStack() {
    ::close(InterruptFd);
}

void TIdInterruptibleStack::Interrupt() noexcept {
    if (InterruptedFlag.load()) {
        return;
    }
    // The time first: a wait that sees the flag reads it right away.
    InterruptedAt.store(Clock::now().time_since_epoch().count());
    InterruptedFlag.store(true);
    const uint64_t one = 1;
    // The descriptor stays readable from now on, so every later wait sees it.
    [[maybe_unused]] const ssize_t written = ::write(InterruptFd, &one, sizeof(one));
}

void TIdInterruptibleStack::SetPolicy(TIdInterruptPolicy policy, int graceMs) noexcept {
    Policy = policy;
    GraceMs = graceMs;
}

int TIdInterruptibleStack::Forward(int result) noexcept {
    OwnError = 0;
    return result;
}

int TIdInterruptibleStack::Fail(int code) noexcept {
    OwnError = code;
    return -1;
}

int TIdInterruptibleStack::LastSocketError() {
    return OwnError != 0 ? OwnError : Inner.LastSocketError();
}

int TIdInterruptibleStack::WaitForSockets(TIdSocketList* readList, TIdSocketList* writeList, TIdSocketList* errorList,
                                          int timeout) {
    if (Policy == TIdInterruptPolicy::Ignore) {
        return Forward(Inner.WaitForSockets(readList, writeList, errorList, timeout));
    }
    if (Interrupted()) {
        return WaitAfterInterrupt(readList, writeList, errorList, timeout);
    }
    return WaitWatchingInterrupt(readList, writeList, errorList, timeout);
}

int TIdInterruptibleStack::WaitWatchingInterrupt(TIdSocketList* readList, TIdSocketList* writeList,
                                                 TIdSocketList* errorList, int timeout) {
    const Clock::time_point start = Clock::now();
    TIdSocketList reads = readList != nullptr ? *readList : TIdSocketList{};
    reads.push_back(InterruptFd);
    TIdSocketList writes = writeList != nullptr ? *writeList : TIdSocketList{};
    TIdSocketList errors = errorList != nullptr ? *errorList : TIdSocketList{};
    const int rc = Inner.WaitForSockets(&reads, writeList != nullptr ? &writes : nullptr,
                                        errorList != nullptr ? &errors : nullptr, timeout);
    if (rc <= 0 || !Contains(reads, InterruptFd)) {
        reads.erase(std::remove(reads.begin(), reads.end(), InterruptFd), reads.end());
        if (readList != nullptr) {
            *readList = std::move(reads);
        }
        if (writeList != nullptr) {
            *writeList = std::move(writes);
        }
        if (errorList != nullptr) {
            *errorList = std::move(errors);
        }
        return Forward(rc);
    }
    // Interrupted meanwhile: the rest of the wait follows the policy.
    int left = timeout;
    if (timeout >= 0) {
        left = std::max(
            0, timeout - static_cast<int>(
                             std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()));
    }
    return WaitAfterInterrupt(readList, writeList, errorList, left);
}

int TIdInterruptibleStack::WaitAfterInterrupt(TIdSocketList* readList, TIdSocketList* writeList,
                                              TIdSocketList* errorList, int timeout) {
    if (Policy == TIdInterruptPolicy::EndWaits) {
        for (TIdSocketList* list : {readList, writeList, errorList}) {
            if (list != nullptr) {
                list->clear();
            }
        }
        return Forward(0);
    }
    const Clock::time_point interruptedAt{Clock::duration(InterruptedAt.load())};
    const int graceLeft = MillisecondsUntil(interruptedAt + std::chrono::milliseconds(GraceMs));
    const int wait = timeout < 0 ? graceLeft : std::min(timeout, graceLeft);
    return Forward(Inner.WaitForSockets(readList, writeList, errorList, wait));
}

int TIdInterruptibleStack::WSConnect(int socket, int family, const std::string& ip, int port, int timeout) {
    sockaddr_in address{};
    address.sin_family = static_cast<sa_family_t>(family);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const TIdInAddr bytes = Inner.TextToAddress(ip);
    std::memcpy(&address.sin_addr, bytes.data(), bytes.size());

    const int flags = ::fcntl(socket, F_GETFL);
    if (flags == -1 || ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) == -1) {
        return Fail(TIdStackWinsock::SocketErrorFromErrno(errno));
    }
    int code = 0;
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == -1) {
        if (errno != EINPROGRESS && errno != EINTR) {
            code = TIdStackWinsock::SocketErrorFromErrno(errno);
        } else {
            TIdSocketList writable{socket};
            const int rc = WaitForSockets(nullptr, &writable, nullptr, timeout == NoTimeLimit ? NoTimeLimit : timeout);
            if (rc < 0) {
                code = LastSocketError();
            } else if (rc == 0) {
                code = Interrupted() ? InterruptedCode : TimedOutCode;
            } else {
                int error = 0;
                socklen_t length = sizeof(error);
                if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) == -1) {
                    error = errno;
                }
                code = error == 0 ? 0 : TIdStackWinsock::SocketErrorFromErrno(error);
            }
            if (code != 0) {
                // A connect still in progress must not go on behind the
                // caller's back: a later blocking send would wait for it.
                sockaddr unspecified{};
                unspecified.sa_family = AF_UNSPEC;
                ::connect(socket, &unspecified, sizeof(unspecified));
            }
        }
    }
    if (::fcntl(socket, F_SETFL, flags) == -1 && code == 0) {
        code = TIdStackWinsock::SocketErrorFromErrno(errno);
    }
    return code == 0 ? Forward(0) : Fail(code);
}

TIdLookupResult TIdInterruptibleStack::SystemLookup(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
    TIdLookupResult result;
    if (rc != 0 || found == nullptr) {
        result.Code = rc != 0 ? TIdStackWinsock::SocketErrorFromLookup(rc, errno) : 11004;
        return result;
    }
    std::memcpy(result.Address.data(), &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr,
                result.Address.size());
    ::freeaddrinfo(found);
    return result;
}

std::string TIdInterruptibleStack::HostByName(const std::string& name) {
    auto state = std::make_shared<TLookupState>();
    if (state->DoneFd == -1) {
        ThrowSocketError(TIdStackWinsock::SocketErrorFromErrno(errno));
    }
    // The thread owns a share of the state and a copy of the resolver, so it
    // may end long after this call has given up on it.
    std::thread([state, resolver = Resolver, name] {
        TIdLookupResult result;
        try {
            result = resolver(name);
        } catch (...) {
            result.Code = 11003;
        }
        {
            std::lock_guard lock(state->Mutex);
            state->Result = result;
        }
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(state->DoneFd, &one, sizeof(one));
    }).detach();

    TIdSocketList done{state->DoneFd};
    const int rc = WaitForSockets(&done, nullptr, nullptr, LookupTimeout);
    if (rc < 0) {
        ThrowSocketError(LastSocketError());
    }
    if (rc == 0) {
        ThrowSocketError(Interrupted() ? InterruptedCode : TimedOutCode);
    }
    TIdLookupResult result;
    {
        std::lock_guard lock(state->Mutex);
        result = state->Result;
    }
    if (result.Code != 0) {
        ThrowSocketError(result.Code);
    }
    return AddressToText(result.Address);
}

int TIdInterruptibleStack::WSBind(int socket, int family, const std::string& ip, int port) {
    return Forward(Inner.WSBind(socket, family, ip, port));
}

int TIdInterruptibleStack::WSCloseSocket(int socket) {
    return Forward(Inner.WSCloseSocket(socket));
}

int TIdInterruptibleStack::WSRecv(int socket, void* buffer, int length, int flags) {
    return Forward(Inner.WSRecv(socket, buffer, length, flags));
}

int TIdInterruptibleStack::WSSend(int socket, const void* buffer, int length, int flags) {
    return Forward(Inner.WSSend(socket, buffer, length, flags));
}

int TIdInterruptibleStack::WSSetSockOpt(int socket, int level, int name, const void* value, int length) {
    return Forward(Inner.WSSetSockOpt(socket, level, name, value, length));
}

int TIdInterruptibleStack::WSSocket(int family, int type, int protocol) {
    return Forward(Inner.WSSocket(family, type, protocol));
}

int TIdInterruptibleStack::WSShutdown(int socket, int how) {
    return Forward(Inner.WSShutdown(socket, how));
}

std::string TIdInterruptibleStack::SocketErrorMessage(int code) {
    return Inner.SocketErrorMessage(code);
}

void TIdInterruptibleStack::WSGetPeerName(int socket, int& family, std::string& ip, int& port) {
    OwnError = 0;
    Inner.WSGetPeerName(socket, family, ip, port);
}

void TIdInterruptibleStack::WSGetSockName(int socket, int& family, std::string& ip, int& port) {
    OwnError = 0;
    Inner.WSGetSockName(socket, family, ip, port);
}

std::string TIdInterruptibleStack::AddressToText(const TIdInAddr& address) {
    return Inner.AddressToText(address);
}

TIdInAddr TIdInterruptibleStack::TextToAddress(const std::string& text) {
    return Inner.TextToAddress(text);
}
