#include "net/ServerAddress.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "platform/core/SysUtils.h"
#include "platform/core/Translation.h"

namespace {

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Only spaces and tabs are trimmed. An all-blank text gives an empty string, which CheckHost later
// rejects.
std::string TrimBlanks(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

int ParsePort(const std::string& port, const std::string& typed) {
    // Allowing at most five digits keeps stoi from overflowing and rejects signs and blanks; "0",
    // "" and "99999" all raise.
    const bool digits = !port.empty() && port.size() <= 5 &&
                        std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); });
    const int value = digits ? std::stoi(port) : 0;
    if (value < 1 || value > 65535) {
        throw EInvalidServerAddress(TrFormat("The port {0} in the server address {1} is not a number from 1 to 65535.",
                                             Quoted(port), Quoted(typed)));
    }
    return value;
}

void CheckHost(const std::string& host, const std::string& typed) {
    if (host.empty()) {
        throw EInvalidServerAddress(TrFormat("The server address {0} names no server.", Quoted(typed)));
    }
    // A colon still in the host means several colons without brackets, as in "::1", which must
    // then be a valid IPv6 address; "a:b:c" raises.
    if (host.find(':') != std::string::npos && !TServerAddress::IsAddress(host)) {
        throw EInvalidServerAddress(
            TrFormat("The server address {0} is not an IPv6 address; write one in brackets, as [2001:db8::1]:995.",
                     Quoted(typed)));
    }
    // A control character (NUL, a line break) would cut the name short in the
    // lookup while the whole text names the server in the trusted certificates.
    const bool controlCharacter =
        std::any_of(host.begin(), host.end(), [](unsigned char c) { return c < 32 || c == 127; });
    // Brackets count as foreign here because Parse has already removed any that enclose an IPv6
    // address.
    if (controlCharacter || host.find_first_of(" \t/\\@?#[]") != std::string::npos) {
        throw EInvalidServerAddress(
            TrFormat("The server address {0} holds characters no server name has.", Quoted(typed)));
    }
}

}  // namespace

TServerAddress TServerAddress::Parse(const std::string& text) {
    const std::string typed = TrimBlanks(text);
    TServerAddress address;
    std::string rest = typed;
    bool schemeGiven = false;
    const size_t separator = typed.find("://");
    if (separator != std::string::npos) {
        const std::string scheme = Lower(typed.substr(0, separator));
        if (scheme == "pop3s") {
            address.TlsMode = TIdTlsMode::Implicit;
            address.Port = Pop3sPort;
        } else if (scheme == "pop3") {
            address.TlsMode = TIdTlsMode::None;
        } else {
            throw EInvalidServerAddress(
                TrFormat("The server address {0} begins with the unknown scheme {1}; use pop3:// or pop3s://.",
                         Quoted(typed), Quoted(typed.substr(0, separator))));
        }
        schemeGiven = true;
        rest = typed.substr(separator + 3);
        if (!rest.empty() && rest.back() == '/') {
            rest.pop_back();
        }
    }
    // "[v6]" or "[v6]:port"; a bare IPv6 address (several colons) has no
    // port, since its last colon is its own.
    std::optional<std::string> port;
    // Examples: "[::1]:995" gives host "::1" and port "995"; "[::1]x" raises; "[]" leaves an empty
    // host for CheckHost to reject; "[::1]:" gives an empty port, which ParsePort rejects.
    if (!rest.empty() && rest.front() == '[') {
        const size_t close = rest.find(']');
        const std::string after = close == std::string::npos ? std::string() : rest.substr(close + 1);
        if (close == std::string::npos || (!after.empty() && after.front() != ':')) {
            throw EInvalidServerAddress(TrFormat(
                "The server address {0} opens a bracket that does not close around an IPv6 address.", Quoted(typed)));
        }
        std::string inside = rest.substr(1, close - 1);
        if (!inside.empty() && !IsIPv6(inside)) {
            throw EInvalidServerAddress(
                TrFormat("The server address {0} holds {1} in brackets, which is not an IPv6 address.", Quoted(typed),
                         Quoted(inside)));
        }
        if (!after.empty()) {
            port = after.substr(1);
        }
        rest = std::move(inside);
    } else {
        const size_t colon = rest.rfind(':');
        // Only a single colon splits off a port, so "host:110" splits while "::1" stays whole.
        if (colon != std::string::npos && rest.find(':') == colon) {
            port = rest.substr(colon + 1);
            rest.erase(colon);
        }
    }
    if (port) {
        address.Port = ParsePort(*port, typed);
        if (!schemeGiven && address.Port == Pop3sPort) {
            address.TlsMode = TIdTlsMode::Implicit;
        }
    }
    CheckHost(rest, typed);
    address.Host = rest;
    return address;
}

std::string TServerAddress::Key() const {
    // IPv6 hosts get their brackets back so the port's colon is unambiguous: "::1" on port 110
    // gives "[::1]:110".
    return (IsIPv6(Host) ? "[" + Host + "]" : Host) + ":" + std::to_string(Port);
}

bool TServerAddress::IsAddress(const std::string& host) {
    in_addr v4{};
    return ::inet_pton(AF_INET, host.c_str(), &v4) == 1 || IsIPv6(host);
}

bool TServerAddress::IsIPv6(const std::string& host) {
    in6_addr v6{};
    return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

bool TServerAddress::IsLoopbackHost(const std::string& host) {
    if (SameText(host, "localhost")) {
        return true;
    }
    in_addr address{};
    if (::inet_pton(AF_INET, host.c_str(), &address) == 1) {
        // s_addr is in network order; after ntohl its top octet is the first field, so any
        // 127.x.x.x counts as loopback.
        return (ntohl(address.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}
