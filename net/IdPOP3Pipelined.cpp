#include "net/IdPOP3Pipelined.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <exception>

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

}  // namespace

TIdMailboxStatus TIdPOP3Pipelined::Stat() {
    TIdMailboxStatus status;
    status.Count = CountMessages();
    status.Size = SizeTextOf(ReplyText());
    return status;
}

std::vector<std::string> TIdPOP3Pipelined::ReadDotTerminatedReply(int timeout, size_t maxLines) {
    const auto deadline = DeadlineAfter(timeout);
    std::vector<std::string> lines;
    for (std::string line = ReadLineBy(deadline); line != "."; line = ReadLineBy(deadline)) {
        Trace(false, line);
        if (line.starts_with("..")) {
            line.erase(0, 1);
        }
        if (lines.size() < maxLines) {
            lines.push_back(std::move(line));
        }
    }
    Trace(false, ".");
    return lines;
}

bool TIdPOP3Pipelined::ReadCapabilitiesWithin() {
    Listed.clear();
    if (SendCommand("CAPA", {}) != ReplyOk) {
        return false;
    }
    Listed = ReadDotTerminatedReply(ReadTimeout, MaxReplyLines);
    return true;
}

bool TIdPOP3Pipelined::Lists(std::string_view name) const {
    return std::any_of(Listed.begin(), Listed.end(), [name](const std::string& capability) {
        const std::string_view word = std::string_view(capability).substr(0, capability.find(' '));
        return SameText(word, name);
    });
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
    return ReadReply(TIdReplyCodes{}) == ReplyOk;
}

TIdQuitReply TIdPOP3Pipelined::QuitAndReadReply(int timeout) {
    const int savedTimeout = ReadTimeout;
    TIdQuitReply reply;
    try {
        WriteLine("Quit");
        ReadTimeout = timeout;
        reply.Ok = ReadReply(TIdReplyCodes{}) == ReplyOk;
        reply.Line = ReplyText();
    } catch (...) {
        ReadTimeout = savedTimeout;
        TIdTCPConnection::Disconnect();
        throw;
    }
    ReadTimeout = savedTimeout;
    TIdTCPConnection::Disconnect();
    return reply;
}
