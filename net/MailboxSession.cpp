#include "net/MailboxSession.h"

#include <algorithm>

#include "net/IdComponent.h"
#include "net/IdException.h"
#include "net/IdPOP3Pipelined.h"
#include "net/IdStack.h"
#include "net/MailboxOverview.h"
#include "platform/core/Exception.h"
#include "platform/core/SysUtils.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto ProgressInterval = std::chrono::milliseconds(50);

bool IsOneOf(int code, std::initializer_list<int> codes) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

TSessionFailure ClassifySocketError(int code) {
    if (code >= 11001 && code <= 11004) {
        return TSessionFailure::HostNotFound;
    }
    if (code == TIdInterruptibleStack::TimedOutCode) {
        return TSessionFailure::TimedOut;
    }
    if (IsOneOf(code, {10052, 10053, 10054, 10057, 10058})) {
        return TSessionFailure::ConnectionLost;
    }
    if (IsOneOf(code, {10049, 10050, 10051, 10061, 10064, 10065})) {
        return TSessionFailure::CannotConnect;
    }
    return TSessionFailure::Other;
}

}  // namespace

int64_t TEmptyResult::Remaining() const noexcept {
    return std::max<int64_t>(0, static_cast<int64_t>(Count) - Removed());
}

TMailboxSession::TMailboxSession(TSessionSettings settings)
    : Config(std::move(settings)), StackKeeper(std::make_unique<TIdComponent>()) {
    Stack = std::make_unique<TIdInterruptibleStack>(*SocketStack);
}

TMailboxSession::TMailboxSession(TSessionSettings settings, TIdStack& stack)
    : Config(std::move(settings)),
      StackKeeper(std::make_unique<TIdComponent>()),
      Stack(std::make_unique<TIdInterruptibleStack>(stack)) {}

TMailboxSession::~TMailboxSession() = default;

void TMailboxSession::Cancel() noexcept {
    CancelFlag.store(true);
    Stack->Interrupt();
}

bool TMailboxSession::Cancelled() const noexcept {
    return CancelFlag.load();
}

void TMailboxSession::SetResolver(TIdInterruptibleStack::TResolver resolver) {
    Stack->Resolver = std::move(resolver);
}

void TMailboxSession::Report(TSessionStage stage, int64_t done, int64_t total, bool always) {
    if (!OnProgress) {
        return;
    }
    const auto now = Clock::now();
    if (!always && now - LastReport < ProgressInterval) {
        return;
    }
    LastReport = now;
    OnProgress(stage, done, total);
}

void TMailboxSession::TraceLine(bool sent, std::string_view line) {
    if (sent && line.size() >= 5 && SameText(line.substr(0, 5), "USER ")) {
        UserSent = true;
    }
    if (!OnTrace) {
        return;
    }
    if (sent && line.size() >= 5 && SameText(line.substr(0, 5), "PASS ")) {
        OnTrace(sent, "PASS ****");
        return;
    }
    OnTrace(sent, line);
}

std::string TMailboxSession::TextOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        // Every byte of the text, also after a NUL a server put in its line.
        return e.Message;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error.";
    }
}

TSessionFailure TMailboxSession::Classify(const std::exception_ptr& error, bool duringLogin) {
    try {
        std::rethrow_exception(error);
    } catch (const EIdTlsError&) {
        return TSessionFailure::Tls;
    } catch (const EIdSocketError& e) {
        return ClassifySocketError(e.ErrorCode);
    } catch (const EIdReadTimeout&) {
        return TSessionFailure::TimedOut;
    } catch (const EIdConnClosedGracefully&) {
        return TSessionFailure::ConnectionLost;
    } catch (const EIdProtocolReplyError&) {
        return duringLogin ? TSessionFailure::LoginRefused : TSessionFailure::ProtocolError;
    } catch (const EIdMaxLineLengthExceeded&) {
        return TSessionFailure::ProtocolError;
    } catch (const EConvertError&) {
        return TSessionFailure::ProtocolError;
    } catch (...) {
        return TSessionFailure::Other;
    }
}

bool TMailboxSession::IsCancelEffect(const std::exception_ptr& error) const {
    if (!Cancelled()) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const EIdReadTimeout&) {
        return true;
    } catch (const EIdSocketError& e) {
        return e.ErrorCode == TIdInterruptibleStack::InterruptedCode;
    } catch (...) {
        return false;
    }
}

template <typename TResult>
void TMailboxSession::Fail(TResult& result, std::exception_ptr error) {
    if (Cancelled()) {
        result.Cancelled = true;
    }
    if (result.Failure != TSessionFailure::None || IsCancelEffect(error)) {
        return;
    }
    result.Failure = Classify(error, UserSent && !LoginDone);
    result.Cause = TextOf(error);
    result.Error = std::move(error);
}

void TMailboxSession::Connect() {
    Stack->SetPolicy(TIdInterruptPolicy::EndWaits);
    Stack->LookupTimeout = Config.ConnectTimeout;
    Pop = std::make_unique<TIdPOP3Pipelined>(*Stack);
    Pop->Host = Config.Host;
    Pop->Port = Config.Port;
    Pop->UserId = Config.UserId;
    Pop->Password = Config.Password;
    Pop->TlsMode = Config.TlsMode;
    Pop->TrustedFingerprint = Config.TrustedFingerprint;
    Pop->ConnectTimeout = Config.ConnectTimeout;
    Pop->ReadTimeout = Config.ReadTimeout;
    Pop->MaxLineLength = Config.MaxLineLength;
    Pop->MaxReplyLines = Config.MaxReplyLines;
    // Several deletions go out in one write and must not wait for the
    // acknowledgement of the previous write.
    Pop->UseNagle = false;
    Pop->OnTrace = [this](bool sent, std::string_view line) { TraceLine(sent, line); };
    UserSent = false;
    LoginDone = false;
    if (Cancelled()) {
        throw EIdSocketError(TIdInterruptibleStack::InterruptedCode,
                             Stack->SocketErrorMessage(TIdInterruptibleStack::InterruptedCode));
    }
    Pop->Connect();
    LoginDone = true;
}

TCountResult TMailboxSession::Count() {
    TCountResult result;
    Report(TSessionStage::Connecting, 0, 0, true);
    try {
        Connect();
        Stack->SetPolicy(TIdInterruptPolicy::Grace, Config.CancelGrace);
        Report(TSessionStage::Counting, 0, 0, true);
        const TIdMailboxStatus status = Pop->Stat();
        result.Count = status.Count;
        result.Size = status.Size;
    } catch (...) {
        Fail(result, std::current_exception());
    }
    if (Pop && Pop->Connected()) {
        Stack->SetPolicy(TIdInterruptPolicy::Ignore);
        Report(TSessionStage::Quitting, 0, 0, true);
        try {
            // Nothing was marked, so the answer to "Quit" changes nothing.
            Pop->QuitAndReadReply(Config.QuitTimeout);
        } catch (...) {
        }
    }
    Report(TSessionStage::Done, 0, 0, true);
    return result;
}

TEmptyResult TMailboxSession::Empty() {
    TEmptyResult result;
    Report(TSessionStage::Connecting, 0, 0, true);
    try {
        Connect();
        result.LoggedIn = true;
        // From the login on, Cancel lets the exchange under way finish (within
        // CancelGrace), so that the session can still end with "Quit".
        Stack->SetPolicy(TIdInterruptPolicy::Grace, Config.CancelGrace);
        Report(TSessionStage::Counting, 0, 0, true);
        result.Count = Pop->Stat().Count;
        if (Config.AllowPipelining && !Cancelled() && result.Count > 0) {
            result.Pipelined = Pop->ReadCapabilities() && Pop->Lists("PIPELINING");
        }
        DeleteAll(result);
    } catch (...) {
        Fail(result, std::current_exception());
    }
    if (Cancelled()) {
        result.Cancelled = true;
    }
    Quit(result);
    Report(TSessionStage::Done, result.Accepted + result.Refused, std::max<int64_t>(result.Count, 0), true);
    return result;
}

void TMailboxSession::DeleteAll(TEmptyResult& result) {
    const int64_t total = std::max<int32_t>(result.Count, 0);
    const int64_t window = result.Pipelined ? std::max(Config.PipelineWindow, 1) : 1;
    // Cancel stops the sending; the replies already asked for are still read,
    // from a silent server only for CancelGrace.
    Report(TSessionStage::Deleting, 0, total, true);
    int64_t next = 1;
    int64_t inFlight = 0;
    for (;;) {
        // The window is topped up once half of it has been answered, so that
        // each write carries several commands.
        if (!Cancelled() && next <= total && inFlight <= window / 2) {
            const int64_t batch = std::min(window - inFlight, total - next + 1);
            Pop->SendDeletions(next, batch);
            next += batch;
            inFlight += batch;
        }
        if (inFlight == 0) {
            break;
        }
        const bool accepted = Pop->ReadDeletionReply();
        --inFlight;
        ++(accepted ? result.Accepted : result.Refused);
        Report(TSessionStage::Deleting, result.Accepted + result.Refused, total, false);
    }
}

void TMailboxSession::Quit(TEmptyResult& result) {
    if (!Pop || !Pop->Connected()) {
        return;
    }
    // The closing exchange is not cut short by Cancel: it is what makes the
    // deletions real.
    Stack->SetPolicy(TIdInterruptPolicy::Ignore);
    Report(TSessionStage::Quitting, result.Accepted + result.Refused, std::max<int64_t>(result.Count, 0), true);
    try {
        const TIdQuitReply reply = Pop->QuitAndReadReply(Config.QuitTimeout);
        result.QuitReply = reply.Line;
        result.QuitConfirmed = reply.Ok;
        if (!reply.Ok && result.Failure == TSessionFailure::None) {
            result.Failure = TSessionFailure::NotConfirmed;
            result.Cause = reply.Line;
        }
    } catch (...) {
        const bool hadFailure = result.Failure != TSessionFailure::None;
        const bool wasCancelled = result.Cancelled;
        Fail(result, std::current_exception());
        // A silent server after Cancel is still a failure of the "Quit".
        if (!hadFailure && result.Failure == TSessionFailure::None) {
            result.Failure = Classify(std::current_exception(), false);
            result.Cause = TextOf(std::current_exception());
            result.Error = std::current_exception();
        }
        result.Cancelled = wasCancelled || result.Cancelled;
    }
}

TOverviewResult TMailboxSession::Overview(const TOverviewSink& sink) {
    TOverviewResult result;
    Report(TSessionStage::Connecting, 0, 0, true);
    try {
        Connect();
        result.LoggedIn = true;
        // Nothing the overview does needs finishing, so Cancel ends a wait at
        // once rather than after a grace.
        Report(TSessionStage::Counting, 0, 0, true);
        result.Count = Pop->Stat().Count;
        if (Config.AllowPipelining && !Cancelled() && result.Count > 0) {
            result.Pipelined = Pop->ReadCapabilities() && Pop->Lists("PIPELINING");
        }
        TMailboxOverview(*Pop, Config.ReadTimeout, [this] { return Cancelled(); })
            .Read(result.Count, result.Pipelined, sink, result);
    } catch (...) {
        Fail(result, std::current_exception());
    }
    if (Cancelled()) {
        result.Cancelled = true;
    }
    if (Pop && Pop->Connected()) {
        Stack->SetPolicy(TIdInterruptPolicy::Ignore);
        Report(TSessionStage::Quitting, 0, 0, true);
        try {
            if (result.Cancelled || result.Failure != TSessionFailure::None) {
                // Replies may still be on their way: the "Quit" reply could
                // not be told from them.
                Pop->Disconnect();
            } else {
                Pop->QuitAndReadReply(Config.QuitTimeout);
            }
        } catch (...) {
        }
    }
    Report(TSessionStage::Done, 0, 0, true);
    return result;
}
