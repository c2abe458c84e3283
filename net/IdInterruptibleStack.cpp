/*
 * Wraps the system socket calls so that every wait also watches an eventfd that Interrupt() makes
 * readable, and resolves and dials hosts on top of that. WaitForSockets dispatches by policy:
 * Ignore goes straight to the base wait, an earlier interruption goes to WaitAfterInterrupt, and
 * otherwise WaitWatchingInterrupt adds the eventfd to the read list and hands over to
 * WaitAfterInterrupt if it fires. AddressesOf runs Resolver on a detached thread that signals a
 * second eventfd, and waits for it through WaitForSockets, so lookups follow the same policy. Dial
 * resolves, connects through TIdStaggeredConnect and records the outcome in DialFailure.
 */
#include "net/IdInterruptibleStack.h"

#include <arpa/inet.h>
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
#include "net/IdStaggeredConnect.h"
#include "net/ServerAddress.h"
#include "platform/core/SysUtils.h"

namespace {

// What a lookup thread and the waiting caller share; whoever ends last frees it.
struct TLookupState {
    // DoneFd is -1 when eventfd fails; AddressesOf checks for that before starting a thread.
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
    // Written by the lookup thread and read by the waiter, both under Mutex.
    TIdLookupResult Result;
};

bool Contains(const TIdSocketList& list, int fd) {
    return std::find(list.begin(), list.end(), fd) != list.end();
}

// The numeric text of a socket address of either family.
std::string AddressText(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = {};
    // Any family other than AF_INET6 is read as IPv4; a failed inet_ntop gives an empty string,
    // which SystemLookup skips.
    const void* bytes = address->sa_family == AF_INET6
                            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr)
                            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
    return ::inet_ntop(address->sa_family, bytes, text, sizeof text) != nullptr ? text : std::string();
}

}  // namespace

TIdInterruptibleStack::TIdInterruptibleStack()
    : Resolver(&TIdInterruptibleStack::SystemLookup), InterruptFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // Construction raises instead of leaving later waits to watch a -1 descriptor.
    if (InterruptFd == -1) {
        throw EIdStackInitializationFailed();
    }
}

TIdInterruptibleStack::~TIdInterruptibleStack() {
    ::close(InterruptFd);
}

void TIdInterruptibleStack::Interrupt() noexcept {
    // Only the first call records the time and writes, so repeated calls never move the start of
    // the grace period.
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

int TIdInterruptibleStack::WaitForSockets(TIdSocketList* readList, TIdSocketList* writeList, TIdSocketList* errorList,
                                          int timeout) {
    // Ignore leaves the interrupt descriptor out, so even an earlier interruption does not touch
    // this wait.
    if (Policy == TIdInterruptPolicy::Ignore) {
        return TIdStackWinsock::WaitForSockets(readList, writeList, errorList, timeout);
    }
    if (Interrupted()) {
        return WaitAfterInterrupt(readList, writeList, errorList, timeout);
    }
    return WaitWatchingInterrupt(readList, writeList, errorList, timeout);
}

int TIdInterruptibleStack::WaitWatchingInterrupt(TIdSocketList* readList, TIdSocketList* writeList,
                                                 TIdSocketList* errorList, int timeout) {
    const Clock::time_point start = Clock::now();
    // Works on copies so the caller's lists never hold InterruptFd; write and error copies are
    // passed only when the caller gave those lists, so a null list stays null for the base wait.
    TIdSocketList reads = readList != nullptr ? *readList : TIdSocketList{};
    reads.push_back(InterruptFd);
    TIdSocketList writes = writeList != nullptr ? *writeList : TIdSocketList{};
    TIdSocketList errors = errorList != nullptr ? *errorList : TIdSocketList{};
    const int rc = TIdStackWinsock::WaitForSockets(&reads, writeList != nullptr ? &writes : nullptr,
                                                   errorList != nullptr ? &errors : nullptr, timeout);
    // An error, nothing ready, or only the caller's sockets ready: InterruptFd is stripped and the
    // results copied back, so rc and the lists read as an uninterrupted wait.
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
        return rc;
    }
    // Interrupted meanwhile: the rest of the wait follows the policy.
    int left = timeout;
    // The caller's lists are still as given, so the second wait watches the same sockets. Only a
    // bounded timeout is shortened by the time spent: 5000 ms with 1200 gone leaves 3800; a
    // negative value such as NoTimeLimit passes unchanged.
    if (timeout >= 0) {
        left = std::max(
            0, timeout - static_cast<int>(
                             std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()));
    }
    return WaitAfterInterrupt(readList, writeList, errorList, left);
}

int TIdInterruptibleStack::WaitAfterInterrupt(TIdSocketList* readList, TIdSocketList* writeList,
                                              TIdSocketList* errorList, int timeout) {
    // Empties every given list and reports 0 ready, which callers read as their time having
    // passed.
    if (Policy == TIdInterruptPolicy::EndWaits) {
        for (TIdSocketList* list : {readList, writeList, errorList}) {
            if (list != nullptr) {
                list->clear();
            }
        }
        return 0;
    }
    const Clock::time_point interruptedAt{Clock::duration(InterruptedAt.load())};
    // Grace counts from the interruption, not from this call: GraceMs 2000, interrupted 500 ms
    // ago, leaves 1500; a timeout of 1000 then wins, a negative timeout takes 1500, and once the
    // grace is over the wait is a 0 ms poll.
    const int graceLeft = MillisecondsUntil(interruptedAt + std::chrono::milliseconds(GraceMs));
    const int wait = timeout < 0 ? graceLeft : std::min(timeout, graceLeft);
    return TIdStackWinsock::WaitForSockets(readList, writeList, errorList, wait);
}

int TIdInterruptibleStack::ConnectWaitEndedCode() const noexcept {
    // An empty connect wait reads as interrupted (10004) only under EndWaits after Interrupt();
    // otherwise, Grace included, it reads as a timeout (10060).
    return WaitsEnded() ? InterruptedCode : TimedOutCode;
}

TIdLookupResult TIdInterruptibleStack::SystemLookup(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // AF_UNSPEC asks for IPv4 and IPv6 addresses alike.
    const int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
    TIdLookupResult result;
    if (rc != 0 || found == nullptr) {
        // A getaddrinfo failure goes through SocketErrorFromLookup together with errno; a success
        // with no entries becomes 11004.
        result.Code = rc != 0 ? TIdStackWinsock::SocketErrorFromLookup(rc, errno) : 11004;
        return result;
    }
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        std::string text = AddressText(entry->ai_addr);
        // Duplicate texts are dropped while the system's order is kept, and unconvertible entries
        // are skipped; if none remain the code is 11004.
        if (!text.empty() &&
            std::find(result.Addresses.begin(), result.Addresses.end(), text) == result.Addresses.end()) {
            result.Addresses.push_back(std::move(text));
        }
    }
    ::freeaddrinfo(found);
    if (result.Addresses.empty()) {
        result.Code = 11004;
    }
    return result;
}

std::vector<std::string> TIdInterruptibleStack::AddressesOf(const std::string& host) {
    // Literal addresses and localhost are answered without a thread or a wait, so LookupTimeout
    // and Interrupt() do not apply to them.
    if (TServerAddress::IsAddress(host)) {
        return {host};
    }
    if (SameText(host, "localhost")) {
        return {"127.0.0.1"};
    }
    // Shared ownership keeps DoneFd open until both this call and the thread are done, even when
    // the wait below gives up first.
    auto state = std::make_shared<TLookupState>();
    if (state->DoneFd == -1) {
        ThrowSocketError(TIdStackWinsock::SocketErrorFromErrno(errno));
    }
    // The thread owns a share of the state and a copy of the resolver, so it
    // may end long after this call has given up on it.
    std::thread([state, resolver = Resolver, host] {
        TIdLookupResult result;
        try {
            result = resolver(host);
        } catch (...) {
            // A throwing resolver still ends with a result and a signal, so the waiter does not
            // sit out the full timeout.
            result.Code = 11003;
        }
        {
            std::lock_guard lock(state->Mutex);
            state->Result = result;
        }
        const uint64_t one = 1;
        // Written only after the result is stored under the mutex, so a waiter woken by the
        // descriptor reads a complete result.
        [[maybe_unused]] const ssize_t written = ::write(state->DoneFd, &one, sizeof(one));
    }).detach();

    TIdSocketList done{state->DoneFd};
    // Waiting through this stack's own WaitForSockets makes the lookup follow Interrupt() and the
    // policy like any other wait.
    const int rc = WaitForSockets(&done, nullptr, nullptr, LookupTimeout);
    if (rc < 0) {
        ThrowSocketError(LastSocketError());
    }
    if (rc == 0) {
        // Nothing ready means LookupTimeout passed or the wait ended on an interruption; under
        // Grace an interruption also comes out as 10060.
        ThrowSocketError(WaitsEnded() ? InterruptedCode : TimedOutCode);
    }
    TIdLookupResult result;
    {
        std::lock_guard lock(state->Mutex);
        result = state->Result;
    }
    if (result.Code != 0) {
        ThrowSocketError(result.Code);
    }
    if (result.Addresses.empty()) {
        // A resolver that fills only Address yields that single address as text.
        return {AddressToText(result.Address)};
    }
    return result.Addresses;
}

int TIdInterruptibleStack::Dial(const std::string& host, int port, int timeout) {
    // Failed until it has connected: a lookup that raises leaves nothing tried.
    DialFailure = TIdDialFailure{true, {}};
    const std::vector<std::string> addresses = AddressesOf(host);
    TIdStaggeredConnect connect(*this, host, port);
    try {
        const int socket = connect.Connect(addresses, timeout);
        // Success clears the record: Failed false and nothing tried.
        DialFailure = TIdDialFailure{};
        return socket;
    } catch (...) {
        // The attempts TIdStaggeredConnect recorded are kept for the report, and the exception
        // goes on unchanged.
        DialFailure.Tried = connect.Attempts();
        throw;
    }
}
