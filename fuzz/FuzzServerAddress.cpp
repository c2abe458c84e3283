// The forms of the server field (TServerAddress::Parse) on any text: it never
// crashes and raises nothing but EInvalidServerAddress; what it accepts is a
// usable address (an IPv6 address the only host with a colon), and writing
// it back in its own form parses to the same address again.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "net/ServerAddress.h"

namespace {

// Aborts, naming the line of the check that failed.
void Require(bool condition, int line = __builtin_LINE()) {
    if (!condition) {
        std::fprintf(stderr, "check failed at %s:%d\n", __FILE__, line);
        std::abort();
    }
}

// The address in the form the user would type for it.
std::string Written(const TServerAddress& address) {
    // An IPv6 address goes in brackets, as the key has it.
    const std::string hostAndPort = address.Key();
    switch (address.TlsMode) {
        case TIdTlsMode::None:
            return "pop3://" + hostAndPort;
        case TIdTlsMode::Implicit:
            return "pop3s://" + hostAndPort;
        case TIdTlsMode::ExplicitIfOffered:
            return hostAndPort;
    }
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    TServerAddress address;
    try {
        address = TServerAddress::Parse(text);
    } catch (const EInvalidServerAddress& e) {
        Require(!e.Message.empty());
        return 0;
    }
    Require(!address.Host.empty());
    Require(address.Port >= 1 && address.Port <= 65535);
    Require(std::none_of(address.Host.begin(), address.Host.end(),
                         [](unsigned char c) { return c <= ' ' || c == 127 || c == '/' || c == '[' || c == ']'; }));
    // A colon only in an IPv6 address, which the key brackets.
    const bool ipv6 = TServerAddress::IsIPv6(address.Host);
    Require(ipv6 || address.Host.find(':') == std::string::npos);
    Require(address.Key() == (ipv6 ? "[" + address.Host + "]" : address.Host) + ":" + std::to_string(address.Port));
    // A plain port 995 means TLS from the first byte, so the form without a
    // scheme never stands for STLS there.
    Require(address.TlsMode != TIdTlsMode::ExplicitIfOffered || address.Port != TServerAddress::Pop3sPort);

    const TServerAddress again = TServerAddress::Parse(Written(address));
    Require(again.Host == address.Host && again.Port == address.Port && again.TlsMode == address.TlsMode);
    return 0;
}
