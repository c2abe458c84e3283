#pragma once

#include <string>
#include <string_view>

#include "net/IdStackWinsock.h"

// A socket stack whose one "TCP connection" is a local socket pair: the peer
// end has already sent the given bytes and then shut its sending side, so a
// client reads exactly those bytes and then the close, with no network, no
// port and no timing in between. What the client writes stays readable at the
// peer end. Everything but making, binding and connecting the socket goes to
// the system as usual.
class TSocketPairStack : public TIdStackWinsock {
public:
    // Aborts when the pair cannot be made or the bytes do not fit in its
    // buffer (libFuzzer's inputs are far smaller).
    explicit TSocketPairStack(std::string_view serverBytes);
    ~TSocketPairStack() override;
    TSocketPairStack(const TSocketPairStack&) = delete;
    TSocketPairStack& operator=(const TSocketPairStack&) = delete;

    // The client's end, once; later calls fail as a system out of sockets.
    int WSSocket(int family, int type, int protocol) override;
    int WSBind(int socket, int family, const std::string& ip, int port) override;
    int WSConnect(int socket, int family, const std::string& ip, int port, int timeout) override;
    int WSSetSockOpt(int socket, int level, int name, const void* value, int length) override;
    void WSGetPeerName(int socket, int& family, std::string& ip, int& port) override;
    void WSGetSockName(int socket, int& family, std::string& ip, int& port) override;

    // Everything the client has written so far.
    std::string ClientBytes();

private:
    int ClientEnd = -1;
    int ServerEnd = -1;
    bool Handed = false;
};
