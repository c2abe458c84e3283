#pragma once

#include <string>

#include "net/IdStack.h"

// The socket stack on the system's BSD sockets (IPv4; the address read-back
// also knows IPv6, for the sockets a session connects itself). The system's error
// numbers are turned into the Windows Sockets codes of the same meaning right
// after each failed call, and kept per thread for LastSocketError.
//
// Differences from a blocking select-based stack that callers may notice:
// waits use poll (so socket numbers above 1023 work), an interrupted call or
// wait is resumed, sends never raise SIGPIPE (a send on a connection the peer
// has closed fails with 10058), and connects are bounded by their time-out.
//
// Throws: see TIdStack; HostByName raises EIdSocketError with 11001..11004 for
// a failed lookup.
class TIdStackWinsock : public TIdStack {
public:
    // The sockets library of this system is always there and needs no start,
    // so creation cannot fail (EIdStackCanNotLoadWinsock and
    // EIdStackInitializationFailed are never raised here).
    TIdStackWinsock() = default;
    ~TIdStackWinsock() override = default;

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
    int LastSocketError() override;
    void WSGetPeerName(int socket, int& family, std::string& ip, int& port) override;
    void WSGetSockName(int socket, int& family, std::string& ip, int& port) override;
    std::string AddressToText(const TIdInAddr& address) override;
    TIdInAddr TextToAddress(const std::string& text) override;

    // The Windows Sockets code of the same meaning as a system error number;
    // numbers without such a code give UnmappedErrorBase + the number, which
    // lies outside the table of texts.
    static int SocketErrorFromErrno(int systemError) noexcept;
    // The code of a failed getaddrinfo: 11001 host not found, 11002 try again,
    // 11003 no recovery, 11004 no data; EAI_SYSTEM goes through the error
    // number `systemError`.
    static int SocketErrorFromLookup(int lookupError, int systemError) noexcept;

    static constexpr int UnmappedErrorBase = 20000;
    static constexpr int MaxSocketsPerList = 64;

protected:
    // The code of a connect whose wait brought nothing: 10060 here; a stack
    // whose waits can be cut short tells that apart.
    virtual int ConnectWaitEndedCode() const noexcept;

private:
    // The outcome of a non-blocking connect in progress, as a code (0:
    // connected).
    int AwaitConnect(int socket, int timeout);
    // Records the code of a failed call for LastSocketError; returns -1.
    static int Fail(int code) noexcept;
    static int FailWithErrno() noexcept;
    void ReadAddress(int result, const void* address, int& family, std::string& ip, int& port);
};
