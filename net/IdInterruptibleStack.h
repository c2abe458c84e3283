#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "net/IdStackWinsock.h"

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

// The outcome of a name lookup: Code 0 and the addresses, or the lookup's
// Windows Sockets style code (11001 and up). Addresses holds every address
// of the name as numeric text (IPv4 or IPv6), in the order the system gives
// them; when it is empty, Address alone is the answer.
struct TIdLookupResult {
    TIdLookupResult() = default;
    TIdLookupResult(int code, TIdInAddr address, std::vector<std::string> addresses = {})
        : Code(code), Address(address), Addresses(std::move(addresses)) {}

    int Code = 0;
    TIdInAddr Address{};
    std::vector<std::string> Addresses;
};

// How a Dial() failed: each address tried, in order, with the Windows Sockets
// style code it ended with (10061 refused, 10060 no answer, ...). Nothing
// tried means the name lookup failed.
struct TIdDialFailure {
    struct TAttempt {
        std::string Address;
        int Code = 0;
    };
    bool Failed = false;
    std::vector<TAttempt> Tried;
};

// The socket stack of a session: the system's sockets, with every wait also
// watching a cancel descriptor, so that Interrupt() from another thread makes
// the wait in progress (a reply, a TLS record, a connect, a name lookup) end
// as the policy says, and every later one too. On top of the system's calls
// it connects to a host as a session does: every address of the name, both
// families, attempts staggered (TIdStaggeredConnect), each wait bounded and
// interruptible.
//
// An interrupted connect or lookup fails with 10004 ("Interrupted system
// call."); an interrupted read wait reports that its time passed, so the
// connection raises "Read timed out.". The caller, knowing it interrupted,
// reports the run as cancelled instead.
//
// Only Interrupt() and Interrupted() may be called from another thread than
// the one using the stack.
class TIdInterruptibleStack : public TIdStackWinsock {
public:
    using TResolver = std::function<TIdLookupResult(const std::string& name)>;

    TIdInterruptibleStack();
    ~TIdInterruptibleStack() override;

    // Thread-safe; acts on a wait in progress at once.
    void Interrupt() noexcept;
    bool Interrupted() const noexcept { return InterruptedFlag.load(); }
    void SetPolicy(TIdInterruptPolicy policy, int graceMs = 0) noexcept;
    // Whether a wait that brought nothing ended because of an interruption
    // rather than its time.
    bool WaitsEnded() const noexcept { return Interrupted() && Policy == TIdInterruptPolicy::EndWaits; }

    // Milliseconds a name lookup may take (NoTimeLimit: no limit).
    int LookupTimeout = 30000;
    // Looks a name up; by default the system's resolver (getaddrinfo, IPv4
    // and IPv6). It runs on a helper thread that may outlive this stack, so
    // it must own everything it uses.
    TResolver Resolver;

    static TIdLookupResult SystemLookup(const std::string& name);

    // The addresses to try for `host`: an IPv4 or IPv6 address as it is,
    // "localhost" as 127.0.0.1, any other name through Resolver within
    // LookupTimeout. Raises EIdSocketError with the lookup's code, 10060 when
    // the time passes, 10004 when interrupted.
    std::vector<std::string> AddressesOf(const std::string& host);
    // A socket connected to `host`:`port` within `timeout` ms (NoTimeLimit:
    // none), blocking again; see TIdStaggeredConnect for the raises.
    int Dial(const std::string& host, int port, int timeout);
    // How the last Dial() failed; Failed is false when it connected (or none
    // was made), so that a report can name the addresses a failed connect
    // tried.
    const TIdDialFailure& LastDialFailure() const noexcept { return DialFailure; }

    int WaitForSockets(TIdSocketList* readList, TIdSocketList* writeList, TIdSocketList* errorList,
                       int timeout) override;

    static constexpr int InterruptedCode = 10004;
    static constexpr int TimedOutCode = 10060;

protected:
    int ConnectWaitEndedCode() const noexcept override;

private:
    using Clock = std::chrono::steady_clock;

    int WaitWatchingInterrupt(TIdSocketList* readList, TIdSocketList* writeList, TIdSocketList* errorList, int timeout);
    int WaitAfterInterrupt(TIdSocketList* readList, TIdSocketList* writeList, TIdSocketList* errorList, int timeout);

    int InterruptFd = -1;
    std::atomic<bool> InterruptedFlag{false};
    std::atomic<Clock::rep> InterruptedAt{0};
    TIdInterruptPolicy Policy = TIdInterruptPolicy::EndWaits;
    int GraceMs = 0;
    TIdDialFailure DialFailure;
};
