/*
 * Supplies the half of the socket stack that is the same on every system: the English error texts
 * and their translations, a coarse grouping of codes, turning a failed call's -1 into an
 * EIdSocketError, and host resolution. CheckSocketResult reads LastSocketError and passes any code
 * the caller did not list as ignored to ThrowSocketError. ThrowSocketError builds its text through
 * the virtual SocketErrorMessage, so a subclass can change the wording. IsDottedQuad and the
 * subclasses' TextToAddress both split text with SplitDottedFields.
 */
#include "net/IdStack.h"

#include <sys/socket.h>

#include <algorithm>
#include <utility>

#include "net/IdException.h"
#include "platform/core/SysUtils.h"
#include "platform/core/Translation.h"

// Empty until something assigns a stack; assigning a new one destroys the old one through the
// unique_ptr.
std::unique_ptr<TIdStack> SocketStack;

namespace {

// Texts are marked with TrNoop, not translated, so the table can stay a compile-time constant;
// SocketErrorWords translates them on use.
struct TIdSocketErrorEntry {
    int Code;
    const char* Text;
};

// Searched one entry at a time by SocketErrorText; a code absent here, such as the lookup codes
// from 11001 up, has no text.
constexpr TIdSocketErrorEntry SocketErrorTexts[] = {
    {10004, TrNoop("Interrupted system call.")},
    {10009, TrNoop("Bad file number.")},
    {10013, TrNoop("Access denied.")},
    {10014, TrNoop("Bad address.")},
    {10022, TrNoop("Invalid argument.")},
    {10024, TrNoop("Too many open files.")},
    {10035, TrNoop("Operation would block. ")},
    {10036, TrNoop("Operation now in progress.")},
    {10037, TrNoop("Operation already in progress.")},
    {10038, TrNoop("Socket operation on non-socket.")},
    {10039, TrNoop("Destination address required.")},
    {10040, TrNoop("Message too long.")},
    {10041, TrNoop("Protocol wrong type for socket.")},
    {10042, TrNoop("Bad protocol option.")},
    {10043, TrNoop("Protocol not supported.")},
    {10044, TrNoop("Socket type not supported.")},
    {10045, TrNoop("Operation not supported on socket.")},
    {10046, TrNoop("Protocol family not supported.")},
    {10047, TrNoop("Address family not supported by protocol family.")},
    {10048, TrNoop("Address already in use.")},
    {10049, TrNoop("Cannot assign requested address.")},
    {10050, TrNoop("Network is down.")},
    {10051, TrNoop("Network is unreachable.")},
    {10052, TrNoop("Net dropped connection or reset.")},
    {10053, TrNoop("Software caused connection abort.")},
    {10054, TrNoop("Connection reset by peer.")},
    {10055, TrNoop("No buffer space available.")},
    {10056, TrNoop("Socket is already connected.")},
    {10057, TrNoop("Socket is not connected.")},
    {10058, TrNoop("Cannot send or receive after socket is closed.")},
    {10059, TrNoop("Too many references, cannot splice.")},
    {10060, TrNoop("Connection timed out.")},
    {10061, TrNoop("Connection refused.")},
    {10062, TrNoop("Too many levels of symbolic links.")},
    {10063, TrNoop("File name too long.")},
    {10064, TrNoop("Host is down.")},
    {10065, TrNoop("No route to host.")},
    {10066, TrNoop("Directory not empty")},
};

// Accepts only integers from 0 to 255; "256" and "-1" both fail on the range.
bool OctetIsValid(const std::string& field) {
    int32_t value = 0;
    return TryStrToInt(field, value) && value >= 0 && value <= 255;
}

}  // namespace

// The four lookup codes all count as host not found; 10061 (refused) and 10065 (no route) both
// count as cannot connect; 10054 (reset) counts as a lost connection. Unlisted codes, unmapped
// system errors included, are Other.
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

// Returns a pointer into the static table, still in English.
const char* TIdStack::SocketErrorText(int code) noexcept {
    for (const auto& entry : SocketErrorTexts) {
        if (entry.Code == code) {
            return entry.Text;
        }
    }
    return "";
}

std::string TIdStack::SocketErrorWords(int code) {
    const char* text = SocketErrorText(code);
    // A code outside the table gives an empty string without calling Tr.
    return *text == '\0' ? std::string() : Tr(text);
}

// For 10061 this gives the formatted prefix with "10061", CRLF, and the translated "Connection
// refused."; for a code outside the table the message ends at the CRLF.
std::string TIdStack::SocketErrorMessage(int code) {
    // TRANSLATORS: {0} is the error's number, as in "Socket Error # 10061".
    return TrFormat("Socket Error # {0}", std::to_string(code)) + "\r\n" + SocketErrorWords(code);
}

// The family is always AF_INET. A refused socket raises EIdInvalidSocket, which carries no system
// code.
int TIdStack::CreateSocket(int type, int protocol) {
    const int socket = WSSocket(AF_INET, type, protocol);
    if (socket == -1) {
        throw EIdInvalidSocket();
    }
    return socket;
}

// Returns true only so the caller can handle one of the listed codes itself; every other failure
// leaves through ThrowSocketError, which never returns. With an empty list, any -1 raises.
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

// SameText ignores case, so "localhost" also skips the resolver.
std::string TIdStack::LookUpHost(const std::string& host) {
    if (SameText(host, "LOCALHOST")) {
        return "127.0.0.1";
    }
    if (IsDottedQuad(host)) {
        return host;
    }
    return HostByName(host);
}

// The loop takes exactly three fields; once no full stop is left, the remaining ones are empty.
// "10.0.0.1.5" gives "10", "0", "0", "1.5"; "10.0" gives "10", "0", "", "".
std::array<std::string, 4> TIdStack::SplitDottedFields(const std::string& text) {
    std::array<std::string, 4> fields;
    std::string rest = text;
    for (size_t i = 0; i < 3; ++i) {
        const size_t dot = rest.find('.');
        if (dot == std::string::npos) {
            // std::exchange moves the rest out and leaves it empty, so the later fields get
            // nothing.
            fields[i] = std::exchange(rest, std::string());
        } else {
            fields[i] = rest.substr(0, dot);
            rest.erase(0, dot + 1);
        }
    }
    fields[3] = std::move(rest);
    return fields;
}

// Because the fourth field keeps any further full stops, "1.2.3.4.5" fails: "4.5" is not an
// integer.
bool TIdStack::IsDottedQuad(const std::string& text) const {
    const auto fields = SplitDottedFields(text);
    return std::all_of(fields.begin(), fields.end(), OctetIsValid);
}
