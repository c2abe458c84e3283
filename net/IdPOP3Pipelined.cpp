/*
 * Adds to the POP3 client the steps of a pipelined session: a STAT whose count and size are parsed
 * from the status line, DELE lines batched into one write with their replies read back one at a
 * time, command batches, a streaming reader for multi-line replies, and two ways to send "Quit".
 * Every single-line reply passes through ReadStatus, which keeps the line in LastStatusLine for
 * Stat and QuitAndReadReply to parse or report. Before STAT, CheckNothingUnasked looks at input
 * already waiting so that a stray line is not taken as the answer. Both "Quit" paths end by
 * dropping the TCP connection directly, on success and on failure.
 */
#include "net/IdPOP3Pipelined.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <exception>

#include <string_view>

#include <sys/socket.h>

#include "net/IdException.h"
#include "platform/core/SysUtils.h"

namespace {

// The count and size of a status line "+OK <count> <size>": the text up to
// the first blank after the status, and the digits after the next one.
std::string CountTextOf(const std::string& statusLine) {
    // Four characters or fewer leave no room for a count after "+OK ", so the text is empty.
    if (statusLine.size() <= 4) {
        return std::string();
    }
    // Searching from index 4 skips the status and its blank: "+OK 3 120" has its blank at 5 and
    // gives the count "3"; "+OK 3" has none and gives empty text.
    const size_t blank = statusLine.find(' ', 4);
    if (blank == std::string::npos) {
        return std::string();
    }
    return statusLine.substr(4, blank - 4);
}

// Takes the digits after the second blank of the line: "+OK 3 120" has blanks at 3 and 5, so "120"
// is parsed; a missing second blank, no digits, an overflow or a negative value all give 0.
int64_t SizeTextOf(const std::string& statusLine) {
    const size_t first = statusLine.find(' ');
    if (first == std::string::npos) {
        return 0;
    }
    const size_t second = statusLine.find(' ', first + 1);
    if (second == std::string::npos) {
        return 0;
    }
    int64_t size = 0;
    const char* begin = statusLine.data() + second + 1;
    const char* end = statusLine.data() + statusLine.size();
    const auto [ptr, ec] = std::from_chars(begin, end, size);
    return ec == std::errc() && ptr != begin && size >= 0 ? size : 0;
}

bool IsLetterOrDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The status must be followed by the end of the line or a character that is no letter or digit, so
// "+OK-deleted" counts as +OK while "+OKAY" does not.
bool StartsWithStatus(std::string_view line, std::string_view status) {
    return line.size() >= status.size() && SameText(line.substr(0, status.size()), status) &&
           (line.size() == status.size() || !IsLetterOrDigit(line[status.size()]));
}

}  // namespace

std::optional<bool> TIdPOP3Pipelined::StatusOf(std::string_view line) {
    if (StartsWithStatus(line, "+OK")) {
        return true;
    }
    if (StartsWithStatus(line, "-ERR")) {
        return false;
    }
    return std::nullopt;
}

bool TIdPOP3Pipelined::ReadStatus(const std::string& command) {
    LastStatusLine = ReadNonEmptyLine();
    Trace(false, LastStatusLine);
    const std::optional<bool> status = StatusOf(LastStatusLine);
    if (!status) {
        throw EIdUnexpectedReply("The server answered " + command +
                                 " with a line that is not a POP3 reply: " + LastStatusLine);
    }
    return *status;
}

TIdMailboxStatus TIdPOP3Pipelined::Stat() {
    // Checked before the write, so that a line the server sent earlier is not read as the answer
    // to STAT.
    CheckNothingUnasked("STAT");
    WriteLine("STAT");
    if (!ReadStatus("STAT")) {
        // A -ERR reply is raised with code 0; a +OK with an impossible count is raised with
        // ReplyOk below.
        throw EIdProtocolReplyError(0, LastStatusLine);
    }
    TIdMailboxStatus status;
    status.Count = StrToInt(CountTextOf(LastStatusLine));
    if (status.Count < 0) {
        // The reply answers STAT, so the exchange is still in step; only its
        // value is one POP3 does not allow.
        throw EIdProtocolReplyError(TIdPOP3::ReplyOk,
                                    "The server reported a negative number of messages: " + LastStatusLine);
    }
    status.Size = SizeTextOf(LastStatusLine);
    return status;
}

void TIdPOP3Pipelined::SendDeletions(const std::vector<int64_t>& numbers) {
    std::string batch;
    for (const int64_t number : numbers) {
        // A skipped number writes no line and so gets no reply: the caller reads one reply for
        // each number in range only.
        if (number < 1 || number > INT32_MAX) {
            continue;
        }
        const std::string line = "DELE " + std::to_string(number);
        Trace(true, line);
        batch += line;
        batch += "\r\n";
    }
    WriteText(batch);
}

bool TIdPOP3Pipelined::ReadDeletionReply() {
    return ReadStatus("DELE");
}

void TIdPOP3Pipelined::CheckNothingUnasked(const std::string& next) {
    // Whatever the socket holds right now is taken in; a peer that closed
    // leaves nothing to take and is reported by the next exchange.
    if (BufferedInput().empty() && Connected()) {
        FillInputBuffer(false, 0);
    }
    const std::string_view pending = BufferedInput();
    if (pending.empty()) {
        return;
    }
    // At most one line is reported: the text up to the first LF, or MaxLineLength octets when no
    // LF comes sooner.
    const std::string line(pending.substr(0, std::min(pending.find('\n'), MaxLineLength)));
    Trace(false, line);
    throw EIdUnexpectedReply("The server sent a line that was not asked for, before " + next + ": " + Trim(line));
}

void TIdPOP3Pipelined::WaitForClose(const std::string& reply, int wait) {
    // A wait of 0 or less skips the check, and the reply is taken as the answer to "Quit" without
    // it.
    if (wait <= 0) {
        return;
    }
    const Deadline deadline = DeadlineAfter(wait);
    std::string more;
    try {
        // A whole line arriving before the deadline means the server sent more after the reply.
        more = ReadLineBy(deadline);
    } catch (const EIdException&) {
        // Closed (or reset) right after the reply, or open but silent: the
        // reply was the answer to "Quit" unless some bytes came after it
        // (a line cut short, or one too long to take).
        if (BufferedInput().empty()) {
            return;
        }
        more = std::string(BufferedInput().substr(0, std::min(BufferedInput().size(), MaxLineLength)));
    }
    Trace(false, more);
    throw EIdUnexpectedReply("The server sent more after the reply taken for the answer to Quit (" + reply +
                             "): " + Trim(more));
}

TIdQuitReply TIdPOP3Pipelined::QuitAndReadReply(int timeout, int closeWait) {
    const int savedTimeout = ReadTimeout;
    const auto started = std::chrono::steady_clock::now();
    TIdQuitReply reply;
    try {
        WriteLine("Quit");
        // Set only for the reply's read and restored on every path, so later reads keep the
        // caller's timeout.
        ReadTimeout = timeout;
        reply.Ok = ReadStatus("Quit");
        reply.Line = LastStatusLine;
        const auto used =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
        // The close wait gets what the read left of `timeout`, capped at closeWait: with timeout
        // 2000, 300 ms used and closeWait 500 it waits 500; with 1800 used, 200. A negative
        // timeout leaves closeWait whole.
        const int left = timeout < 0 ? closeWait : static_cast<int>(std::max<int64_t>(0, timeout - used));
        WaitForClose(reply.Line, std::min(left, closeWait));
    } catch (...) {
        ReadTimeout = savedTimeout;
        // The base Disconnect drops the socket without the "Quit" that TIdPOP3::Disconnect would
        // send again.
        TIdTCPConnection::Disconnect();
        throw;
    }
    ReadTimeout = savedTimeout;
    TIdTCPConnection::Disconnect();
    return reply;
}

void TIdPOP3Pipelined::SendCommands(const std::vector<std::string>& lines) {
    std::string batch;
    for (const std::string& line : lines) {
        // The check runs inside the loop before the write, so a refused line leaves the whole
        // batch unsent, though earlier lines were already traced.
        if (HoldsLineBreakOrNul(line)) {
            throw EIdInvalidCommandText("A command line must not contain line breaks or NUL characters.");
        }
        Trace(true, line);
        batch += line;
        batch += "\r\n";
    }
    WriteText(batch);
}

bool TIdPOP3Pipelined::ReadStatusReply(const std::string& command) {
    return ReadStatus(command);
}

void TIdPOP3Pipelined::ReadDotTerminatedLines(int timeout, const std::function<void(std::string_view line)>& onLine,
                                              TLinesTrace trace) {
    const Deadline deadline = DeadlineAfter(timeout);
    int64_t lines = 0;
    try {
        // The line holding only "." ends the reply and is never passed on; a failed read or the
        // deadline ends it by exception.
        for (std::string line = ReadLineBy(deadline); line != "."; line = ReadLineBy(deadline)) {
            if (trace == TLinesTrace::EachLine) {
                Trace(false, line);
            }
            ++lines;
            // Unstuffing: "..x" reaches onLine as ".x"; a line starting with a single dot is
            // passed whole.
            onLine(line.starts_with("..") ? std::string_view(line).substr(1) : std::string_view(line));
        }
    } catch (...) {
        // The count of lines read so far is traced before the exception goes on, so a reply cut
        // short still shows how far it got.
        if (trace == TLinesTrace::CountOnly) {
            Trace(false, LinesCountText(lines));
        }
        throw;
    }
    if (trace == TLinesTrace::CountOnly) {
        Trace(false, LinesCountText(lines));
    }
    Trace(false, ".");
}

std::string TIdPOP3Pipelined::LinesCountText(int64_t lines) {
    return "(" + std::to_string(lines) + (lines == 1 ? " line" : " lines") + " of message text)";
}

size_t TIdPOP3Pipelined::SendBufferOctets() const {
    constexpr size_t Least = 4096;
    int octets = 0;
    socklen_t length = sizeof(octets);
    // A failed query or a size of 0 or less falls back to 4096, and a smaller size is raised to
    // it.
    if (::getsockopt(Socket().OsHandle(), SOL_SOCKET, SO_SNDBUF, &octets, &length) != 0 || octets <= 0) {
        return Least;
    }
    return std::max(Least, static_cast<size_t>(octets));
}

void TIdPOP3Pipelined::QuitAndDrain(int timeout) {
    try {
        WriteLine("Quit");
        const Deadline deadline = DeadlineAfter(timeout);
        // Bounded by the deadline, and by the line length for each line.
        for (;;) {
            // The loop ends only by exception: EIdBoundExceeded (deadline or line length) and a
            // graceful close are the expected ends and are swallowed below.
            Trace(false, ReadLineBy(deadline));
        }
    } catch (const EIdBoundExceeded&) {
    } catch (const EIdConnClosedGracefully&) {
    } catch (...) {
        // Any other failure still drops the connection before it is raised.
        TIdTCPConnection::Disconnect();
        throw;
    }
    TIdTCPConnection::Disconnect();
}
