#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/core/Exception.h"

// The exceptions of the connection classes. Each one carries exactly the
// message text a user is shown; the ones with a fixed text supply it
// themselves.

// Base of every connection exception.
class EIdException : public Exception {
public:
    using Exception::Exception;
};

// An exception that marks an expected end rather than a fault.
class EIdSilentException : public EIdException {
public:
    using EIdException::EIdException;
};

// The connection is closed (by the peer, or no socket is open).
class EIdConnClosedGracefully : public EIdSilentException {
public:
    EIdConnClosedGracefully() : EIdSilentException("Connection Closed Gracefully.") {}
};

// The server's reply is not among the allowed ones. The message is the reply's
// last line; ServerCode is the classification of that reply.
class EIdProtocolReplyError : public EIdException {
public:
    EIdProtocolReplyError(int32_t serverCode, std::string message)
        : EIdException(std::move(message)), ServerCode(serverCode) {}

    int32_t ServerCode;
};

// The server broke the protocol: a line that is no POP3 status line where one
// was due, a line nobody asked for, or a value POP3 does not allow (a negative
// count). The message says which, quoting the server's line as it came.
class EIdUnexpectedReply : public EIdException {
public:
    using EIdException::EIdException;
};

class EIdTCPConnectionError : public EIdException {
public:
    using EIdException::EIdException;
};

// More bytes were asked of the input buffer than it holds.
class EIdNotEnoughDataInBuffer : public EIdTCPConnectionError {
public:
    EIdNotEnoughDataInBuffer() : EIdTCPConnectionError("Not enough data in buffer.") {}
};

// A bound the connection sets on the peer ran out; the connection has been
// dropped before this was raised.
class EIdBoundExceeded : public EIdException {
public:
    using EIdException::EIdException;
};

// No reply line arrived within the connection's ReadTimeout.
class EIdReadTimeout : public EIdBoundExceeded {
public:
    EIdReadTimeout() : EIdBoundExceeded("Read timed out.") {}
};

// The peer sent more than MaxLineLength bytes without a line end.
class EIdMaxLineLengthExceeded : public EIdBoundExceeded {
public:
    EIdMaxLineLengthExceeded() : EIdBoundExceeded("Max line length exceeded.") {}
};

// A text meant for one protocol line holds CR, LF or NUL and would smuggle
// further commands onto the wire; nothing has been sent.
class EIdInvalidCommandText : public EIdException {
public:
    using EIdException::EIdException;
};

// What a socket error code means to a caller that acts on it.
enum class TIdSocketErrorKind {
    HostNotFound,    // the name lookup found nothing (11001..11004)
    TimedOut,        // no answer within a bound (10060)
    Interrupted,     // a wait was cut short on purpose (10004)
    CannotConnect,   // refused, unreachable, no such address here
    ConnectionLost,  // the connection was reset, aborted or closed
    Other
};

// The kind of a Windows Sockets style code; decided beside the table of codes.
TIdSocketErrorKind SocketErrorKindOf(int32_t code) noexcept;

// A socket call failed; ErrorCode is the Windows Sockets style code (10000 and
// up, name lookups 11001 and up), Kind what it means, and the message is
// "Socket Error # <code>\r\n<text of the code>".
class EIdSocketError : public EIdException {
public:
    EIdSocketError(int32_t errorCode, std::string message)
        : EIdException(std::move(message)), ErrorCode(errorCode), Kind(SocketErrorKindOf(errorCode)) {}

    int32_t ErrorCode;
    TIdSocketErrorKind Kind;
};

// A session's connect to a name with several addresses failed on all of them.
// The message names each address tried and what became of it ("Could not
// connect to mail.example.com: 192.0.2.1 refused, 2001:db8::1 no answer.");
// ErrorCode is 10060 when none answered, else the first other code.
class EIdConnectFailed : public EIdSocketError {
public:
    using EIdSocketError::EIdSocketError;
};

class EIdAlreadyConnected : public EIdException {
public:
    EIdAlreadyConnected() : EIdException("Already connected.") {}
};

class EIdInvalidSocket : public EIdException {
public:
    EIdInvalidSocket() : EIdException("Cannot allocate socket.") {}
};

class EIdSocketHandleError : public EIdException {
public:
    using EIdException::EIdException;
};

class EIdCouldNotBindSocket : public EIdSocketHandleError {
public:
    EIdCouldNotBindSocket() : EIdSocketHandleError("Could not bind socket. Address and port are already in use.") {}
};

class EIdStackError : public EIdException {
public:
    using EIdException::EIdException;
};

// The sockets library could not be loaded; the message names its file.
class EIdStackCanNotLoadWinsock : public EIdException {
public:
    explicit EIdStackCanNotLoadWinsock(const std::string& libraryName)
        : EIdException(libraryName + " could not be loaded.") {}
};

class EIdStackInitializationFailed : public EIdStackError {
public:
    EIdStackInitializationFailed() : EIdStackError("Winsock Initialization Error.") {}
};

class EIdStackSetSizeExceeded : public EIdStackError {
public:
    EIdStackSetSizeExceeded() : EIdStackError("Set Size Exceeded.") {}
};

// A secure connection could not be set up or broke down. The message names the
// server and says why, in everyday words; it never carries what was sent.
class EIdTlsError : public EIdException {
public:
    EIdTlsError(const std::string& host, const std::string& reason)
        : EIdException("The secure connection to " + host + " failed: " + reason) {}

protected:
    struct TFullText {};
    EIdTlsError(TFullText, std::string message) : EIdException(std::move(message)) {}
};

// Encryption was expected of this server (it has set up TLS with this user
// before, or a certificate is trusted for it) and it is missing now: what an
// attacker between client and server looks like. Raised before USER is sent.
class EIdEncryptionMissing : public EIdTlsError {
public:
    explicit EIdEncryptionMissing(const std::string& host)
        : EIdTlsError(TFullText{}, host +
                                       " offered encryption before and does not offer it now, so the password was not "
                                       "sent: someone between this computer and the server may be removing it.") {}
};

// The server offers no encryption and the user has not agreed to send the
// password in plain text to it. Raised before USER is sent.
class EIdPlaintextRefused : public EIdTlsError {
public:
    explicit EIdPlaintextRefused(const std::string& host)
        : EIdTlsError(TFullText{}, host +
                                       " offers no encryption: the password would go over the network in plain "
                                       "text, and that was not agreed to, so it was not sent.") {}
};

// What a certificate shows a user who is asked to trust it.
struct TIdCertificateFacts {
    // SHA-256 of the DER form, as upper-case hex pairs joined by colons.
    std::string Fingerprint;
    // The validity dates, as "YYYY-MM-DD HH:MM:SS UTC".
    std::string ValidFrom;
    std::string ValidUntil;
};

// The server's certificate could not be verified (untrusted, expired, for
// another name, ...). It carries what is needed to trust it on first use.
class EIdCertificateError : public EIdTlsError {
public:
    EIdCertificateError(std::string message, TIdCertificateFacts facts)
        : EIdTlsError(TFullText{}, std::move(message)), Facts(std::move(facts)) {}

    TIdCertificateFacts Facts;
};

// The server presented a certificate other than the one trusted for it.
class EIdCertificateChanged : public EIdCertificateError {
public:
    EIdCertificateChanged(const std::string& host, TIdCertificateFacts facts, std::string trustedFingerprint)
        : EIdCertificateError("The certificate of " + host + " has changed since it was trusted.\nTrusted: " +
                                  trustedFingerprint + "\nPresented now: " + facts.Fingerprint,
                              facts),
          TrustedFingerprint(std::move(trustedFingerprint)) {}

    std::string TrustedFingerprint;
};
