#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "net/IdInterruptibleStack.h"

// The TCP connect of a session to a host with one or more addresses (RFC
// 8305, "happy eyeballs"): the addresses are tried in the order given, the
// next attempt starting StaggerDelay after the previous one unless that one
// has connected (at once when it has failed); the first to connect wins and
// the others are closed. Every wait goes through the stack, so it watches the
// stack's cancel descriptor, and all of them end by the connect's bound.
//
// Raises EIdSocketError: with one address tried, for its code (10061 refused,
// 10060 when the bound passed); with several, EIdConnectFailed naming each
// address tried and what became of it; 10004 when interrupted.
class TIdStaggeredConnect {
public:
    TIdStaggeredConnect(TIdInterruptibleStack& stack, std::string host, int port);

    // A connected, blocking socket of the first address to connect, within
    // `timeout` ms (NoTimeLimit: none).
    int Connect(const std::vector<std::string>& addresses, int timeout);

    // Each address tried so far with the code it ended with, in the order
    // tried; after Connect() has raised, every address it tried.
    std::vector<TIdDialFailure::TAttempt> Attempts() const;

    static constexpr std::chrono::milliseconds StaggerDelay{250};

private:
    struct TAttempt {
        int Socket = -1;
        size_t Index = 0;
    };

    // Starts the attempt on addresses[index]; false when it failed at once
    // (the outcome is recorded).
    bool Start(size_t index);
    void Record(size_t index, int code);
    void CloseAll() noexcept;
    [[noreturn]] void RaiseFailure(int pendingCode);
    static std::string OutcomeWords(int code);

    TIdInterruptibleStack& Stack;
    std::string Host;
    int Port;
    std::vector<std::string> Addresses;
    std::vector<TAttempt> InFlight;
    // The code each address ended with, in the order tried (0: not tried).
    std::vector<int> Outcomes;
    size_t Tried = 0;
};
