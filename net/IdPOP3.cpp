#include "net/IdPOP3.h"

#include <algorithm>

#include "net/IdException.h"
#include "net/Pop3Status.h"
#include "platform/core/SysUtils.h"
#include "platform/core/Translation.h"

std::string TIdPOP3::CountTextOf(const std::string& statusLine) {
    if (statusLine.size() <= 4) {
        return std::string();
    }
    const size_t blank = statusLine.find(' ', 4);
    if (blank == std::string::npos) {
        return std::string();
    }
    return statusLine.substr(4, blank - 4);
}

TIdPOP3::TIdPOP3() {
    Port = 110;
}

TIdPOP3::TIdPOP3(TIdStack& stack) : TIdMessageClient(stack) {
    Port = 110;
}

void TIdPOP3::CheckCredentials() const {
    if (HoldsLineBreakOrNul(UserId)) {
        throw EIdInvalidCommandText(Tr("The user id must not contain line breaks or NUL characters."));
    }
    if (HoldsLineBreakOrNul(Password)) {
        throw EIdInvalidCommandText(Tr("The password must not contain line breaks or NUL characters."));
    }
}

void TIdPOP3::Connect() {
    CheckCredentials();
    ServerCapabilities.clear();
    TlsSetUp = false;
    GreetingLate = false;
    TlsInsteadOfGreeting = false;
    Greeting.clear();
    ConnectStarted = std::chrono::steady_clock::now();
    TIdTCPClient::Connect();
    try {
        if (TlsMode == TIdTlsMode::Implicit) {
            if (OnTlsStart) {
                OnTlsStart(this);
            }
            StartTls(Host, TrustedFingerprint, HandshakeTime());
            TlsSetUp = true;
        }
        Greet();
        if (TlsMode == TIdTlsMode::ExplicitIfOffered) {
            NegotiateStls();
        }
        CheckPlainLogin();
        Login();
    } catch (const EIdTlsError&) {
        // Nothing more goes over a connection whose security failed, not even
        // "Quit".
        TIdMessageClient::Disconnect();
        throw;
    } catch (const EIdBoundExceeded&) {
        // The connection is already dropped, so the "Quit" of Disconnect
        // cannot go out; its error must not hide why the login failed.
        try {
            Disconnect();
        } catch (...) {
        }
        throw;
    } catch (...) {
        Disconnect();
        throw;
    }
}

int TIdPOP3::HandshakeTime() const {
    if (ConnectTimeout < 0) {
        return NoTimeLimit;
    }
    const auto used =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - ConnectStarted);
    return static_cast<int>(std::max<int64_t>(1, ConnectTimeout - used.count()));
}

namespace {

// A TLS record starts with its type (alert 21, handshake 22) and the major
// version 3.
bool LooksLikeTlsRecord(std::string_view bytes) {
    return bytes.size() >= 2 && (bytes[0] == '\x15' || bytes[0] == '\x16') && bytes[1] == '\x03';
}

}  // namespace

void TIdPOP3::Greet() {
    try {
        ReadReply(TIdReplyCodes{ReplyOk});
        Greeting = ReplyText();
    } catch (const EIdReadTimeout&) {
        GreetingLate = true;
        TlsInsteadOfGreeting = LooksLikeTlsRecord(BufferedInput());
        throw;
    } catch (...) {
        TlsInsteadOfGreeting =
            LooksLikeTlsRecord(BufferedInput()) || (!ReplyLines().empty() && LooksLikeTlsRecord(ReplyLines().front()));
        throw;
    }
}

void TIdPOP3::CheckPlainLogin() const {
    if (TlsActive()) {
        return;
    }
    if (TlsExpected) {
        throw EIdEncryptionMissing(Host);
    }
    if (!PlainLoginAllowed) {
        throw EIdPlaintextRefused(Host);
    }
}

bool TIdPOP3::ReadCapabilities() {
    ServerCapabilities.clear();
    // One bound for the status line and the list together: a server that
    // trickles capabilities cannot hold the session.
    const Deadline deadline = DeadlineAfter(ReadTimeout);
    WriteLine("CAPA");
    const std::string status = ReadNonEmptyLineBy(deadline);
    Trace(false, status);
    if (!TPop3Status::Of(status).value_or(false)) {
        return false;
    }
    ServerCapabilities = ReadDotTerminatedReplyBy(deadline, MaxReplyLines);
    return true;
}

bool TIdPOP3::Lists(std::string_view name) const {
    return std::any_of(ServerCapabilities.begin(), ServerCapabilities.end(), [name](const std::string& capability) {
        const std::string line = Trim(capability);
        return SameText(std::string_view(line).substr(0, line.find(' ')), name);
    });
}

std::vector<std::string> TIdPOP3::ReadDotTerminatedReply(int timeout, size_t maxLines) {
    return ReadDotTerminatedReplyBy(DeadlineAfter(timeout), maxLines);
}

std::vector<std::string> TIdPOP3::ReadDotTerminatedReplyBy(Deadline deadline, size_t maxLines) {
    std::vector<std::string> lines;
    // Past the cap the lines are still read, so that the reply is consumed up
    // to its end and the next one starts where it should.
    ReadDotTerminatedLinesBy(deadline, true, [&lines, maxLines](std::string_view line) {
        if (lines.size() < maxLines) {
            lines.emplace_back(line);
        }
    });
    Trace(false, ".");
    return lines;
}

int64_t TIdPOP3::ReadDotTerminatedLinesBy(Deadline deadline, bool traceEach,
                                          const std::function<void(std::string_view line)>& onLine) {
    int64_t count = 0;
    for (std::string line = ReadLineBy(deadline); line != "."; line = ReadLineBy(deadline)) {
        if (traceEach) {
            Trace(false, line);
        }
        ++count;
        onLine(line.starts_with("..") ? std::string_view(line).substr(1) : std::string_view(line));
    }
    return count;
}

void TIdPOP3::NegotiateStls() {
    if (!ReadCapabilities()) {
        return;
    }
    if (!Lists("STLS")) {
        return;
    }
    if (OnTlsStart) {
        OnTlsStart(this);
    }
    if (SendCommand("STLS", {}) != ReplyOk) {
        throw EIdTlsError(Host, "the server offered STLS but refused it (" + ReplyText() + ").");
    }
    // The handshake gets the connect bound anew: the greeting and CAPA had
    // the reply bound.
    ConnectStarted = std::chrono::steady_clock::now();
    StartTls(Host, TrustedFingerprint, HandshakeTime());
    TlsSetUp = true;
    // What the server said before TLS may have been changed on the way.
    ServerCapabilities.clear();
}

void TIdPOP3::Login() {
    if (OnLogin) {
        OnLogin(this);
        return;
    }
    SendUserAndPass();
}

void TIdPOP3::SendUserAndPass() {
    SendCommand("USER " + UserId, ReplyOk);
    SendCommand("PASS " + Password, ReplyOk);
}

void TIdPOP3::Disconnect() {
    try {
        WriteLine("Quit");
    } catch (...) {
        TIdMessageClient::Disconnect();
        throw;
    }
    TIdMessageClient::Disconnect();
}

int32_t TIdPOP3::CountMessages() {
    SendCommand("STAT", ReplyOk);
    return StrToInt(CountTextOf(ReplyText()));
}

bool TIdPOP3::DeleteMessage(int32_t number) {
    SendCommand("DELE " + std::to_string(number), ReplyOk);
    return ReplyCode() == ReplyOk;
}
