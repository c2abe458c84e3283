#include "net/IdStack.h"

#include <sys/socket.h>

#include <algorithm>
#include <utility>

#include "net/IdException.h"
#include "platform/core/SysUtils.h"

std::unique_ptr<TIdStack> SocketStack;

namespace {

struct TIdSocketErrorEntry {
    int Code;
    const char* Text;
};

constexpr TIdSocketErrorEntry SocketErrorTexts[] = {
    {10004, "Interrupted system call."},
    {10009, "Bad file number."},
    {10013, "Access denied."},
    {10014, "Bad address."},
    {10022, "Invalid argument."},
    {10024, "Too many open files."},
    {10035, "Operation would block. "},
    {10036, "Operation now in progress."},
    {10037, "Operation already in progress."},
    {10038, "Socket operation on non-socket."},
    {10039, "Destination address required."},
    {10040, "Message too long."},
    {10041, "Protocol wrong type for socket."},
    {10042, "Bad protocol option."},
    {10043, "Protocol not supported."},
    {10044, "Socket type not supported."},
    {10045, "Operation not supported on socket."},
    {10046, "Protocol family not supported."},
    {10047, "Address family not supported by protocol family."},
    {10048, "Address already in use."},
    {10049, "Cannot assign requested address."},
    {10050, "Network is down."},
    {10051, "Network is unreachable."},
    {10052, "Net dropped connection or reset."},
    {10053, "Software caused connection abort."},
    {10054, "Connection reset by peer."},
    {10055, "No buffer space available."},
    {10056, "Socket is already connected."},
    {10057, "Socket is not connected."},
    {10058, "Cannot send or receive after socket is closed."},
    {10059, "Too many references, cannot splice."},
    {10060, "Connection timed out."},
    {10061, "Connection refused."},
    {10062, "Too many levels of symbolic links."},
    {10063, "File name too long."},
    {10064, "Host is down."},
    {10065, "No route to host."},
    {10066, "Directory not empty"},
};

bool OctetIsValid(const std::string& field) {
    int32_t value = 0;
    return TryStrToInt(field, value) && value >= 0 && value <= 255;
}

}  // namespace

TIdSocketErrorKind SocketErrorKindOf(int32_t code) noexcept {
    switch (code) {
        case 11001:
        case 11002:
        case 11003:
        case 11004:
            return TIdSocketErrorKind::HostNotFound;
        case 10060:
            return TIdSocketErrorKind::TimedOut;
        case 10004:
            return TIdSocketErrorKind::Interrupted;
        case 10049:
        case 10050:
        case 10051:
        case 10061:
        case 10064:
        case 10065:
            return TIdSocketErrorKind::CannotConnect;
        case 10052:
        case 10053:
        case 10054:
        case 10057:
        case 10058:
            return TIdSocketErrorKind::ConnectionLost;
        default:
            return TIdSocketErrorKind::Other;
    }
}

const char* TIdStack::SocketErrorText(int code) noexcept {
    for (const auto& entry : SocketErrorTexts) {
        if (entry.Code == code) {
            return entry.Text;
        }
    }
    return "";
}

std::string TIdStack::SocketErrorMessage(int code) {
    return "Socket Error # " + std::to_string(code) + "\r\n" + SocketErrorText(code);
}

int TIdStack::CreateSocket(int type, int protocol) {
    const int socket = WSSocket(AF_INET, type, protocol);
    if (socket == -1) {
        throw EIdInvalidSocket();
    }
    return socket;
}

bool TIdStack::CheckSocketResult(int result, const std::vector<int>& ignored) {
    if (result != -1) {
        return false;
    }
    const int code = LastSocketError();
    if (std::find(ignored.begin(), ignored.end(), code) != ignored.end()) {
        return true;
    }
    ThrowSocketError(code);
}

void TIdStack::ThrowSocketError(int code) {
    throw EIdSocketError(code, SocketErrorMessage(code));
}

std::string TIdStack::LookUpHost(const std::string& host) {
    if (SameText(host, "LOCALHOST")) {
        return "127.0.0.1";
    }
    if (IsDottedQuad(host)) {
        return host;
    }
    return HostByName(host);
}

std::array<std::string, 4> TIdStack::SplitDottedFields(const std::string& text) {
    std::array<std::string, 4> fields;
    std::string rest = text;
    for (size_t i = 0; i < 3; ++i) {
        const size_t dot = rest.find('.');
        if (dot == std::string::npos) {
            fields[i] = std::exchange(rest, std::string());
        } else {
            fields[i] = rest.substr(0, dot);
            rest.erase(0, dot + 1);
        }
    }
    fields[3] = std::move(rest);
    return fields;
}

bool TIdStack::IsDottedQuad(const std::string& text) const {
    const auto fields = SplitDottedFields(text);
    return std::all_of(fields.begin(), fields.end(), OctetIsValid);
}
