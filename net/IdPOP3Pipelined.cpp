#include "net/IdPOP3Pipelined.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <exception>

#include <sys/socket.h>
#include <string_view>

#include "net/IdException.h"
#include "platform/core/SysUtils.h"

namespace {

// The size of a status line "+OK <count> <size>": the digits after the
// second blank; 0 when there are none.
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

// Whether a reply line is "+OK". The reply code alone would also take a
// line such as "1" or "001" for one, and these two replies decide what is
// reported as removed.
bool IsPositive(const std::string& line) {
    return SameText(std::string_view(line).substr(0, 3), "+OK");
}

}  // namespace

TIdMailboxStatus TIdPOP3Pipelined::Stat() {
    TIdMailboxStatus status;
    status.Count = CountMessages();
    status.Size = SizeTextOf(ReplyText());
    return status;
}

void TIdPOP3Pipelined::SendDeletions(int64_t first, int64_t count) {
    const int64_t last = std::min<int64_t>(first + count - 1, INT32_MAX);
    std::string batch;
    for (int64_t number = first; number <= last; ++number) {
        const std::string line = "DELE " + std::to_string(number);
        Trace(true, line);
        batch += line;
        batch += "\r\n";
    }
    WriteText(batch);
}

bool TIdPOP3Pipelined::ReadDeletionReply() {
    ReadReply(TIdReplyCodes{});
    return IsPositive(ReplyText());
}

TIdQuitReply TIdPOP3Pipelined::QuitAndReadReply(int timeout) {
    const int savedTimeout = ReadTimeout;
    TIdQuitReply reply;
    try {
        WriteLine("Quit");
        ReadTimeout = timeout;
        ReadReply(TIdReplyCodes{});
        reply.Line = ReplyText();
        reply.Ok = IsPositive(reply.Line);
    } catch (...) {
        ReadTimeout = savedTimeout;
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
        if (HoldsLineBreakOrNul(line)) {
            throw EIdInvalidCommandText("A command line must not contain line breaks or NUL characters.");
        }
        Trace(true, line);
        batch += line;
        batch += "\r\n";
    }
    WriteText(batch);
}

bool TIdPOP3Pipelined::ReadStatusReply() {
    ReadReply(TIdReplyCodes{});
    return IsPositive(ReplyText());
}

void TIdPOP3Pipelined::ReadDotTerminatedLines(int timeout, const std::function<void(std::string_view line)>& onLine) {
    const Deadline deadline = DeadlineAfter(timeout);
    for (std::string line = ReadLineBy(deadline); line != "."; line = ReadLineBy(deadline)) {
        Trace(false, line);
        onLine(line.starts_with("..") ? std::string_view(line).substr(1) : std::string_view(line));
    }
    Trace(false, ".");
}

size_t TIdPOP3Pipelined::SendBufferOctets() const {
    constexpr size_t Least = 4096;
    int octets = 0;
    socklen_t length = sizeof(octets);
    if (::getsockopt(Socket().OsHandle(), SOL_SOCKET, SO_SNDBUF, &octets, &length) != 0 || octets <= 0) {
        return Least;
    }
    return std::max(Least, static_cast<size_t>(octets));
}
