#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "net/IdMessageClient.h"
#include "net/IdTlsMode.h"

// A POP3 client: Connect logs in with UserId and Password, CountMessages asks
// the mailbox size (STAT), DeleteMessage marks one message (DELE) and
// Disconnect ends the session with "Quit" without waiting for the answer.
//
// Throws: what TIdTCPClient::Connect and the exchange of TIdTCPConnection
// throw; EIdInvalidCommandText (Connect) for a user id or password holding CR,
// LF or NUL, before anything is sent; EConvertError (CountMessages) for a
// status line without a readable count. When a login fails, Connect sends
// "Quit" and an error of that "Quit" replaces the login's, except after a
// bound ran out (EIdBoundExceeded), which is reported as it is.
//
// TlsMode (default None: exactly the plain session) decides on TLS: Implicit
// runs the handshake before the greeting, ExplicitIfOffered asks CAPA after it
// and, when STLS is listed, sends STLS and runs the handshake before USER;
// without STLS (or when CAPA is refused) the session goes on in plain. Once TLS
// is asked for or offered, any failure to set it up ends Connect with
// EIdTlsError (or EIdCertificateError) and USER and PASS are never sent; the
// connection is then dropped without "Quit". The handshake runs within
// ConnectTimeout (for Implicit, what the TCP connect left of it).
//
// Before USER goes out in plain text: TlsExpected ends Connect with
// EIdEncryptionMissing, and PlainLoginAllowed false with EIdPlaintextRefused
// (both kinds of EIdTlsError; the defaults leave the plain session as it is).
//
// The login is USER and PASS (SendUserAndPass) unless OnLogin is set: a client
// that logs in another way (SASL, APOP) sets it and holds this object rather
// than deriving from it.
class TIdPOP3 : public TIdMessageClient {
public:
    TIdPOP3();
    explicit TIdPOP3(TIdStack& stack);

    void Connect() override;
    void Disconnect() override;
    int32_t CountMessages();
    bool DeleteMessage(int32_t number);

    // The capabilities the server listed for the last CAPA, one per line as
    // sent (a stuffed "." removed); empty when CAPA was not asked, refused, or
    // before STLS.
    const std::vector<std::string>& Capabilities() const noexcept { return ServerCapabilities; }
    // Asks CAPA and keeps the answer; false (and none kept) when the server
    // refuses it (any line that is no +OK by TPop3Status). The status line and the whole list must arrive within
    // ReadTimeout; at most MaxReplyLines capabilities are kept.
    bool ReadCapabilities();
    // Whether the last CAPA listed `name` (any case, blanks around the line
    // and arguments after the name ignored).
    bool Lists(std::string_view name) const;

    // The lines of a multi-line reply up to the line holding a single ".",
    // with the leading "." of a stuffed line removed. The whole reply must
    // arrive within `timeout` ms (EIdReadTimeout, connection dropped);
    // `maxLines` lines at most are kept, the rest read and discarded.
    std::vector<std::string> ReadDotTerminatedReply(int timeout, size_t maxLines);
    // The one reader of a multi-line reply: hands each line up to the one
    // holding a single "." to `onLine` as it is read, without its line end and
    // with the leading "." of a stuffed line removed; returns how many there
    // were. Every wait ends by `deadline`. With `traceEach` each line goes to
    // the trace as received; the "." line never does (the caller traces the
    // end as it sees fit). Raises as ReadLineBy, also part-way.
    int64_t ReadDotTerminatedLinesBy(Deadline deadline, bool traceEach,
                                     const std::function<void(std::string_view line)>& onLine);
    // Whether the last Connect set up TLS (its login may still have failed).
    bool TlsWasSetUp() const noexcept { return TlsSetUp; }
    // Whether the greeting of the last Connect did not come in time.
    bool GreetingTimedOut() const noexcept { return GreetingLate; }
    // Whether what came instead of the greeting looked like a TLS record: the
    // port expects TLS from the first byte.
    bool GreetingLooksLikeTls() const noexcept { return TlsInsteadOfGreeting; }

    std::string Password;
    std::string UserId;
    TIdTlsMode TlsMode = TIdTlsMode::None;
    // The SHA-256 fingerprint of a certificate the user chose to trust for
    // this server although it cannot be verified; empty for none.
    std::string TrustedFingerprint;
    // This server has set up TLS with the user before: never log in without it.
    bool TlsExpected = false;
    // Whether USER and PASS may go out without TLS.
    bool PlainLoginAllowed = true;

    static constexpr int16_t ReplyOk = 1;
    // The count of a status line "+OK <count> <size>": what runs from the
    // fifth character to the next blank; empty when no blank follows.
    static std::string CountTextOf(const std::string& statusLine);

    // The greeting line of the last Connect (its "+OK" included); empty before.
    const std::string& GreetingLine() const noexcept { return Greeting; }

    // The login of Connect, in place of USER and PASS when set. It runs after
    // the greeting, STLS and the plain-text check, on the open connection;
    // what it raises ends Connect as a failure of USER or PASS would.
    std::function<void(TIdPOP3* sender)> OnLogin;
    // Told just before a TLS handshake of Connect starts (from the first
    // byte, or after STLS).
    std::function<void(TIdPOP3* sender)> OnTlsStart;
    // USER and PASS, each of which must be answered +OK: the login of
    // Connect when OnLogin is unset.
    void SendUserAndPass();

private:
    void Login();
    // ReadDotTerminatedReply with the reply due by `deadline`.
    std::vector<std::string> ReadDotTerminatedReplyBy(Deadline deadline, size_t maxLines);
    void Greet();
    void NegotiateStls();
    void CheckPlainLogin() const;
    void CheckCredentials() const;
    int HandshakeTime() const;

    std::vector<std::string> ServerCapabilities;
    std::string Greeting;
    std::chrono::steady_clock::time_point ConnectStarted;
    bool TlsSetUp = false;
    bool GreetingLate = false;
    bool TlsInsteadOfGreeting = false;
};
