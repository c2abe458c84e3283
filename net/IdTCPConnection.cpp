#include "net/IdTCPConnection.h"

#include <algorithm>
#include <climits>

#include "net/IdAntiFreezeBase.h"
#include "net/IdException.h"
#include "net/IdStack.h"
#include "platform/core/SysUtils.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kShutdownErrorCode = 10058;

// Whole milliseconds left until `deadline`, rounded up, never negative.
int MillisecondsUntil(Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) {
        return 0;
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

bool IsTheOneNulText(const std::string& text) {
    return text.size() == 1 && text[0] == '\0';
}

}  // namespace

TIdTCPConnection::TIdTCPConnection() = default;

TIdTCPConnection::~TIdTCPConnection() = default;

void TIdTCPConnection::CheckConnectionClosed(bool raiseIfClosed, bool evenIfBuffered) {
    if (!PeerClosed && SocketHandle.IsAllocated) {
        return;
    }
    if (SocketHandle.IsAllocated) {
        DropConnection();
    }
    if (raiseIfClosed && (evenIfBuffered || InputBuffer.Size() == 0)) {
        throw EIdConnClosedGracefully();
    }
}

bool TIdTCPConnection::Connected() {
    CheckConnectionClosed(false, false);
    return SocketHandle.IsAllocated;
}

void TIdTCPConnection::Disconnect() {
    DropConnection();
}

void TIdTCPConnection::DropConnection() {
    if (!SocketHandle.IsAllocated) {
        return;
    }
    ReportStatus(TIdStatus::StatusDisconnecting, SocketHandle.RemoteIP);
    SocketHandle.ReleaseSocket(true);
    PeerClosed = true;
    ReportStatus(TIdStatus::StatusDisconnected, SocketHandle.RemoteIP);
    DoOnDisconnected();
}

void TIdTCPConnection::DoOnDisconnected() {
    if (OnDisconnected) {
        OnDisconnected(this);
    }
}

void TIdTCPConnection::ClearConnectionState() {
    SocketHandle.ClearSocketState(true);
    InputBuffer.Clear();
    PeerClosed = false;
}

int TIdTCPConnection::FillInputBuffer(bool raiseIfClosed, int timeout) {
    CheckConnectionClosed(raiseIfClosed, false);
    if (!Connected()) {
        return 0;
    }
    if (!SocketHandle.WaitReadable(timeout)) {
        return 0;
    }
    ReceiveChunk.resize(static_cast<size_t>(std::max(RecvBufferSize, 1)));
    int n = SocketHandle.ReceiveBytes(ReceiveChunk.data(), static_cast<int>(ReceiveChunk.size()), 0);
    PeerClosed = n == 0;
    if (n == -1 && SocketStack->CheckSocketResult(n, {kShutdownErrorCode})) {
        n = 0;
        DropConnection();
        if (InputBuffer.Size() == 0) {
            SocketStack->ThrowSocketError(kShutdownErrorCode);
        }
    }
    InputBuffer.Append(ReceiveChunk.data(), static_cast<size_t>(n));
    CheckConnectionClosed(raiseIfClosed, false);
    return n;
}

std::string TIdTCPConnection::TakeFromInputBuffer(size_t count) {
    if (count > InputBuffer.Size()) {
        throw EIdNotEnoughDataInBuffer();
    }
    std::string result(InputBuffer.Data(), count);
    ConsumeInput(count);
    return result;
}

void TIdTCPConnection::ConsumeInput(size_t count) {
    InputBuffer.DiscardFront(count);
}

void TIdTCPConnection::DropIfLineTooLong(size_t lineLength) {
    if (lineLength > MaxLineLength) {
        DropConnection();
        throw EIdMaxLineLengthExceeded();
    }
}

std::string TIdTCPConnection::ReadLineBefore(const std::string& terminator, int timeout, Deadline deadline) {
    const std::string search = terminator.empty() ? std::string("\n") : terminator;
    ReadLineTimedOut = false;
    size_t pos = std::string::npos;
    // Bytes already searched in vain are not searched again; only the last
    // few, where a terminator could have been cut in two, are looked at anew.
    size_t searched = 0;
    // With the plain LF terminator a CR before it is not part of the line.
    const size_t crAllowance = terminator.empty() ? 1 : 0;
    while (pos == std::string::npos) {
        if (InputBuffer.Size() > 0) {
            const size_t from = searched >= search.size() ? searched - search.size() + 1 : 0;
            pos = InputBuffer.Find(search, from);
            searched = InputBuffer.Size();
        }
        if (pos != std::string::npos) {
            break;
        }
        if (searched >= search.size() + crAllowance) {
            // The shortest line the buffered bytes can still end up in.
            DropIfLineTooLong(searched - search.size() + 1 - crAllowance);
        }
        CheckConnectionClosed(true, true);
        int wait = timeout;
        if (deadline) {
            const int left = MillisecondsUntil(*deadline);
            wait = timeout < 0 ? left : std::min(timeout, left);
        }
        const int n = FillInputBuffer(true, wait);
        ReadLineTimedOut = n == 0;
        if (n == 0) {
            return std::string();
        }
    }
    DropIfLineTooLong(pos > 0 && crAllowance > 0 && InputBuffer.Data()[pos - 1] == '\r' ? pos - 1 : pos);
    std::string line = TakeFromInputBuffer(pos + search.size());
    line.resize(pos);
    if (terminator.empty() && !line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

std::string TIdTCPConnection::ReadLine(const std::string& terminator, int timeout) {
    return ReadLineBefore(terminator, timeout, std::nullopt);
}

std::string TIdTCPConnection::ReadLine() {
    return ReadLine(std::string(), ReadTimeout);
}

void TIdTCPConnection::DropAndThrowReadTimeout() {
    DropConnection();
    throw EIdReadTimeout();
}

std::string TIdTCPConnection::ReadNonEmptyLine() {
    Deadline deadline;
    if (ReadTimeout >= 0) {
        deadline = Clock::now() + std::chrono::milliseconds(ReadTimeout);
    }
    std::string result;
    while (result.empty()) {
        const int wait = deadline ? MillisecondsUntil(*deadline) : NoTimeLimit;
        result = Trim(ReadLineBefore(std::string(), wait, deadline));
        if (!result.empty()) {
            break;
        }
        // A wait that brought nothing on an open socket has run out of time;
        // one whose peer closed meanwhile is reported by the next read.
        const bool outOfTime = ReadLineTimedOut || (deadline && Clock::now() >= *deadline);
        if (outOfTime && SocketHandle.IsAllocated) {
            DropAndThrowReadTimeout();
        }
    }
    return result;
}

bool TIdTCPConnection::HoldsLineBreakOrNul(std::string_view text) noexcept {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != text.npos;
}

void TIdTCPConnection::WriteText(std::string_view text) {
    if (!text.empty()) {
        SendAll(text.data(), text.size());
    }
}

void TIdTCPConnection::WriteLine(std::string_view text) {
    if (HoldsLineBreakOrNul(text)) {
        throw EIdInvalidCommandText("A command line must not contain line breaks or NUL characters.");
    }
    std::string line(text);
    line += "\r\n";
    WriteText(line);
}

void TIdTCPConnection::SendAll(const char* bytes, size_t count) {
    if (count == 0) {
        return;
    }
    CheckConnectionClosed(true, true);
    size_t pos = 0;
    while (pos < count) {
        const int length = static_cast<int>(std::min(count - pos, static_cast<size_t>(INT_MAX)));
        const int n = SocketHandle.SendBytes(bytes + pos, length, 0);
        TIdAntiFreezeBase::IdleHook(false);
        PeerClosed = n == 0;
        CheckConnectionClosed(true, false);
        if (n == -1) {
            if (SocketStack->CheckSocketResult(n, {kShutdownErrorCode})) {
                DropConnection();
                SocketStack->ThrowSocketError(kShutdownErrorCode);
            }
        }
        pos += static_cast<size_t>(n);
    }
}

int16_t TIdTCPConnection::SendCommand(const std::string& text, const TIdReplyCodes& allowed) {
    if (!IsTheOneNulText(text)) {
        WriteLine(text);
    }
    return ReadReply(allowed);
}

int16_t TIdTCPConnection::SendCommand(const std::string& text, std::initializer_list<int16_t> allowed) {
    return SendCommand(text, TIdReplyCodes(allowed));
}

int16_t TIdTCPConnection::SendCommand(const std::string& text, int16_t code) {
    if (code == -1) {
        return SendCommand(text, TIdReplyCodes{});
    }
    return SendCommand(text, TIdReplyCodes{code});
}

int16_t TIdTCPConnection::ReadReply(const TIdReplyCodes& allowed) {
    ReplyLines.clear();
    std::string line = ReadNonEmptyLine();
    ReplyLines.push_back(line);
    if (line.size() > 3 && line[3] == '-') {
        const std::string endMarker = line.substr(0, 3) + " ";
        do {
            line = ReadNonEmptyLine();
            ReplyLines.push_back(line);
        } while (line.size() >= 4 && !SameText(std::string_view(line).substr(0, 4), endMarker));
    }
    ReplyCode = ReplyCodeOf(ReplyText());
    return CheckReplyCode(ReplyCode, allowed);
}

std::string TIdTCPConnection::ReplyText() const {
    return ReplyLines.empty() ? std::string() : ReplyLines.back();
}

int16_t TIdTCPConnection::ReplyCodeOf(std::string_view line) {
    if (SameText(line.substr(0, 3), "+OK")) {
        return 1;
    }
    if (SameText(line.substr(0, 4), "-ERR")) {
        return 0;
    }
    int32_t value = 0;
    return TryStrToInt(line.substr(0, 3), value) ? static_cast<int16_t>(value) : 0;
}

int16_t TIdTCPConnection::CheckReplyCode(int16_t code, const TIdReplyCodes& allowed) {
    if (allowed.empty() || std::find(allowed.begin(), allowed.end(), code) != allowed.end()) {
        return code;
    }
    RaiseReplyError();
}

void TIdTCPConnection::RaiseReplyError() {
    throw EIdProtocolReplyError(ReplyCode, ReplyText());
}
