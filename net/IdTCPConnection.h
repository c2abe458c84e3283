#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/IdBuffer.h"
#include "net/IdComponent.h"
#include "net/IdGlobal.h"
#include "net/IdSocketHandle.h"

class TIdStack;
class TIdTlsChannel;

// The allowed reply codes of a command; empty accepts every reply.
using TIdReplyCodes = std::vector<int16_t>;

// One TCP connection of a line-based protocol: it keeps the received bytes
// that nobody has consumed yet, reads lines out of them, writes lines, and runs
// the exchange of one command line and its reply, classified into ReplyCode.
//
// Every wait for a reply line is bounded by ReadTimeout, and a line by
// MaxLineLength; passing either bound drops the connection. Lines written as
// commands must not carry CR, LF or NUL.
//
// Throws: EIdConnClosedGracefully (the connection is closed), EIdSocketError
// (a socket call failed), EIdProtocolReplyError (a reply not among the allowed
// ones), EIdReadTimeout, EIdMaxLineLengthExceeded, EIdInvalidCommandText
// (WriteLine), EIdNotEnoughDataInBuffer (TakeFromInputBuffer), EIdTlsError
// (StartTls, and any read or write once TLS is active).
//
// Public: the settings, Connected/Disconnect, and the lines themselves (read,
// written, traced, and the input not yet consumed), so that a client holding a
// connection can speak through it. The command and reply exchange and the
// building blocks under it are there for the protocol clients built on this
// class, so they stay protected.
class TIdTCPConnection : public TIdComponent {
public:
    // On the process-wide socket stack.
    TIdTCPConnection();
    // On `stack`, which must outlive the connection.
    explicit TIdTCPConnection(TIdStack& stack);
    ~TIdTCPConnection() override;

    // Whether a socket is open, after releasing one whose peer has closed.
    // Never raises.
    bool Connected();
    // Drops the connection; sends nothing.
    virtual void Disconnect();

    // The classification of a reply line: 1 for "+OK…", 0 for "-ERR…" (any
    // case), else the first three characters read as an integer, or 0.
    static int16_t ReplyCodeOf(std::string_view line);
    // Whether a text holds CR, LF or NUL and so cannot go out as one line.
    static bool HoldsLineBreakOrNul(std::string_view text) noexcept;

    bool ASCIIFilter = false;
    std::function<void(TIdTCPConnection* sender)> OnDisconnected;
    int RecvBufferSize = 32768;
    int SendBufferSize = 32768;
    // Milliseconds a reply line may take to arrive (NoTimeLimit: no limit).
    int ReadTimeout = 60000;
    // The longest line, without its terminator, that a read accepts.
    size_t MaxLineLength = 65536;
    // The most lines of one reply that are kept: past it the middle lines are
    // dropped (the last one, which decides the reply, always stays). The whole
    // reply must arrive within ReadTimeout, so an endless one is bounded in
    // time as well as in memory.
    size_t MaxReplyLines = 1000;
    // Told of every command line written and every reply line read, for a
    // trace; `sent` tells which. Runs on the thread of the exchange.
    std::function<void(bool sent, std::string_view line)> OnTrace;

    using Deadline = std::optional<std::chrono::steady_clock::time_point>;

    // The next line that is not empty once trimmed, trimmed. Raises
    // EIdReadTimeout (and drops the connection) when none has come within
    // ReadTimeout.
    std::string ReadNonEmptyLine();
    // The same with every wait ending by `deadline` (none: no limit).
    std::string ReadNonEmptyLineBy(Deadline deadline);
    // One line whose every wait ends by `deadline` (none: no limit), its CR
    // LF removed; raises EIdReadTimeout (and drops the connection) when the
    // deadline passes first.
    std::string ReadLineBy(Deadline deadline);
    // At most `most` octets (at least 2) of the line being read, for a line
    // that may be far longer than MaxLineLength: a long line is taken piece
    // by piece, each within `deadline` as ReadLineBy, and never held whole.
    // Ends is true when the line ended within the piece (its CR LF is then
    // removed, as ReadLineBy removes it). Raises as ReadLineBy, but never
    // for the line's length.
    struct TLinePart {
        std::string Text;
        bool Ends = false;
    };
    TLinePart ReadLinePartBy(Deadline deadline, size_t most);
    // The deadline `timeout` ms from now (NoTimeLimit: none).
    static Deadline DeadlineAfter(int timeout);
    // Hands a line to OnTrace, when set.
    void Trace(bool sent, std::string_view line) const;
    void WriteText(std::string_view text);
    // Writes the text and CR LF in one go; a text with CR, LF or NUL inside is
    // refused before anything is sent.
    void WriteLine(std::string_view text);
    // Received bytes nobody has consumed yet.
    std::string_view BufferedInput() const noexcept { return InputBuffer.View(); }
    // At most one wait and one receive; the number of bytes added.
    int FillInputBuffer(bool raiseIfClosed, int timeout);
    const TIdSocketHandle& Socket() const noexcept { return SocketHandle; }
    // Whether reads and writes pass through TLS (see StartTls).
    bool TlsActive() const noexcept { return Tls != nullptr; }

protected:
    // One line without its terminator (empty: LF, and then one CR before it is
    // removed too). Each wait lasts at most `timeout` ms (NoTimeLimit: none);
    // when a wait brings nothing the result is empty and ReadLineTimedOut()
    // true. A peer that closes before the line is complete raises
    // EIdConnClosedGracefully at once, whatever part of a line was received.
    std::string ReadLine(const std::string& terminator, int timeout);
    // The same with LF and ReadTimeout.
    std::string ReadLine();
    void SendAll(const char* bytes, size_t count);

    // Writes `text` as a line (nothing for the one-NUL text) and reads its
    // reply, which must be among `allowed` (empty: any).
    int16_t SendCommand(const std::string& text, const TIdReplyCodes& allowed);
    // The same for a braced list, so that SendCommand(text, {}) accepts any
    // reply rather than reading {} as the single code 0.
    int16_t SendCommand(const std::string& text, std::initializer_list<int16_t> allowed);
    // The same with one allowed code; -1 accepts any reply.
    int16_t SendCommand(const std::string& text, int16_t code);
    int16_t ReadReply(const TIdReplyCodes& allowed);
    // The same with the reply due by `deadline` (none: no limit) rather than
    // within ReadTimeout from now, for an exchange whose bound covers more.
    int16_t ReadReplyBy(const TIdReplyCodes& allowed, Deadline deadline);
    // The last line of the last reply, or empty.
    std::string ReplyText() const;
    // The lines of the last reply, complete or cut off.
    const std::vector<std::string>& ReplyLines() const noexcept { return LastReplyLines; }
    // The classification of the last complete reply.
    int16_t ReplyCode() const noexcept { return LastReplyCode; }
    // Whether the last ReadLine ended because a wait brought nothing.
    bool ReadLineTimedOut() const noexcept { return LastReadTimedOut; }
    // Whether the peer is known to have closed (or the connection was dropped).
    bool PeerClosed() const noexcept { return ClosedByPeer; }
    TIdSocketHandle& Socket() noexcept { return SocketHandle; }
    TIdStack& Stack() const noexcept { return StackInUse; }

    void CheckConnectionClosed(bool raiseIfClosed, bool evenIfBuffered);
    std::string TakeFromInputBuffer(size_t count);
    void ConsumeInput(size_t count);
    int16_t CheckReplyCode(int16_t code, const TIdReplyCodes& allowed);
    [[noreturn]] void RaiseReplyError();
    void DropConnection();
    void ClearConnectionState();
    void DoOnDisconnected();

    // Puts TLS under the line layer of the open connection: the handshake with
    // `host` (the name or address to verify) runs within `timeout` ms, and
    // from then on every read and write passes through it. A certificate that
    // fails verification is accepted when its fingerprint is
    // `trustedFingerprint`. Received bytes not yet consumed are refused, since
    // they did not come under TLS. Raises EIdTlsError or one of its kinds; the
    // connection is then unusable and must be dropped.
    void StartTls(const std::string& host, const std::string& trustedFingerprint, int timeout);

private:
    std::string ReadLineBefore(const std::string& terminator, int timeout, Deadline deadline);
    void KeepReplyLine(std::string line);
    [[noreturn]] void DropAndThrowReadTimeout();
    int FillFromTls(bool raiseIfClosed, int timeout);
    void CloseTls() noexcept;
    void DropIfLineTooLong(size_t lineLength);

    TIdStack& StackInUse;
    TIdSocketHandle SocketHandle;
    TIdBuffer InputBuffer;
    std::unique_ptr<TIdTlsChannel> Tls;
    std::vector<char> ReceiveChunk;
    std::vector<std::string> LastReplyLines;
    int16_t LastReplyCode = 0;
    bool ClosedByPeer = false;
    bool LastReadTimedOut = false;
};
