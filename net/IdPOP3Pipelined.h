#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "net/IdPOP3.h"

// What STAT reports: the number of messages and their total size in bytes.
struct TIdMailboxStatus {
    int32_t Count = 0;
    int64_t Size = 0;
};

// The reply to "Quit": whether it was +OK (the line begins so), and its line.
struct TIdQuitReply {
    bool Ok = false;
    std::string Line;
};

// TIdPOP3 with the operations a whole emptying session needs beside the four
// of the POP3 client, which keep their behaviour: the mailbox status with its
// size, deletions written several to a write (RFC 2449 PIPELINING) with their
// replies read one by one in order, and a "Quit" whose reply is read.
//
// Throws what TIdPOP3 and its connection throw; EConvertError (Stat) for a
// status line without a readable count.
class TIdPOP3Pipelined : public TIdPOP3 {
public:
    TIdPOP3Pipelined() = default;
    explicit TIdPOP3Pipelined(TIdStack& stack) : TIdPOP3(stack) {}

    // STAT; the count read as CountMessages reads it, the size 0 when the
    // line has none that can be read.
    TIdMailboxStatus Stat();

    // Writes "DELE first" .. "DELE first+count-1" in one write; no reply is
    // read. Numbers beyond INT32_MAX are never written.
    void SendDeletions(int64_t first, int64_t count);
    // Reads the reply to one deletion sent before: true for +OK, false for
    // -ERR or any other line (also one whose reply code reads as +OK's, such
    // as "1").
    bool ReadDeletionReply();

    // Sends "Quit", reads its reply within `timeout` ms and drops the
    // connection, also when the write or the read fails (and raises).
    TIdQuitReply QuitAndReadReply(int timeout);

    // Writes the command lines in one write; no reply is read. A line with
    // CR, LF or NUL is refused before anything is sent.
    void SendCommands(const std::vector<std::string>& lines);
    // Reads the status line of a reply to a command sent before: true for
    // +OK, false for anything else.
    bool ReadStatusReply();
    // Hands each line of a multi-line reply up to its "." line, unstuffed and
    // without its line end, to `onLine` as it is read, so that the caller
    // keeps only what it needs. The whole reply must arrive within `timeout`
    // ms.
    void ReadDotTerminatedLines(int timeout, const std::function<void(std::string_view line)>& onLine);
    // The octets the system lets wait in the socket's send buffer (at least
    // 4096): what can be written without waiting for the server to read.
    size_t SendBufferOctets() const;
};
