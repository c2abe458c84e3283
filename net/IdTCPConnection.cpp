#include "net/IdTCPConnection.h"

#include <algorithm>
#include <climits>

#include "net/IdAntiFreezeBase.h"
#include "net/IdException.h"
#include "net/IdStack.h"
#include "net/IdTlsChannel.h"
#include "net/Pop3Status.h"
#include "platform/core/SysUtils.h"
#include "platform/core/Translation.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int ShutdownErrorCode = 10058;

bool IsTheOneNulText(const std::string& text) {
    return text.size() == 1 && text[0] == '\0';
}

}  // namespace

// The base, constructed first, has made sure the process-wide stack exists.
TIdTCPConnection::TIdTCPConnection() : StackInUse(*SocketStack), SocketHandle(*SocketStack) {}

TIdTCPConnection::TIdTCPConnection(TIdStack& stack) : StackInUse(stack), SocketHandle(stack) {}

TIdTCPConnection::~TIdTCPConnection() = default;

void TIdTCPConnection::CheckConnectionClosed(bool raiseIfClosed, bool evenIfBuffered) {
    if (!ClosedByPeer && SocketHandle.IsAllocated()) {
        return;
    }
    if (SocketHandle.IsAllocated()) {
        DropConnection();
    }
    if (raiseIfClosed && (evenIfBuffered || InputBuffer.Size() == 0)) {
        throw EIdConnClosedGracefully();
    }
}

bool TIdTCPConnection::Connected() {
    CheckConnectionClosed(false, false);
    return SocketHandle.IsAllocated();
}

void TIdTCPConnection::Disconnect() {
    DropConnection();
}

void TIdTCPConnection::DropConnection() {
    if (!SocketHandle.IsAllocated()) {
        return;
    }
    ReportStatus(TIdStatus::StatusDisconnecting, SocketHandle.RemoteIP());
    CloseTls();
    SocketHandle.ReleaseSocket(true);
    ClosedByPeer = true;
    ReportStatus(TIdStatus::StatusDisconnected, SocketHandle.RemoteIP());
    DoOnDisconnected();
}

void TIdTCPConnection::DoOnDisconnected() {
    if (OnDisconnected) {
        OnDisconnected(this);
    }
}

void TIdTCPConnection::CloseTls() noexcept {
    if (Tls) {
        Tls->Close();
        Tls.reset();
    }
}

void TIdTCPConnection::StartTls(const std::string& host, const std::string& trustedFingerprint, int timeout) {
    CheckConnectionClosed(true, true);
    if (InputBuffer.Size() != 0) {
        const std::string_view early = InputBuffer.View();
        // A server whose TLS is broken answers in plain text ("-ERR ..."):
        // that line is its reason, never a reply.
        if (TPop3Status::IsError(early.substr(0, early.find_first_of("\r\n")))) {
            const std::string_view line = early.substr(0, std::min(early.find('\n'), MaxLineLength));
            throw EIdTlsError(host, "the server answered in plain text instead of setting up TLS: " + Trim(line));
        }
        throw EIdTlsError(host, "the server sent data before the secure connection was set up.");
    }
    Tls = std::make_unique<TIdTlsChannel>(StackInUse, SocketHandle.OsHandle(), host, trustedFingerprint);
    try {
        Tls->Handshake(timeout);
    } catch (...) {
        // A handshake that failed part-way leaves nothing to close politely.
        Tls.reset();
        throw;
    }
}

void TIdTCPConnection::ClearConnectionState() {
    Tls.reset();
    SocketHandle.ClearSocketState(true);
    InputBuffer.Clear();
    ClosedByPeer = false;
}

int TIdTCPConnection::FillInputBuffer(bool raiseIfClosed, int timeout) {
    CheckConnectionClosed(raiseIfClosed, false);
    if (!Connected()) {
        return 0;
    }
    if (Tls) {
        return FillFromTls(raiseIfClosed, timeout);
    }
    if (!SocketHandle.WaitReadable(timeout)) {
        return 0;
    }
    ReceiveChunk.resize(static_cast<size_t>(std::max(RecvBufferSize, 1)));
    int n = SocketHandle.ReceiveBytes(ReceiveChunk.data(), static_cast<int>(ReceiveChunk.size()), 0);
    ClosedByPeer = n == 0;
    if (n == -1 && StackInUse.CheckSocketResult(n, {ShutdownErrorCode})) {
        n = 0;
        DropConnection();
        if (InputBuffer.Size() == 0) {
            StackInUse.ThrowSocketError(ShutdownErrorCode);
        }
    }
    InputBuffer.Append(ReceiveChunk.data(), static_cast<size_t>(n));
    CheckConnectionClosed(raiseIfClosed, false);
    return n;
}

int TIdTCPConnection::FillFromTls(bool raiseIfClosed, int timeout) {
    // Bytes OpenSSL has already taken off the socket are read without a wait
    // (the socket may have nothing more to say), and a wait that brings only
    // part of a record waits again for the rest within the same time.
    Deadline deadline;
    if (timeout >= 0) {
        deadline = Clock::now() + std::chrono::milliseconds(timeout);
    }
    ReceiveChunk.resize(static_cast<size_t>(std::max(RecvBufferSize, 1)));
    int n = -1;
    // A read that found only part of a record must wait for the rest.
    for (bool mustWait = !Tls->HasPending();; mustWait = true) {
        if (mustWait) {
            const int wait = deadline ? MillisecondsUntil(*deadline) : NoTimeLimit;
            if (!Tls->WaitReadable(wait)) {
                return 0;
            }
            TIdAntiFreezeBase::IdleHook(false);
        }
        try {
            n = Tls->Read(ReceiveChunk.data(), static_cast<int>(ReceiveChunk.size()));
        } catch (const EIdSocketError& e) {
            if (e.ErrorCode == ShutdownErrorCode) {
                DropConnection();
                if (InputBuffer.Size() != 0) {
                    return 0;
                }
            }
            throw;
        }
        if (n >= 0) {
            break;
        }
    }
    ClosedByPeer = n == 0;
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
    LastReadTimedOut = false;
    size_t pos = std::string::npos;
    // Bytes already searched in vain are not searched again; only the last
    // few, where a terminator could have been cut in two, are looked at anew.
    size_t searched = 0;
    // With the plain LF terminator a CR before it is not part of the line.
    const size_t crAllowance = terminator.empty() ? 1 : 0;
    // A server that sends faster than the lines are read never lets a wait
    // run out, so the deadline is looked at for every line, not only when
    // there is nothing to read.
    if (deadline && Clock::now() >= *deadline) {
        LastReadTimedOut = true;
        return std::string();
    }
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
        if (n == 0 && ClosedByPeer) {
            // The close left part of a line behind, which no wait can complete:
            // report it now rather than as a wait that brought nothing.
            CheckConnectionClosed(true, true);
        }
        LastReadTimedOut = n == 0;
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

TIdTCPConnection::Deadline TIdTCPConnection::DeadlineAfter(int timeout) {
    if (timeout < 0) {
        return std::nullopt;
    }
    return Clock::now() + std::chrono::milliseconds(timeout);
}

std::string TIdTCPConnection::ReadNonEmptyLine() {
    return ReadNonEmptyLineBy(DeadlineAfter(ReadTimeout));
}

std::string TIdTCPConnection::ReadNonEmptyLineBy(Deadline deadline) {
    std::string result;
    while (result.empty()) {
        const int wait = deadline ? MillisecondsUntil(*deadline) : NoTimeLimit;
        result = Trim(ReadLineBefore(std::string(), wait, deadline));
        if (!result.empty()) {
            break;
        }
        // A close has raised already; an empty read is a wait that brought
        // nothing, or a blank line after the time ran out.
        if (LastReadTimedOut || (deadline && Clock::now() >= *deadline)) {
            DropAndThrowReadTimeout();
        }
    }
    return result;
}

std::string TIdTCPConnection::ReadLineBy(Deadline deadline) {
    const int wait = deadline ? MillisecondsUntil(*deadline) : NoTimeLimit;
    std::string line = ReadLineBefore(std::string(), wait, deadline);
    if (LastReadTimedOut) {
        DropAndThrowReadTimeout();
    }
    return line;
}

TIdTCPConnection::TLinePart TIdTCPConnection::ReadLinePartBy(Deadline deadline, size_t most) {
    most = std::max<size_t>(most, 2);
    for (;;) {
        if (deadline && Clock::now() >= *deadline) {
            DropAndThrowReadTimeout();
        }
        const size_t lineEnd = InputBuffer.Find("\n");
        if (lineEnd != std::string::npos) {
            const size_t length = lineEnd > 0 && InputBuffer.Data()[lineEnd - 1] == '\r' ? lineEnd - 1 : lineEnd;
            if (length > most) {
                return {TakeFromInputBuffer(most), false};
            }
            std::string line = TakeFromInputBuffer(lineEnd + 1);
            line.resize(length);
            return {std::move(line), true};
        }
        // More than `most` is buffered: a piece can go without touching the
        // last octet, which may be the CR of the line's end.
        if (InputBuffer.Size() > most) {
            return {TakeFromInputBuffer(most), false};
        }
        CheckConnectionClosed(true, true);
        const int wait = deadline ? MillisecondsUntil(*deadline) : NoTimeLimit;
        if (FillInputBuffer(true, wait) == 0) {
            // A close that left part of a line behind is reported as such.
            CheckConnectionClosed(true, true);
            DropAndThrowReadTimeout();
        }
    }
}

void TIdTCPConnection::Trace(bool sent, std::string_view line) const {
    if (OnTrace) {
        OnTrace(sent, line);
    }
}

bool TIdTCPConnection::HoldsLineBreakOrNul(std::string_view text) noexcept {
    // One pass: find_first_of looks for each character in turn, which shows
    // when every line of a long pipelined run is checked.
    return std::any_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

void TIdTCPConnection::WriteText(std::string_view text) {
    if (!text.empty()) {
        SendAll(text.data(), text.size());
    }
}

void TIdTCPConnection::WriteLine(std::string_view text) {
    if (HoldsLineBreakOrNul(text)) {
        throw EIdInvalidCommandText(Tr("A command line must not contain line breaks or NUL characters."));
    }
    std::string line(text);
    Trace(true, line);
    line += "\r\n";
    WriteText(line);
}

void TIdTCPConnection::SendAll(const char* bytes, size_t count) {
    if (count == 0) {
        return;
    }
    CheckConnectionClosed(true, true);
    if (Tls) {
        Tls->Write(bytes, count);
        TIdAntiFreezeBase::IdleHook(false);
        return;
    }
    size_t pos = 0;
    while (pos < count) {
        const int length = static_cast<int>(std::min(count - pos, static_cast<size_t>(INT_MAX)));
        const int n = SocketHandle.SendBytes(bytes + pos, length, 0);
        TIdAntiFreezeBase::IdleHook(false);
        ClosedByPeer = n == 0;
        CheckConnectionClosed(true, false);
        if (n == -1) {
            if (StackInUse.CheckSocketResult(n, {ShutdownErrorCode})) {
                DropConnection();
                StackInUse.ThrowSocketError(ShutdownErrorCode);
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
    // One deadline for the whole reply: a trickle of continuation lines cannot
    // keep the exchange going for longer than one line may take.
    return ReadReplyBy(allowed, DeadlineAfter(ReadTimeout));
}

int16_t TIdTCPConnection::ReadReplyBy(const TIdReplyCodes& allowed, Deadline deadline) {
    LastReplyLines.clear();
    std::string line = ReadNonEmptyLineBy(deadline);
    KeepReplyLine(line);
    if (line.size() > 3 && line[3] == '-') {
        const std::string endMarker = line.substr(0, 3) + " ";
        do {
            line = ReadNonEmptyLineBy(deadline);
            KeepReplyLine(line);
        } while (line.size() >= 4 && !SameText(std::string_view(line).substr(0, 4), endMarker));
    }
    LastReplyCode = ReplyCodeOf(ReplyText());
    return CheckReplyCode(LastReplyCode, allowed);
}

void TIdTCPConnection::KeepReplyLine(std::string line) {
    Trace(false, line);
    if (LastReplyLines.size() >= std::max<size_t>(MaxReplyLines, 1)) {
        LastReplyLines.back() = std::move(line);
    } else {
        LastReplyLines.push_back(std::move(line));
    }
}

std::string TIdTCPConnection::ReplyText() const {
    return LastReplyLines.empty() ? std::string() : LastReplyLines.back();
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
    throw EIdProtocolReplyError(LastReplyCode, ReplyText());
}
