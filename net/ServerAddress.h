#pragma once

#include <string>

#include "net/IdTlsMode.h"
#include "platform/core/Exception.h"

// A server field that cannot be used; the message names what is wrong.
class EInvalidServerAddress : public Exception {
public:
    using Exception::Exception;
};

// The server a user typed into "POP3 Server:", in one of these forms:
//   host, host:port      port 110 by default; STLS when offered, except on
//                        port 995, which is TLS from the first byte
//   pop3s://host[:port]  TLS from the first byte, port 995 by default
//   pop3://host[:port]   plain text only, port 110 by default
// The scheme is read in any case; blanks around the text and one trailing
// slash are ignored. IPv4 addresses and names only.
struct TServerAddress {
    std::string Host;
    int Port = 110;
    TIdTlsMode TlsMode = TIdTlsMode::ExplicitIfOffered;

    // Raises EInvalidServerAddress for an unknown scheme, a missing host, a
    // port that is not a number from 1 to 65535, or an IPv6 address.
    static TServerAddress Parse(const std::string& text);
    // "host:port", the key under which a trusted certificate is kept.
    std::string Key() const { return Host + ":" + std::to_string(Port); }
    // Whether the host is this computer itself ("localhost" or 127.x.x.x),
    // where nothing crosses a network.
    bool IsLoopback() const { return IsLoopbackHost(Host); }
    static bool IsLoopbackHost(const std::string& host);

    static constexpr int Pop3Port = 110;
    static constexpr int Pop3sPort = 995;
};
