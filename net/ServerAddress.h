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
// The host is a name, an IPv4 address or an IPv6 address; an IPv6 address
// with a port goes in brackets ("[2001:db8::1]:995", "pop3s://[::1]"), one
// without may stand bare ("::1"). The scheme is read in any case; blanks
// around the text and one trailing slash are ignored.
struct TServerAddress {
    std::string Host;
    int Port = 110;
    TIdTlsMode TlsMode = TIdTlsMode::ExplicitIfOffered;

    // Raises EInvalidServerAddress for an unknown scheme, a missing host, a
    // port that is not a number from 1 to 65535, or brackets around anything
    // but an IPv6 address. Host never keeps the brackets.
    static TServerAddress Parse(const std::string& text);
    // "host:port" ("[v6]:port"), the key under which a trusted certificate,
    // TLS seen before and a plain-text answer are kept.
    std::string Key() const;
    // Whether the host is an IPv4 or IPv6 address as the system reads one
    // (inet_pton: four decimal fields; "$7F.0.0.1" is a name), rather than a
    // name. The one rule for the connect, the certificate's host check and
    // the keys.
    static bool IsAddress(const std::string& host);
    static bool IsIPv6(const std::string& host);
    // Whether the host is this computer itself ("localhost", 127.x.x.x, ::1),
    // where nothing crosses a network.
    static bool IsLoopbackHost(const std::string& host);

    static constexpr int Pop3sPort = 995;
};
