#pragma once

#include <openssl/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "net/IdException.h"

class TIdStack;

// TLS on an open socket, for the connection's reads and writes once it is
// active. The socket itself stays blocking for the plain side; the channel
// moves bytes with non-blocking calls through the connection's socket stack,
// so a wait is always the caller's and always bounded by the caller's time.
//
// Verification: the system's trust store (OpenSSL's default paths, which honour
// SSL_CERT_FILE and SSL_CERT_DIR), the server's name or IP address (IPv4 or IPv6) checked
// against the certificate, SNI for names, TLS 1.2 at least, OpenSSL's default
// ciphers. A certificate that fails verification is still accepted when its
// SHA-256 fingerprint is the one trusted for the server.
//
// Throws: EIdTlsError (handshake or record failure, time out),
// EIdCertificateError / EIdCertificateChanged (Handshake), EIdSocketError (a
// socket call failed after the handshake).
class TIdTlsChannel {
public:
    TIdTlsChannel(TIdStack& stack, int socket, std::string host, std::string trustedFingerprint);
    ~TIdTlsChannel();
    TIdTlsChannel(const TIdTlsChannel&) = delete;
    TIdTlsChannel& operator=(const TIdTlsChannel&) = delete;

    // Runs the handshake and checks the certificate within `timeout` ms
    // (NoTimeLimit: none). On failure the channel must not be used again.
    void Handshake(int timeout);
    // At most `length` decrypted bytes: the count, 0 when the peer has closed,
    // -1 when nothing can be read without waiting.
    int Read(char* buffer, int length);
    // Whether OpenSSL holds received bytes, decrypted or not, so that a read
    // may succeed without any wait on the socket.
    bool HasPending() const;
    // Writes all of `count` bytes, waiting for the socket as needed.
    void Write(const char* bytes, size_t count);
    // Waits until the socket can be read (true) or `timeout` ms pass (false).
    bool WaitReadable(int timeout);
    // Sends the TLS close without waiting for the peer's; never raises.
    void Close() noexcept;

    // Called by the channel's I/O layer.
    int ReceiveRaw(char* buffer, int length);
    int SendRaw(const char* buffer, int length);

private:
    void Configure();
    // Turns a non-blocking socket call's result into the I/O layer's: the byte
    // count, WouldBlock, or -1 with the socket's error kept for the message.
    int RawResult(int n);
    // Waits for what OpenSSL asked for after `result`; false when time is up.
    bool WaitFor(int result, int timeout);
    void CheckCertificate();
    [[noreturn]] void RaiseFailure(int result, const std::string& doing);
    // When the handshake's first bytes are a POP3 reply ("-ERR ...", as a
    // server whose TLS is broken sends after "+OK" to STLS), raises
    // EIdTlsError quoting that line as the server's reason.
    void RaisePlainReplyIfAny(std::optional<std::chrono::steady_clock::time_point> deadline);
    static bool StartsAsPlainReply(std::string_view bytes);
    std::string FailureReason(int error);
    bool IsIpAddress() const;

    TIdStack& Stack;
    int Socket;
    std::string Host;
    std::string TrustedFingerprint;
    SSL_CTX* Context = nullptr;
    SSL* Session = nullptr;
    // The code of the last socket call that failed (0: none), for the error.
    int SocketError = 0;
    bool PeerClosed = false;
    bool Established = false;
    // The first bytes received during the handshake, for the reason above.
    std::string HandshakeStart;
    static constexpr size_t PlainReasonLimit = 512;
    // How long the rest of such a line is waited for.
    static constexpr int PlainReasonWait = 2000;
};
