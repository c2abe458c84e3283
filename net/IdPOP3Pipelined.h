#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <optional>
#include <vector>

#include "net/IdPOP3.h"

// What STAT reports: the number of messages and their total size in bytes.
struct TIdMailboxStatus {
    int32_t Count = 0;
    int64_t Size = 0;
};

// The reply to "Quit": whether it was +OK, its line, and whether it is known
// to be the answer to "Quit" itself (the server closed the connection after
// it, or at least sent nothing more within the wait).
struct TIdQuitReply {
    bool Ok = false;
    std::string Line;
};

// TIdPOP3 with the operations a whole emptying session needs beside the four
// of the POP3 client, which keep their behaviour: the mailbox status with its
// size, deletions written several to a write (RFC 2449 PIPELINING) with their
// replies read one by one in order, and a "Quit" whose reply is read.
//
// These operations read every reply as one POP3 status line: "+OK" or "-ERR"
// (any case) followed by the end of the line or a character that is neither a
// letter nor a digit ("+OK-deleted" is +OK). Any other line and a line that
// came before it was asked for raise EIdUnexpectedReply; a negative count
// raises EIdProtocolReplyError.
//
// Throws what TIdPOP3 and its connection throw; EConvertError (Stat) for a
// status line without a readable count.
class TIdPOP3Pipelined : public TIdPOP3 {
public:
    TIdPOP3Pipelined() = default;
    explicit TIdPOP3Pipelined(TIdStack& stack) : TIdPOP3(stack) {}

    // STAT; the count as "+OK <count> <size>" gives it, the size 0 when the
    // line has none that can be read. -ERR raises EIdProtocolReplyError.
    TIdMailboxStatus Stat();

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

    // Writes the command lines in one write; no reply is read. A line with
    // CR, LF or NUL is refused before anything is sent.
    void SendCommands(const std::vector<std::string>& lines);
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
    TIdQuitReply QuitAndReadReply(int timeout, int closeWait = 0);

    // Sends "Quit" after a broken exchange and takes whatever comes until the
    // server closes or `timeout` ms pass, reading none of it as a reply; then
    // drops the connection. Raises when the write fails.
    void QuitAndDrain(int timeout);

    // The status of a line: true for +OK, false for -ERR, none for a line that
    // is neither.
    static std::optional<bool> StatusOf(std::string_view line);

private:
    // One status line, within ReadTimeout; `command` names what it answers.
    bool ReadStatus(const std::string& command);
    void WaitForClose(const std::string& reply, int wait);

    std::string LastStatusLine;
};
