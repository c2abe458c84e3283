#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "net/IdStack.h"

// How a wait of TIdInterruptibleStack treats an interruption.
enum class TIdInterruptPolicy {
    // The wait ends at once as if its time had passed (nothing is under way
    // that must be finished).
    EndWaits,
    // The wait goes on, but for at most Grace ms after the interruption: an
    // answer already on its way is still taken, a silent peer is given up.
    Grace,
    // The interruption is not looked at (the closing exchange of a session).
    Ignore
};

// The outcome of a name lookup: Code 0 and the address, or the lookup's
// Windows Sockets style code (11001 and up).
struct TIdLookupResult {
    int Code = 0;
    TIdInAddr Address{};
};

// A socket stack that passes every call on to another one, except that its
// waits can be interrupted from another thread: Interrupt() makes the wait in
// progress (a reply, a TLS record, a connect, a name lookup) end as the policy
// says, and every later one too. The connect and the lookup are done here so
// that they can be waited for the same way; the lookup runs on a helper thread
// whose result is abandoned when the wait ends first, and is bounded by
// LookupTimeout (10060, "Connection timed out.", when it passes).
//
// An interrupted connect or lookup fails with 10004 ("Interrupted system
// call."); an interrupted read wait reports that its time passed, so the
// connection raises "Read timed out.". The caller, knowing it interrupted,
// reports the run as cancelled instead.
//
// Only Interrupt() and Interrupted() may be called from another thread than
// the one using the stack. `inner` must outlive this stack.
class TIdInterruptibleStack : public TIdStack {
public:
    using TResolver = std::function<TIdLookupResult(const std::string& name)>;

    explicit TIdInterruptibleStack(TIdStack& inner);
    ~TIdInterruptibleStack() override;

    // Thread-safe; acts on a wait in progress at once.
    void Interrupt() noexcept;
    bool Interrupted() const noexcept { return InterruptedFlag.load(); }
    void SetPolicy(TIdInterruptPolicy policy, int graceMs = 0) noexcept;

    // Milliseconds a name lookup may take (NoTimeLimit: no limit).
    int LookupTimeout = 30000;
    // Looks a name up; by default the system's resolver (getaddrinfo, IPv4).
    // It runs on a helper thread that may outlive this stack, so it must own
    // everything it uses.
    TResolver Resolver;

    static TIdLookupResult SystemLookup(const std::string& name);

    int WSBind(int socket, int family, const std::string& ip, int port) override;
    int WSCloseSocket(int socket) override;
    int WSConnect(int socket, int family, const std::string& ip, int port, int timeout) override;
    std::string HostByName(const std::string& name) override;
    int WSRecv(int socket, void* buffer, int length, int flags) override;
    int WaitForSockets(TIdSocketList* readList, TIdSocketList* writeList, TIdSocketList* errorList,
                       int timeout) override;
    int WSSend(int socket, const void* buffer, int length, int flags) override;
    int WSSetSockOpt(int socket, int level, int name, const void* value, int length) override;
    int WSSocket(int family, int type, int protocol) override;
    int WSShutdown(int socket, int how) override;
    std::string SocketErrorMessage(int code) override;
    int LastSocketError() override;
    void WSGetPeerName(int socket, int& family, std::string& ip, int& port) override;
    void WSGetSockName(int socket, int& family, std::string& ip, int& port) override;
    std::string AddressToText(const TIdInAddr& address) override;
    TIdInAddr TextToAddress(const std::string& text) override;

    static constexpr int InterruptedCode = 10004;
    static constexpr int TimedOutCode = 10060;

private:
    using Clock = std::chrono::steady_clock;

    int WaitWatchingInterrupt(TIdSocketList* readList, TIdSocketList* writeList, TIdSocketList* errorList, int timeout);
    int WaitAfterInterrupt(TIdSocketList* readList, TIdSocketList* writeList, TIdSocketList* errorList, int timeout);
    int Forward(int result) noexcept;
    int Fail(int code) noexcept;

    TIdStack& Inner;
    int InterruptFd = -1;
    std::atomic<bool> InterruptedFlag{false};
    std::atomic<Clock::rep> InterruptedAt{0};
    TIdInterruptPolicy Policy = TIdInterruptPolicy::EndWaits;
    int GraceMs = 0;
};
