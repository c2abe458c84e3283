/*
 * Runs a TLS client session over a socket driven through the injected TIdStack instead of
 * OpenSSL's own socket layer. A custom BIO forwards OpenSSL's reads and writes to ReceiveRaw and
 * SendRaw, which make non-blocking stack calls and map "nothing now" onto BIO retry flags.
 * Handshake sets up the context and session, repeats SSL_connect while waiting on the socket
 * within a deadline, then judges the peer certificate by the verify result and the trusted
 * fingerprint. Bytes received before the handshake completes are kept so a plain-text POP3 reply
 * can be reported as the server's reason. SocketError carries the last failed socket code from the
 * raw calls to the error messages.
 */
#include "net/IdTlsChannel.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <ctime>
#include <optional>

#include "net/IdGlobal.h"
#include "net/IdStack.h"
#include "net/Pop3Status.h"
#include "net/ServerAddress.h"
#include "platform/core/SysUtils.h"
#include "platform/core/Translation.h"

namespace {

using Clock = std::chrono::steady_clock;

// What a raw call gives when the socket has nothing to offer right now.
constexpr int WouldBlock = -2;
// The stack's error code that RawResult turns into WouldBlock; any other failure code is kept in
// SocketError instead.
constexpr int WouldBlockCode = 10035;

// The BIO's data pointer is the channel set in Configure. Retry flags are cleared first so a stale
// retry never reaches SSL_get_error; on WouldBlock the write-retry flag plus -1 makes OpenSSL
// report SSL_ERROR_WANT_WRITE.
int StackBioWrite(BIO* bio, const char* data, int length) {
    BIO_clear_retry_flags(bio);
    const int n = static_cast<TIdTlsChannel*>(BIO_get_data(bio))->SendRaw(data, length);
    if (n == WouldBlock) {
        BIO_set_retry_write(bio);
        return -1;
    }
    return n;
}

// The same mapping for reads: WouldBlock becomes the read-retry flag, so OpenSSL reports
// SSL_ERROR_WANT_READ, while 0 (peer closed) and -1 (failure) pass through unchanged.
int StackBioRead(BIO* bio, char* data, int length) {
    BIO_clear_retry_flags(bio);
    const int n = static_cast<TIdTlsChannel*>(BIO_get_data(bio))->ReceiveRaw(data, length);
    if (n == WouldBlock) {
        BIO_set_retry_read(bio);
        return -1;
    }
    return n;
}

// Only a flush is reported as done (1); every other control answers 0, as this layer buffers
// nothing of its own.
long StackBioControl(BIO*, int command, long, void*) {
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

// The BIO is marked initialised at once; the channel pointer is attached later by BIO_set_data, so
// no read or write may happen before Configure has set it.
int StackBioCreate(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

// OpenSSL's own socket layer writes without MSG_NOSIGNAL (a peer's reset
// would end the process with SIGPIPE) and around the injected stack; this one
// goes through the stack like every other socket call.
BIO_METHOD* StackBioMethod() {
    // Built once, on first use, and kept for the rest of the process; a function-local static
    // makes that creation thread-safe.
    static BIO_METHOD* const method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "purlox socket stack");
        BIO_meth_set_write(m, StackBioWrite);
        BIO_meth_set_read(m, StackBioRead);
        BIO_meth_set_ctrl(m, StackBioControl);
        BIO_meth_set_create(m, StackBioCreate);
        return m;
    }();
    return method;
}

// The SHA-256 digest of the certificate as upper-case hex pairs joined by colons, the form
// compared with TrustedFingerprint. For example, 32 digest bytes give 32 pairs and 31 colons, 95
// characters. An empty string when the digest cannot be made.
std::string FingerprintOf(X509* certificate) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(certificate, EVP_sha256(), digest, &length) != 1) {
        return std::string();
    }
    std::string text;
    char pair[4];
    for (unsigned int i = 0; i < length; ++i) {
        // pair holds exactly "XX:" and its terminator; the last byte is written without the colon.
        std::snprintf(pair, sizeof pair, i + 1 < length ? "%02X:" : "%02X", digest[i]);
        text += pair;
    }
    return text;
}

// ASN.1 certificate times are UTC; a missing or unparsable time gives "unknown" rather than an
// error.
std::string DateText(const ASN1_TIME* time) {
    std::tm parts{};
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) {
        return "unknown";
    }
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

// The fingerprint and validity dates that go with certificate errors, so the user can judge the
// certificate.
TIdCertificateFacts FactsOf(X509* certificate) {
    return {FingerprintOf(certificate), DateText(X509_get0_notBefore(certificate)),
            DateText(X509_get0_notAfter(certificate))};
}

// The names and addresses a certificate is for: its alternative names, or
// its common name when it has none.
std::string SubjectNamesOf(X509* certificate) {
    std::string names;
    auto add = [&names](const std::string& name) { names += (names.empty() ? "" : ", ") + name; };
    // X509_get_ext_d2i gives a new list the caller owns, or null when the certificate has no such
    // extension; the loop condition covers null, and the list is freed after the loop.
    auto* alternatives =
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; alternatives != nullptr && i < sk_GENERAL_NAME_num(alternatives); ++i) {
        const GENERAL_NAME* entry = sk_GENERAL_NAME_value(alternatives, i);
        if (entry->type == GEN_DNS) {
            const ASN1_IA5STRING* dns = entry->d.dNSName;
            add(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(dns)),
                            static_cast<size_t>(ASN1_STRING_length(dns))));
        } else if (entry->type == GEN_IPADD && ASN1_STRING_length(entry->d.iPAddress) == 4) {
            // Only 4-byte addresses are written out, as dotted quads; other address lengths and
            // other name types are left out of the list.
            const unsigned char* b = ASN1_STRING_get0_data(entry->d.iPAddress);
            add(std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
                std::to_string(b[3]));
        }
    }
    GENERAL_NAMES_free(alternatives);
    if (names.empty()) {
        char common[256] = "";
        // Used only when no DNS name or IPv4 address was found; a subject without a common name
        // leaves the buffer empty, and a generic phrase is used.
        X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, common, sizeof common);
        names = common[0] != '\0' ? common : "another server";
    }
    return names;
}

}  // namespace

// Only stores its arguments; the OpenSSL objects are created by Configure when Handshake runs.
TIdTlsChannel::TIdTlsChannel(TIdStack& stack, int socket, std::string host, std::string trustedFingerprint)
    : Stack(stack), Socket(socket), Host(std::move(host)), TrustedFingerprint(std::move(trustedFingerprint)) {}

// SSL_free also frees the BIO handed over by SSL_set_bio; the session goes before the context it
// was made from.
TIdTlsChannel::~TIdTlsChannel() {
    SSL_free(Session);
    SSL_CTX_free(Context);
}

bool TIdTlsChannel::IsIpAddress() const {
    // The same rule as the connect's: an address is checked as an IP address
    // (either family), anything else as a name, with SNI.
    return TServerAddress::IsAddress(Host);
}

void TIdTlsChannel::Configure() {
    Context = SSL_CTX_new(TLS_client_method());
    if (Context == nullptr) {
        throw EIdTlsError(Host, Tr("TLS could not be set up on this computer."));
    }
    // Protocol versions older than TLS 1.2 are refused during the handshake.
    SSL_CTX_set_min_proto_version(Context, TLS1_2_VERSION);
    SSL_CTX_set_default_verify_paths(Context);
    // The chain is verified during the handshake, but judged after it, so that
    // a certificate the user has chosen to trust can still be accepted.
    SSL_CTX_set_verify(Context, SSL_VERIFY_NONE, nullptr);
    // Whole socket reads instead of one for each record header and body.
    SSL_CTX_set_read_ahead(Context, 1);
    // The one BIO serves both directions. SSL_set_bio takes ownership of it, so it is freed here
    // only when the session could not be made.
    Session = SSL_new(Context);
    BIO* bio = BIO_new(StackBioMethod());
    if (Session == nullptr || bio == nullptr) {
        BIO_free(bio);
        throw EIdTlsError(Host, Tr("TLS could not be set up on this computer."));
    }
    // From here on the BIO callbacks reach this channel, so it must stay at this address while the
    // session lives; copying is deleted for that reason.
    BIO_set_data(bio, this);
    SSL_set_bio(Session, bio, bio);
    X509_VERIFY_PARAM* parameters = SSL_get0_param(Session);
    // An IP host is matched against the certificate's IP addresses and sent without SNI. A name is
    // matched with a wildcard allowed only as a whole label, and is also sent as SNI.
    if (IsIpAddress()) {
        X509_VERIFY_PARAM_set1_ip_asc(parameters, Host.c_str());
    } else {
        X509_VERIFY_PARAM_set_hostflags(parameters, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        X509_VERIFY_PARAM_set1_host(parameters, Host.c_str(), 0);
        SSL_set_tlsext_host_name(Session, Host.c_str());
    }
}

int TIdTlsChannel::ReceiveRaw(char* buffer, int length) {
    const int n = RawResult(Stack.WSRecv(Socket, buffer, length, MSG_DONTWAIT));
    // The first bytes of the handshake are kept: when they are a plain-text
    // POP3 line, that line is the server's reason for the failure.
    if (!Established && n > 0 && HandshakeStart.size() < PlainReasonLimit) {
        HandshakeStart.append(buffer,
                              std::min<size_t>(static_cast<size_t>(n), PlainReasonLimit - HandshakeStart.size()));
    }
    return n;
}

int TIdTlsChannel::SendRaw(const char* buffer, int length) {
    return RawResult(Stack.WSSend(Socket, buffer, length, MSG_DONTWAIT));
}

// A negative stack result is classified by the stack's last error: the would-block code gives
// WouldBlock, and any other code is stored in SocketError and gives -1. Non-negative counts,
// including 0 for a closed peer, pass unchanged.
int TIdTlsChannel::RawResult(int n) {
    if (n >= 0) {
        return n;
    }
    const int code = Stack.LastSocketError();
    if (code == WouldBlockCode) {
        return WouldBlock;
    }
    SocketError = code;
    return -1;
}

// Only a positive wait result means the socket is ready; 0 means the time ran out. The result
// first goes to the stack's CheckSocketResult.
bool TIdTlsChannel::WaitReadable(int timeout) {
    TIdSocketList list{Socket};
    const int rc = Stack.WaitForSockets(&list, nullptr, nullptr, timeout);
    Stack.CheckSocketResult(rc, {});
    return rc > 0;
}

// Callers use this only after WANT_READ or WANT_WRITE. WANT_READ waits for readability and
// anything else for writability.
bool TIdTlsChannel::WaitFor(int result, int timeout) {
    const int error = SSL_get_error(Session, result);
    if (error == SSL_ERROR_WANT_READ) {
        return WaitReadable(timeout);
    }
    TIdSocketList list{Socket};
    const int rc = Stack.WaitForSockets(nullptr, &list, nullptr, timeout);
    Stack.CheckSocketResult(rc, {});
    return rc > 0;
}

// A syscall error or a close is explained by the socket: the stored error's words, or its number
// when the stack has no words for it, or else a closed connection. Other errors use the reason of
// the last queued OpenSSL error with a full stop added, or a generic phrase.
std::string TIdTlsChannel::FailureReason(int error) {
    if (error == SSL_ERROR_SYSCALL || error == SSL_ERROR_ZERO_RETURN) {
        if (SocketError != 0) {
            const std::string text = TIdStack::SocketErrorWords(SocketError);
            return text.empty() ? TrFormat("socket error {0}.", std::to_string(SocketError)) : text;
        }
        return Tr("the server closed the connection.");
    }
    const unsigned long code = ERR_peek_last_error();
    const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
    return reason != nullptr ? std::string(reason) + "." : Tr("the TLS exchange failed.");
}

// SSL_get_error and FailureReason read the error queue, so both run before ERR_clear_error empties
// it; the queue is left empty for the thread's next OpenSSL call.
void TIdTlsChannel::RaiseFailure(int result, const std::string& doing) {
    const int error = SSL_get_error(Session, result);
    const std::string reason = FailureReason(error);
    ERR_clear_error();
    throw EIdTlsError(Host, doing + reason);
}

bool TIdTlsChannel::StartsAsPlainReply(std::string_view bytes) {
    // Only the text before the first CR or LF is parsed; with neither present, the whole of bytes
    // is tried.
    return TPop3Status::Of(bytes.substr(0, bytes.find_first_of("\r\n"))).has_value();
}

void TIdTlsChannel::RaisePlainReplyIfAny(std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (!StartsAsPlainReply(HandshakeStart)) {
        return;
    }
    // OpenSSL stopped after the first few bytes of the line; the rest is still
    // on its way or in the socket, read here only up to the line's end.
    std::string line = HandshakeStart;
    char chunk[256];
    // Reads until a line end arrives or PlainReasonLimit bytes are held. Each wait lasts at most
    // PlainReasonWait, less when the handshake deadline is nearer. A closed peer, time used up, or
    // a wait with nothing to read ends the loop with whatever has arrived.
    while (line.find('\n') == std::string::npos && line.size() < PlainReasonLimit) {
        const int n = RawResult(Stack.WSRecv(Socket, chunk, sizeof chunk, MSG_DONTWAIT));
        if (n > 0) {
            line.append(chunk, static_cast<size_t>(n));
            continue;
        }
        const int left = deadline ? std::min(MillisecondsUntil(*deadline), PlainReasonWait) : PlainReasonWait;
        if (n == 0 || left <= 0 || !WaitReadable(left)) {
            break;
        }
    }
    // Cut at the first LF, or at PlainReasonLimit when none came (find then gives npos, which min
    // replaces), and trimmed.
    line = Trim(line.substr(0, std::min(line.find('\n'), PlainReasonLimit)));
    ERR_clear_error();
    throw EIdTlsError(Host, "the server answered in plain text instead of setting up TLS: " + line);
}

void TIdTlsChannel::Handshake(int timeout) {
    Configure();
    std::optional<Clock::time_point> deadline;
    // A negative timeout means no deadline at all.
    if (timeout >= 0) {
        deadline = Clock::now() + std::chrono::milliseconds(timeout);
    }
    for (;;) {
        // The queue is cleared before each attempt so SSL_get_error and FailureReason see only
        // this attempt's errors.
        ERR_clear_error();
        const int result = SSL_connect(Session);
        if (result == 1) {
            break;
        }
        const int error = SSL_get_error(Session, result);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
            // A fatal error is first checked for a plain-text POP3 reply, which raises its own
            // error; only otherwise is OpenSSL's or the socket's reason raised.
            RaisePlainReplyIfAny(deadline);
            RaiseFailure(result, "");
        }
        // Without a deadline the wait is unlimited; a remaining time of 0, or a wait that ends
        // without the socket ready, counts as a time out.
        const int left = deadline ? MillisecondsUntil(*deadline) : NoTimeLimit;
        if (left == 0 || !WaitFor(result, left)) {
            throw EIdTlsError(Host, "the server did not complete the handshake in time.");
        }
    }
    // Set before the check so that Close still sends the TLS close when the certificate is
    // refused, and so that ReceiveRaw stops keeping handshake bytes.
    Established = true;
    CheckCertificate();
}

void TIdTlsChannel::CheckCertificate() {
    X509* certificate = SSL_get0_peer_certificate(Session);
    if (certificate == nullptr) {
        throw EIdTlsError(Host, "the server presented no certificate.");
    }
    const TIdCertificateFacts facts = FactsOf(certificate);
    // The result of the chain and name checks set up in Configure; verification never stopped the
    // handshake, so it is judged here.
    const long result = SSL_get_verify_result(Session);
    // A match with the trusted fingerprint accepts the certificate whatever the verify result,
    // such as a self-signed one.
    if (!TrustedFingerprint.empty() && facts.Fingerprint == TrustedFingerprint) {
        return;
    }
    if (result == X509_V_OK) {
        return;
    }
    // A certificate that verifies is accepted even when it differs from the trusted fingerprint.
    // One that neither verifies nor matches is reported as changed, not by its verify error.
    if (!TrustedFingerprint.empty()) {
        throw EIdCertificateChanged(Host, facts, TrustedFingerprint);
    }
    switch (result) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
            throw EIdCertificateError(TrFormat("The certificate of {0} has expired.", Host), facts);
        case X509_V_ERR_CERT_NOT_YET_VALID:
            throw EIdCertificateError(TrFormat("The certificate of {0} is not valid yet.", Host), facts);
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            throw EIdCertificateError(
                TrFormat("The certificate presented by {0} is for {1}.", Host, SubjectNamesOf(certificate)), facts);
        default:
            // OpenSSL's own reason stays in its words.
            throw EIdCertificateError(TrFormat("The certificate of {0} is not trusted ({1}).", Host,
                                               std::string(X509_verify_cert_error_string(result))),
                                      facts);
    }
}

bool TIdTlsChannel::HasPending() const {
    return SSL_has_pending(Session) == 1;
}

int TIdTlsChannel::Read(char* buffer, int length) {
    // Once the peer has closed, later reads return 0 without touching the session.
    if (PeerClosed) {
        return 0;
    }
    ERR_clear_error();
    const int n = SSL_read(Session, buffer, length);
    if (n > 0) {
        return n;
    }
    const int error = SSL_get_error(Session, n);
    switch (error) {
        case SSL_ERROR_WANT_READ:
        case SSL_ERROR_WANT_WRITE:
            return -1;
        case SSL_ERROR_ZERO_RETURN:
            PeerClosed = true;
            return 0;
        // A failed socket call is raised by the stack with its stored code; without one, the
        // connection ended without the TLS close.
        case SSL_ERROR_SYSCALL:
            if (SocketError != 0) {
                PeerClosed = true;
                Stack.ThrowSocketError(SocketError);
            }
            // A close without the TLS close: the line layer never takes a
            // line without its end, so nothing can be cut off unnoticed.
            PeerClosed = true;
            return 0;
        default:
            RaiseFailure(n, "");
    }
}

void TIdTlsChannel::Write(const char* bytes, size_t count) {
    size_t pos = 0;
    while (pos < count) {
        // SSL_write takes an int length, so each call offers at most INT_MAX bytes; the loop
        // advances by what each call reports.
        const int length = static_cast<int>(std::min(count - pos, static_cast<size_t>(INT_MAX)));
        ERR_clear_error();
        const int n = SSL_write(Session, bytes + pos, length);
        if (n > 0) {
            pos += static_cast<size_t>(n);
            continue;
        }
        const int error = SSL_get_error(Session, n);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            // An unlimited wait; the loop then offers the same pointer and length again, as
            // OpenSSL requires for a retried write.
            WaitFor(n, NoTimeLimit);
            continue;
        }
        // A failed socket call is raised by the stack with its own code; every other failure
        // becomes a TLS error.
        if (error == SSL_ERROR_SYSCALL && SocketError != 0) {
            Stack.ThrowSocketError(SocketError);
        }
        RaiseFailure(n, "");
    }
}

void TIdTlsChannel::Close() noexcept {
    // No close is sent when the handshake never completed. The error queue is emptied in every
    // case so nothing is left for later OpenSSL calls.
    if (Session != nullptr && Established) {
        // The peer's answer is not waited for, and a peer that has already
        // reset the connection is no error at this point.
        SSL_shutdown(Session);
    }
    ERR_clear_error();
}
