#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/IdPOP3.h"
#include "net/SessionPhase.h"

// What STAT reports: the number of messages and their total size in bytes.
struct TMailboxStatus {
    int32_t Count = 0;
    int64_t Size = 0;
};

// The reply to "Quit": whether it was +OK, its line, and whether it is known
// to be the answer to "Quit" itself (the server closed the connection after
// it, or at least sent nothing more within the wait).
struct TQuitReply {
    bool Ok = false;
    std::string Line;
};

// The session's POP3 client. It holds a TIdPOP3 (Pop3(): the server, the
// login, the bounds, TLS, CAPA, the four POP3 operations) and adds what a
// whole session needs beside them: the login chosen by TSaslLogin, the
// mailbox status with its size, commands written several to a write (RFC 2449
// PIPELINING) with their replies read one by one in order, multi-line replies
// handed over line by line, and a "Quit" whose reply is read.
//
// The login, set on the TIdPOP3 as its OnLogin, runs after the greeting, STLS
// and the plain-text check: it asks CAPA (unless the answer from before STLS
// is still good) and logs in with the mechanism TSaslLogin chooses from what
// the server lists (net/SaslLogin.h), or with Mechanism when one is named.
// With TlsMode None, no Mechanism and no Token the login is the classic one:
// no CAPA before it, APOP when the greeting has a timestamp, USER/PASS
// otherwise (TIdPOP3's own SendUserAndPass). The trace shows no
// secret: an AUTH line's response, the client's answers to challenges and
// APOP's digest appear as "****".
//
// These operations read every reply as one POP3 status line, by the one rule
// of TPop3Status ("+OK-deleted" is +OK, "+OKAY" is no reply). Any other line and a line that
// came before it was asked for raise EIdUnexpectedReply; a STAT reply whose
// count cannot be used (none, not a number, negative, past 2^31 - 1) raises
// EIdProtocolReplyError with ReplyOk, naming the line.
//
// Throws what TIdPOP3, its connection and TSaslLogin throw.
class TPop3Client {
public:
    // On the process-wide socket stack.
    TPop3Client();
    // On `stack`, which must outlive the client.
    explicit TPop3Client(TIdStack& stack);
    TPop3Client(const TPop3Client&) = delete;
    TPop3Client& operator=(const TPop3Client&) = delete;

    // The POP3 client underneath, for its settings and what it learnt.
    TIdPOP3& Pop3() noexcept { return Pop; }
    const TIdPOP3& Pop3() const noexcept { return Pop; }

    // TIdPOP3's, with the login above; the phase follows it.
    void Connect();
    bool Connected() { return Pop.Connected(); }
    // "Quit" without waiting for its answer, then the socket released.
    void Disconnect() { Pop.Disconnect(); }

    // Where the session is (net/SessionPhase.h): set by Connect as it goes on,
    // Quitting by the two ways of quitting, Broken when a line nobody asked
    // for has come (which stays until the next Connect).
    TSessionPhase Phase() const noexcept { return CurrentPhase; }

    // Empty: the strongest both sides have; else one of
    // TSaslLogin::Mechanisms().
    std::string Mechanism;
    // An OAuth 2.0 access token (XOAUTH2, OAUTHBEARER).
    std::string Token;
    // PLAIN is chosen only over TLS or when this is true (a loopback server).
    bool PlainSafeWithoutTls = false;

    // STAT; the count as "+OK <count> <size>" gives it, the size 0 when the
    // line has none that can be read. -ERR raises EIdProtocolReplyError.
    TMailboxStatus Stat();

    // Writes "DELE n" for each of `numbers`, in order, in one write; no reply
    // is read. Numbers outside 1 .. INT32_MAX (no message has one) are never
    // written.
    void SendDeletions(const std::vector<int64_t>& numbers);
    // Reads the reply to one deletion sent before: true for +OK, false for
    // -ERR.
    bool ReadDeletionReply();

    // Raises EIdUnexpectedReply when the server has sent anything that was not
    // asked for (looked at without waiting), naming `next`, the command that
    // was about to go out. Only meaningful when no reply is outstanding.
    void CheckNothingUnasked(const std::string& next);

    // Appends `line` and its line end to `batch`, for SendBatch; a line with
    // CR, LF or NUL is refused, leaving `batch` as it was.
    static void AppendCommand(std::string& batch, std::string_view line);
    // Writes `batch`, command lines each ended by CRLF (AppendCommand), in one
    // write, tracing each line; no reply is read.
    void SendBatch(std::string_view batch);
    // Reads the status line of the reply to `command`, sent before: true for
    // +OK, false for -ERR; any other line raises EIdUnexpectedReply.
    bool ReadStatusReply(const std::string& command);
    // How the lines of a multi-line reply go to the trace: each one, or (for
    // a message's text, which would flood the trace and show the mail) only
    // their number, as "(12 lines of message text)" before the "." line.
    enum class TLinesTrace { EachLine, CountOnly };
    // Hands each line of a multi-line reply up to its "." line, unstuffed and
    // without its line end, to `onLine` as it is read, so that the caller
    // keeps only what it needs. The whole reply must arrive within `timeout`
    // ms. With CountOnly, a reply cut short still traces the lines it had.
    void ReadDotTerminatedLines(int timeout, const std::function<void(std::string_view line)>& onLine,
                                TLinesTrace trace = TLinesTrace::EachLine);
    // The same for a reply whose lines may be longer than any reply line
    // should be (a header line of any length): `onLine` gets each line's
    // first `keep` octets (at least 2), unstuffed, and the line's whole
    // length; the rest of a longer line is read and let go as it arrives, so
    // that no line costs more memory than `keep` octets and a receive. The
    // whole reply must arrive within `timeout` ms. The trace shows what is
    // kept of a line, and after a cut line "(N more octets of that line)".
    void ReadDotTerminatedLinesCut(int timeout, size_t keep,
                                   const std::function<void(std::string_view start, int64_t length)>& onLine);
    // "(12 lines of message text)".
    static std::string LinesCountText(int64_t lines);
    // The octets the system lets wait in the socket's send buffer (at least
    // 4096): what can be written without waiting for the server to read.
    size_t SendBufferOctets() const;

    // Sends "Quit", reads its reply within `timeout` ms and drops the
    // connection, also when the write or the read fails (and raises). After
    // the reply the connection's close is waited for (within what is left of
    // `timeout`, at most `closeWait` ms): a line that comes before it means
    // the reply read was not the answer to "Quit" (EIdUnexpectedReply).
    TQuitReply QuitAndReadReply(int timeout, int closeWait = 0);

    // Sends "Quit" after a broken exchange and takes whatever comes until the
    // server closes or `timeout` ms pass, reading none of it as a reply; then
    // drops the connection. Raises when the write fails.
    void QuitAndDrain(int timeout);

private:
    // The OnLogin of Pop.
    void Login();
    void SendSecretLine(const std::string& line, const std::string& traced);
    std::string ReceiveLine();
    // One status line, within ReadTimeout; `command` names what it answers.
    bool ReadStatus(const std::string& command);
    void WaitForClose(const std::string& reply, int wait);
    // Releases the socket without the "Quit" of TIdPOP3's Disconnect.
    void DropConnection();
    void EnterPhase(TSessionPhase phase) noexcept;
    [[noreturn]] void RaiseUnexpected(const std::string& text);

    TIdPOP3 Pop;
    TSessionPhase CurrentPhase = TSessionPhase::Greeting;
    std::string LastStatusLine;
};
