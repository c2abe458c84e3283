/*
 * Runs a POP3 session on top of a TIdPOP3 held in Pop. It hooks the login and the TLS start into
 * Pop's callbacks and records each step in a session phase that stays Broken once an unexpected
 * line is seen. Every reply goes through ReadStatus, which keeps the line in LastStatusLine for
 * the caller's error text. Commands are written either singly or in batches, and their replies are
 * read afterwards, in order, through ReadStatusReply and the multi-line readers. Both ways of
 * quitting end by releasing the socket with DropConnection, even when they raise.
 */
#include "net/Pop3Client.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <string_view>

#include <sys/socket.h>

#include "net/IdException.h"
#include "net/Pop3Status.h"
#include "net/SaslLogin.h"
#include "platform/core/SysUtils.h"
#include "platform/core/Translation.h"

namespace {

// The size of a status line "+OK <count> <size>": the digits after the
// second blank; 0 when there are none.
int64_t SizeTextOf(const std::string& statusLine) {
    // For "+OK 2 320", the first blank is at 3 and the second at 5, so the digits parsed are
    // "320".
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
    // A signed parse also accepts "-5", so the result is checked for being non-negative below.
    // Trailing text after the digits, as in "320 octets", is ignored because ptr is not compared
    // with end.
    const auto [ptr, ec] = std::from_chars(begin, end, size);
    return ec == std::errc() && ptr != begin && size >= 0 ? size : 0;
}

// Digits, with a minus sign before them at most: what a count may look like
// before its value is judged.
bool IsDecimalCount(std::string_view text) {
    // A leading minus is let through here so that Stat can report a negative count with its own
    // message, rather than calling it malformed.
    if (!text.empty() && text[0] == '-') {
        text.remove_prefix(1);
    }
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

TPop3Client::TPop3Client() {
    // Pop calls these back during its own Connect, so the login and the TLS phase happen inside
    // Pop.Connect().
    Pop.OnLogin = [this](TIdPOP3*) { Login(); };
    Pop.OnTlsStart = [this](TIdPOP3*) { EnterPhase(TSessionPhase::Tls); };
}

TPop3Client::TPop3Client(TIdStack& stack) : Pop(stack) {
    Pop.OnLogin = [this](TIdPOP3*) { Login(); };
    Pop.OnTlsStart = [this](TIdPOP3*) { EnterPhase(TSessionPhase::Tls); };
}

void TPop3Client::Connect() {
    // Assigned directly rather than through EnterPhase, so a new connection clears a Broken phase
    // left over from the last session.
    CurrentPhase = TSessionPhase::Greeting;
    Pop.Connect();
    // This is reached only if the greeting, TLS and login inside Pop.Connect() did not throw.
    EnterPhase(TSessionPhase::Transaction);
}

void TPop3Client::EnterPhase(TSessionPhase phase) noexcept {
    // Broken is sticky: once it is set, no later step can overwrite it until Connect resets the
    // phase.
    if (CurrentPhase != TSessionPhase::Broken) {
        CurrentPhase = phase;
    }
}

void TPop3Client::RaiseUnexpected(const std::string& text) {
    EnterPhase(TSessionPhase::Broken);
    throw EIdUnexpectedReply(text);
}

void TPop3Client::Login() {
    EnterPhase(TSessionPhase::Login);
    const std::string forced = TSaslLogin::Canonical(Mechanism);
    // A forced USER skips CAPA and mechanism choice entirely.
    if (forced == "USER") {
        Pop.SendUserAndPass();
        return;
    }
    // A session in plain text by choice (no TLS asked for) keeps the classic
    // exchange, with no CAPA before the login, unless a method or a token
    // asks for more; APOP needs only the greeting.
    const bool classic = Pop.TlsMode == TIdTlsMode::None && Mechanism.empty() && Token.empty();
    // Before STLS the answer may have been changed on the way; without STLS
    // the one from the TLS check is still good (and a refused CAPA need not
    // be asked twice).
    const bool answerStillGood = Pop.TlsMode == TIdTlsMode::ExplicitIfOffered && !Pop.TlsWasSetUp();
    // APOP needs only the greeting's timestamp, so it never asks for CAPA.
    if (!classic && !answerStillGood && forced != "APOP") {
        Pop.ReadCapabilities();
    }
    const std::string timestamp = TSaslLogin::TimestampOf(Pop.GreetingLine());
    const std::string chosen =
        TSaslLogin::Choose(Mechanism, classic ? std::vector<std::string>() : TSaslLogin::OfferedBy(Pop.Capabilities()),
                           !timestamp.empty(), Pop.TlsActive() || PlainSafeWithoutTls, !Token.empty());
    if (chosen == "USER") {
        Pop.SendUserAndPass();
        return;
    }
    const TSaslLogin login(TLoginCredentials{Pop.UserId, Pop.Password, Token, Pop.Host, Pop.Port});
    // Run drives the exchange through these two lambdas: lines go out via SendSecretLine, which
    // traces the masked form, and replies come in via ReceiveLine.
    login.Run(
        chosen, Pop.GreetingLine(),
        TSaslLogin::TWire{[this](const std::string& line, const std::string& traced) { SendSecretLine(line, traced); },
                          [this] { return ReceiveLine(); }});
}

void TPop3Client::SendSecretLine(const std::string& line, const std::string& traced) {
    // This is checked before anything is traced or written, so a refused line leaves the stream
    // untouched.
    if (TIdPOP3::HoldsLineBreakOrNul(line)) {
        throw EIdInvalidCommandText(Tr("A command line must not contain line breaks or NUL characters."));
    }
    Pop.Trace(true, traced);
    Pop.WriteText(line + "\r\n");
}

std::string TPop3Client::ReceiveLine() {
    std::string line = Pop.ReadNonEmptyLine();
    Pop.Trace(false, line);
    return line;
}

void TPop3Client::DropConnection() {
    // The call is qualified to reach the base connection's Disconnect, which skips the "Quit" that
    // TIdPOP3's own Disconnect would send.
    Pop.TIdTCPConnection::Disconnect();
}

bool TPop3Client::ReadStatus(const std::string& command) {
    LastStatusLine = Pop.ReadNonEmptyLine();
    Pop.Trace(false, LastStatusLine);
    const std::optional<bool> status = TPop3Status::Of(LastStatusLine);
    // A line that is neither +OK nor -ERR marks the session Broken, because the exchange can no
    // longer be assumed to be in step.
    if (!status) {
        RaiseUnexpected(
            TrFormat("The server answered {0} with a line that is not a POP3 reply: {1}", command, LastStatusLine));
    }
    return *status;
}

TMailboxStatus TPop3Client::Stat() {
    CheckNothingUnasked("STAT");
    Pop.WriteLine("STAT");
    if (!ReadStatus("STAT")) {
        // -ERR gets code 0 and leaves the phase as it is, since the server did answer STAT.
        throw EIdProtocolReplyError(0, LastStatusLine);
    }
    // The reply answers STAT, so the exchange is still in step; only its
    // value is one that cannot be used.
    const std::string countText = TIdPOP3::CountTextOf(LastStatusLine);
    if (!IsDecimalCount(countText)) {
        throw EIdProtocolReplyError(
            TIdPOP3::ReplyOk, TrFormat("The server's reply to STAT is not \"+OK count size\": {0}", LastStatusLine));
    }
    TMailboxStatus status;
    const bool fits = TryStrToInt(countText, status.Count);
    // The sign is checked after the conversion, so a negative count is reported as negative even
    // when it would not fit.
    if (countText[0] == '-') {
        throw EIdProtocolReplyError(TIdPOP3::ReplyOk,
                                    TrFormat("The server reported a negative number of messages: {0}", LastStatusLine));
    }
    if (!fits) {
        throw EIdProtocolReplyError(
            TIdPOP3::ReplyOk, TrFormat("The server reported more messages than can be counted: {0}", LastStatusLine));
    }
    // A missing or unreadable size yields 0 rather than an error; only the count is required.
    status.Size = SizeTextOf(LastStatusLine);
    return status;
}

void TPop3Client::SendDeletions(const std::vector<int64_t>& numbers) {
    std::string batch;
    for (const int64_t number : numbers) {
        // Out-of-range numbers are skipped silently, so a caller must expect one DELE reply per
        // number that was actually written, not one per element.
        if (number < 1 || number > INT32_MAX) {
            continue;
        }
        const std::string line = "DELE " + std::to_string(number);
        Pop.Trace(true, line);
        batch += line;
        batch += "\r\n";
    }
    // The batch goes out even when it is empty.
    Pop.WriteText(batch);
}

bool TPop3Client::ReadDeletionReply() {
    return ReadStatus("DELE");
}

void TPop3Client::CheckNothingUnasked(const std::string& next) {
    // Whatever the socket holds right now is taken in; a peer that closed
    // leaves nothing to take and is reported by the next exchange.
    if (Pop.BufferedInput().empty() && Pop.Connected()) {
        Pop.FillInputBuffer(false, 0);
    }
    const std::string_view pending = Pop.BufferedInput();
    if (pending.empty()) {
        return;
    }
    // If no newline is present, find returns npos and the min falls back to MaxLineLength. This
    // caps what is quoted, so an endless line cannot flood the error text.
    const std::string line(pending.substr(0, std::min(pending.find('\n'), Pop.MaxLineLength)));
    Pop.Trace(false, line);
    RaiseUnexpected(TrFormat("The server sent a line that was not asked for, before {0}: {1}", next, Trim(line)));
}

void TPop3Client::WaitForClose(const std::string& reply, int wait) {
    // A non-positive wait means the reply is taken as the answer to Quit without any check.
    if (wait <= 0) {
        return;
    }
    const TIdPOP3::Deadline deadline = Pop.DeadlineAfter(wait);
    std::string more;
    try {
        more = Pop.ReadLineBy(deadline);
    } catch (const EIdException&) {
        // Closed (or reset) right after the reply, or open but silent: the
        // reply was the answer to "Quit" unless some bytes came after it
        // (a line cut short, or one too long to take).
        if (Pop.BufferedInput().empty()) {
            return;
        }
        // A partial line is quoted in the error the same way as a complete one, capped at
        // MaxLineLength.
        more = std::string(Pop.BufferedInput().substr(0, std::min(Pop.BufferedInput().size(), Pop.MaxLineLength)));
    }
    Pop.Trace(false, more);
    RaiseUnexpected(
        TrFormat("The server sent more after the reply taken for the answer to Quit ({0}): {1}", reply, Trim(more)));
}

TQuitReply TPop3Client::QuitAndReadReply(int timeout, int closeWait) {
    const int savedTimeout = Pop.ReadTimeout;
    const auto started = std::chrono::steady_clock::now();
    TQuitReply reply;
    EnterPhase(TSessionPhase::Quitting);
    try {
        Pop.WriteLine("Quit");
        // The timeout is set after the write, so it governs only the reading of the reply. The
        // saved value is restored on both the normal and the error path.
        Pop.ReadTimeout = timeout;
        reply.Ok = ReadStatus("Quit");
        reply.Line = LastStatusLine;
        const auto used =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
        // With timeout 5000 and 1200 ms used, left is 3800; with closeWait 2000 the wait is 2000.
        // A negative timeout leaves closeWait alone. Once the timeout has run out, left is 0 and
        // no close is waited for.
        const int left = timeout < 0 ? closeWait : static_cast<int>(std::max<int64_t>(0, timeout - used));
        WaitForClose(reply.Line, std::min(left, closeWait));
    } catch (...) {
        Pop.ReadTimeout = savedTimeout;
        // The socket is released before rethrowing, so the caller never holds a half-quit
        // connection.
        DropConnection();
        throw;
    }
    Pop.ReadTimeout = savedTimeout;
    DropConnection();
    return reply;
}

void TPop3Client::AppendCommand(std::string& batch, std::string_view line) {
    // The check comes before any append, so a refused line leaves the batch unchanged.
    if (TIdPOP3::HoldsLineBreakOrNul(line)) {
        throw EIdInvalidCommandText(Tr("A command line must not contain line breaks or NUL characters."));
    }
    batch += line;
    batch += "\r\n";
}

void TPop3Client::SendBatch(std::string_view batch) {
    // Each CRLF-terminated piece is traced on its own, while the whole batch goes out in a single
    // write.
    for (size_t start = 0; start < batch.size();) {
        const size_t end = batch.find("\r\n", start);
        Pop.Trace(true, batch.substr(start, end - start));
        start = end + 2;
    }
    Pop.WriteText(batch);
}

bool TPop3Client::ReadStatusReply(const std::string& command) {
    return ReadStatus(command);
}

void TPop3Client::ReadDotTerminatedLines(int timeout, const std::function<void(std::string_view line)>& onLine,
                                         TLinesTrace trace) {
    // With CountOnly, the lines are not traced one by one; instead a single count line is traced,
    // both on success and when the read fails part-way.
    const bool each = trace == TLinesTrace::EachLine;
    int64_t lines = 0;
    const auto counted = [&lines, &onLine](std::string_view line) {
        ++lines;
        onLine(line);
    };
    try {
        // One deadline covers the whole reply, not each line.
        Pop.ReadDotTerminatedLinesBy(Pop.DeadlineAfter(timeout), each, counted);
    } catch (...) {
        if (!each) {
            Pop.Trace(false, LinesCountText(lines));
        }
        throw;
    }
    if (!each) {
        Pop.Trace(false, LinesCountText(lines));
    }
    Pop.Trace(false, ".");
}

void TPop3Client::ReadDotTerminatedLinesCut(int timeout, size_t keep,
                                            const std::function<void(std::string_view start, int64_t length)>& onLine) {
    // The rest of a cut line is taken in pieces of this size.
    constexpr size_t DroppedPiece = 64 * 1024;
    // Reading keep + 1 octets below means a part has at least 3 octets, and a stuffed dot costs
    // nothing against keep.
    keep = std::max<size_t>(keep, 2);
    const TIdPOP3::Deadline deadline = Pop.DeadlineAfter(timeout);
    for (;;) {
        // One octet more: a stuffed dot does not count.
        TIdTCPConnection::TLinePart part = Pop.ReadLinePartBy(deadline, keep + 1);
        // Only a complete line "." ends the reply. A longer line that merely starts with "."
        // arrives as a part with Ends false, or as a stuffed "..".
        if (part.Ends && part.Text == ".") {
            break;
        }
        const bool stuffed = part.Text.starts_with("..");
        // For keep 4 and the line "abcdefgh", the part is "abcde" (5 octets) and start becomes
        // "abcd". The rest "fgh" brings length to 8, so 4 octets are traced as dropped.
        std::string start = stuffed ? part.Text.substr(1) : std::move(part.Text);
        int64_t length = static_cast<int64_t>(start.size());
        start.resize(std::min(start.size(), keep));
        Pop.Trace(false, stuffed ? "." + start : start);
        for (bool ends = part.Ends; !ends;) {
            // The rest is read and thrown away in 64 KiB pieces, so a long line never takes more
            // memory than one piece. All of it still counts toward the same deadline.
            const TIdTCPConnection::TLinePart rest = Pop.ReadLinePartBy(deadline, DroppedPiece);
            length += static_cast<int64_t>(rest.Text.size());
            ends = rest.Ends;
        }
        const int64_t dropped = length - static_cast<int64_t>(start.size());
        if (dropped > 0) {
            Pop.Trace(false, "(" + std::to_string(dropped) + " more octets of that line)");
        }
        onLine(start, length);
    }
    Pop.Trace(false, ".");
}

std::string TPop3Client::LinesCountText(int64_t lines) {
    return "(" + std::to_string(lines) + (lines == 1 ? " line" : " lines") + " of message text)";
}

size_t TPop3Client::SendBufferOctets() const {
    constexpr size_t Least = 4096;
    int octets = 0;
    socklen_t length = sizeof(octets);
    // If the query fails or reports a non-positive size, the fallback is the 4096-octet floor.
    if (::getsockopt(Pop.Socket().OsHandle(), SOL_SOCKET, SO_SNDBUF, &octets, &length) != 0 || octets <= 0) {
        return Least;
    }
    return std::max(Least, static_cast<size_t>(octets));
}

void TPop3Client::QuitAndDrain(int timeout) {
    EnterPhase(TSessionPhase::Quitting);
    try {
        Pop.WriteLine("Quit");
        // The deadline starts after the write, so a slow write does not shorten the drain.
        const TIdPOP3::Deadline deadline = Pop.DeadlineAfter(timeout);
        // Bounded by the deadline, and by the line length for each line.
        for (;;) {
            // This loop exits only by exception: hitting the deadline or line bound, or the server
            // closing, ends it quietly. Anything else drops the connection and propagates.
            Pop.Trace(false, Pop.ReadLineBy(deadline));
        }
    } catch (const EIdBoundExceeded&) {
    } catch (const EIdConnClosedGracefully&) {
    } catch (...) {
        DropConnection();
        throw;
    }
    DropConnection();
}
