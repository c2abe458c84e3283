#pragma once

#include <functional>
#include <string>

#include "net/IdTCPConnection.h"

enum class TSocksVersion { svNoSocks };
enum class TSocksAuthentication { saNoAuthentication };

// Proxy settings of a client. Nothing changes them, so a client always
// connects to its host directly.
struct TSocksInfo {
    TSocksVersion Version = TSocksVersion::svNoSocks;
    TSocksAuthentication Authentication = TSocksAuthentication::saNoAuthentication;
    int Port = 0;
};

// The client side of a TCP connection: Connect opens a stream socket, binds it
// to BoundIP, resolves Host and connects to Host:Port within ConnectTimeout.
//
// Throws (Connect): EIdAlreadyConnected, EIdInvalidSocket,
// EIdCouldNotBindSocket, EIdSocketError (bind, option, lookup or connect
// failed; 10060 when ConnectTimeout passes), EConvertError; after any failure
// past the socket's creation the socket has been released.
class TIdTCPClient : public TIdTCPConnection {
public:
    TIdTCPClient() = default;
    explicit TIdTCPClient(TIdStack& stack) : TIdTCPConnection(stack) {}

    virtual void Connect();

    std::string BoundIP;
    std::string Host;
    std::function<void(TIdTCPClient* sender)> OnConnected;
    int Port = 0;
    TSocksInfo SocksInfo;
    bool UseNagle = true;
    // Milliseconds the TCP connect may take (NoTimeLimit: as long as the
    // system tries). The name lookup is not covered.
    int ConnectTimeout = 30000;
    // When set, Connect takes its socket from here (host, port, the connect
    // bound) instead of binding, resolving and connecting itself: a session
    // reaches every address of a name, IPv4 and IPv6. Unset, the client keeps
    // to the one IPv4 address above.
    std::function<int(const std::string& host, int port, int timeout)> Dial;

protected:
    virtual void DoOnConnected();

private:
    void SetNoDelayUnlessNagle();
};
