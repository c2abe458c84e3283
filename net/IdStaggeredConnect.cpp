/*
 * Connects to the first of several numeric addresses that answers. It starts one non-blocking
 * attempt, then starts the next after StaggerDelay, or at once when one fails, while earlier
 * attempts are still pending. Connect runs the loop: Start opens each attempt into InFlight, and
 * the stack's WaitForSockets watches every pending socket for writability, so the stack's
 * cancellation also ends this wait. The first attempt whose SO_ERROR is zero is returned in
 * blocking mode, and the rest are closed. Failures are kept per address in Outcomes, which
 * RaiseFailure turns into one EIdSocketError or an EIdConnectFailed that names each address tried.
 */
#include "net/IdStaggeredConnect.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "net/IdException.h"
#include "net/IdGlobal.h"
#include "net/IdInterruptibleStack.h"
#include "platform/core/Translation.h"

namespace {

using Clock = std::chrono::steady_clock;

// Outcomes are compared with the stack's own timed-out code.
constexpr int TimedOutCode = TIdInterruptibleStack::TimedOutCode;

// The socket address of a numeric IPv4 or IPv6 text; family 0 when the text
// is neither.
sockaddr_storage SocketAddressOf(const std::string& text, int port, socklen_t& length) {
    // Names are not resolved here; a text that is neither form leaves length 0, which Start
    // records as an unsupported family.
    sockaddr_storage storage{};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (::inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(port));
        length = sizeof(sockaddr_in);
    } else if (::inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(port));
        length = sizeof(sockaddr_in6);
    } else {
        length = 0;
    }
    return storage;
}

// If the query itself fails, its errno stands in, so the attempt still counts as failed.
int SocketErrorOf(int socket) {
    int error = 0;
    socklen_t length = sizeof(error);
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) == -1) {
        error = errno;
    }
    return error;
}

}  // namespace

// The stack is held by reference and must outlive this object.
TIdStaggeredConnect::TIdStaggeredConnect(TIdInterruptibleStack& stack, std::string host, int port)
    : Stack(stack), Host(std::move(host)), Port(port) {}

void TIdStaggeredConnect::Record(size_t index, int code) {
    Outcomes[index] = code;
}

// Counts every attempt, even one that fails before a socket exists. Returns false, with the
// outcome recorded, when nothing is left in progress, so the caller can move straight on to the
// next address.
bool TIdStaggeredConnect::Start(size_t index) {
    ++Tried;
    socklen_t length = 0;
    const sockaddr_storage address = SocketAddressOf(Addresses[index], Port, length);
    if (length == 0) {
        Record(index, TIdStackWinsock::SocketErrorFromErrno(EAFNOSUPPORT));
        return false;
    }
    // Opened non-blocking, so connect returns at once and the result is read later from SO_ERROR.
    const int socket = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket == -1) {
        Record(index, TIdStackWinsock::SocketErrorFromErrno(errno));
        return false;
    }
    // EINTR, like EINPROGRESS, leaves the attempt running, so both count as started.
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), length) == -1 && errno != EINPROGRESS &&
        errno != EINTR) {
        Record(index, TIdStackWinsock::SocketErrorFromErrno(errno));
        ::close(socket);
        return false;
    }
    // Even a connect that succeeds at once (loopback) is taken from the wait
    // below, in the same way as every other.
    InFlight.push_back(TAttempt{socket, index});
    return true;
}

// Closes only the pending attempts; the winner is removed from InFlight first and survives.
void TIdStaggeredConnect::CloseAll() noexcept {
    for (const TAttempt& attempt : InFlight) {
        ::close(attempt.Socket);
    }
    InFlight.clear();
}

int TIdStaggeredConnect::Connect(const std::vector<std::string>& addresses, int timeout) {
    // Outcomes starts all zero; a nonzero entry means the address was tried and failed, which
    // Attempts and RaiseFailure rely on.
    Addresses = addresses;
    Outcomes.assign(addresses.size(), 0);
    const bool bounded = timeout >= 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(bounded ? timeout : 0);
    size_t next = 0;
    Clock::time_point nextStart = Clock::now();
    for (;;) {
        // The next attempt starts when its time has come, or at once when
        // nothing else is under way.
        while (next < Addresses.size() && (InFlight.empty() || Clock::now() >= nextStart)) {
            if (Start(next++)) {
                nextStart = Clock::now() + StaggerDelay;
                // At most one attempt is started per pass. An address that fails to start is
                // passed over without waiting, so if every address fails at Start, the loop goes
                // through them all and InFlight stays empty.
                break;
            }
        }
        // Nothing is pending and nothing is left to start. RaiseFailure always throws.
        if (InFlight.empty()) {
            RaiseFailure(0);
        }
        // The wait ends at the earlier of the overall deadline and the next stagger start: with
        // 5000 ms left and the next start due in 250 ms, it waits 250.
        int wait = bounded ? MillisecondsUntil(deadline) : NoTimeLimit;
        if (next < Addresses.size()) {
            const int untilNext = MillisecondsUntil(nextStart);
            wait = wait == NoTimeLimit ? untilNext : std::min(wait, untilNext);
        }
        TIdSocketList writable;
        for (const TAttempt& attempt : InFlight) {
            writable.push_back(attempt.Socket);
        }
        const int rc = Stack.WaitForSockets(nullptr, &writable, nullptr, wait);
        if (rc < 0) {
            const int code = Stack.LastSocketError();
            CloseAll();
            Stack.ThrowSocketError(code);
        }
        // Nothing ready means the stack's waits were cut short, the deadline passed, or only the
        // stagger time came; in the last case the loop just starts the next attempt.
        if (rc == 0) {
            if (Stack.WaitsEnded()) {
                CloseAll();
                Stack.ThrowSocketError(TIdInterruptibleStack::InterruptedCode);
            }
            if (bounded && Clock::now() >= deadline) {
                RaiseFailure(TimedOutCode);
            }
            continue;
        }
        // Several sockets may be ready at once; they are taken in the order returned, and the
        // first success wins.
        for (int ready : writable) {
            const auto found = std::find_if(InFlight.begin(), InFlight.end(),
                                            [ready](const TAttempt& attempt) { return attempt.Socket == ready; });
            if (found == InFlight.end()) {
                continue;
            }
            const TAttempt attempt = *found;
            InFlight.erase(found);
            const int error = SocketErrorOf(attempt.Socket);
            // The winner is already out of InFlight, so CloseAll closes only the others; the
            // winner is then switched back to blocking mode for the caller.
            if (error == 0) {
                CloseAll();
                const int flags = ::fcntl(attempt.Socket, F_GETFL);
                if (flags == -1 || ::fcntl(attempt.Socket, F_SETFL, flags & ~O_NONBLOCK) == -1) {
                    const int code = TIdStackWinsock::SocketErrorFromErrno(errno);
                    ::close(attempt.Socket);
                    Stack.ThrowSocketError(code);
                }
                return attempt.Socket;
            }
            Record(attempt.Index, TIdStackWinsock::SocketErrorFromErrno(error));
            ::close(attempt.Socket);
            // A failed attempt hands over to the next at once.
            nextStart = Clock::now();
        }
    }
}

// Each address that failed, with its code, in the order given; untried addresses and the winner
// have no code and are left out.
std::vector<TIdDialFailure::TAttempt> TIdStaggeredConnect::Attempts() const {
    std::vector<TIdDialFailure::TAttempt> tried;
    for (size_t i = 0; i < Outcomes.size(); ++i) {
        if (Outcomes[i] != 0) {
            tried.push_back({Addresses[i], Outcomes[i]});
        }
    }
    return tried;
}

// Gives a few codes their own short words. Other codes use the table text without its full stop,
// or the bare number when the table has no text.
std::string TIdStaggeredConnect::OutcomeWords(int code) {
    switch (code) {
        case 10061:
            // TRANSLATORS: what one address did, after the address: "127.0.0.1 refused".
            return Tr("refused");
        case TimedOutCode:
            return Tr("no answer");
        case 10051:
        case 10065:
            return Tr("unreachable");
        default: {
            std::string text = TIdStack::SocketErrorWords(code);
            if (!text.empty() && text.back() == '.') {
                text.pop_back();
            }
            return text.empty() ? TrFormat("failed (error {0})", std::to_string(code)) : TrFormat("failed ({0})", text);
        }
    }
}

// Called with 0 only when nothing is pending. On time-out, every pending attempt is first marked
// with TimedOutCode.
void TIdStaggeredConnect::RaiseFailure(int pendingCode) {
    // What was still under way when the bound passed had no answer.
    for (const TAttempt& attempt : InFlight) {
        Record(attempt.Index, pendingCode);
    }
    CloseAll();
    std::vector<size_t> tried;
    for (size_t i = 0; i < Outcomes.size(); ++i) {
        if (Outcomes[i] != 0) {
            tried.push_back(i);
        }
    }
    // With one address tried, or none, the plain socket error is raised, as a single connect would
    // raise it; with none tried, pendingCode is used.
    if (tried.size() <= 1) {
        Stack.ThrowSocketError(tried.empty() ? pendingCode : Outcomes[tried.front()]);
    }
    // The kind of the whole: no answer only when no address answered at all.
    int code = TimedOutCode;
    // TRANSLATORS: followed by each address tried and what it did, as "127.0.0.1 refused, ::1 no answer".
    std::string text = TrFormat("Could not connect to {0}:", Host);
    for (size_t n = 0; n < tried.size(); ++n) {
        const int outcome = Outcomes[tried[n]];
        // The first outcome other than no answer sets the code, so a refusal among time-outs makes
        // the whole count as refused: no answer, refused, unreachable gives refused.
        if (outcome != TimedOutCode && code == TimedOutCode) {
            code = outcome;
        }
        text += (n == 0 ? " " : ", ") + Addresses[tried[n]] + " " + OutcomeWords(outcome);
    }
    throw EIdConnectFailed(code, text + ".");
}
