#include "net/MailboxSession.h"

#include <algorithm>
#include <map>

#include "net/CaughtError.h"
#include "net/IdException.h"
#include "net/MailboxArchiver.h"
#include "net/MailboxOverview.h"
#include "net/PasswordMask.h"
#include "net/Pop3Client.h"
#include "net/Pop3Pipeline.h"
#include "net/ServerAddress.h"
#include "net/SessionClient.h"
#include "platform/core/Translation.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto ProgressInterval = std::chrono::milliseconds(50);
// After the reply to "Quit", how long the close is waited for: a line before
// it means that reply was a spare one, and the server closes at once after
// its real answer.
constexpr int QuitCloseWait = 1000;

}  // namespace

int64_t TEmptyResult::Removed() const noexcept {
    if (QuitConfirmed) {
        return Accepted;
    }
    if (Recheck == TRecheck::Done) {
        const int64_t total = std::max<int32_t>(Count, 0);
        return std::clamp<int64_t>(total - RecheckedCount, 0, std::min(total, ToRemove()));
    }
    return 0;
}

int64_t TEmptyResult::ToRemove() const noexcept {
    return std::max<int64_t>(ByChoice ? Targets : Count, 0);
}

int64_t TEmptyResult::Remaining() const noexcept {
    if (Recheck == TRecheck::Done) {
        return RecheckedCount;
    }
    return std::max<int64_t>(0, static_cast<int64_t>(Count) - Removed());
}

TMailboxSession::TMailboxSession(TSessionSettings settings)
    : Config(std::move(settings)), Stack(std::make_unique<TIdInterruptibleStack>()) {}

TMailboxSession::~TMailboxSession() = default;

void TMailboxSession::Cancel() noexcept {
    CancelFlag.store(true);
    Stack->Interrupt();
    OverviewHold.Wake();
}

void TMailboxSession::ReleaseHold() noexcept {
    OverviewHold.Release();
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

void TMailboxSession::ReportOctets(int64_t received, int64_t total, bool always) {
    if (!OnOctets) {
        return;
    }
    const auto now = Clock::now();
    if (!always && now - LastOctetsReport < ProgressInterval) {
        return;
    }
    LastOctetsReport = now;
    OnOctets(received, total);
}

void TMailboxSession::TraceLine(bool sent, std::string_view line) {
    if (OnTrace) {
        OnTrace(sent, MaskPassword(sent, line));
    }
}

bool TMailboxSession::TlsWasSetUp() const {
    return Client && Client->Pop3().TlsWasSetUp();
}

bool TMailboxSession::StreamBroken() const {
    return Client && Client->Phase() == TSessionPhase::Broken;
}

template <typename TResult>
void TMailboxSession::Fail(TResult& result, const std::exception_ptr& error) {
    if (Cancelled()) {
        result.Cancelled = true;
    }
    if (result.Failure != TSessionFailure::None) {
        return;
    }
    TCaughtError caught = TCaughtError::Of(error, Client && Client->Phase() == TSessionPhase::Login);
    // Only the end of a wait that Cancel cut short.
    if (Cancelled() && caught.WaitCutShort) {
        return;
    }
    result.Failure = caught.Failure;
    // Once the secure session stands, a broken stream is a lost connection
    // like any other, not a failure to set up TLS.
    if (result.Failure == TSessionFailure::Tls && TlsWasSetUp()) {
        result.Failure = TSessionFailure::ConnectionLost;
    }
    result.Cause = std::move(caught.Text);
    result.Error = std::move(caught.Error);
    if (result.Failure == TSessionFailure::HostNotFound || result.Failure == TSessionFailure::CannotConnect ||
        result.Failure == TSessionFailure::TimedOut) {
        result.Error.Dial = Stack->LastDialFailure();
    }
    AddHints(result, result.Failure);
}

template <typename TResult>
void TMailboxSession::AddHints(TResult& result, TSessionFailure failure) {
    if (!Client || Config.TlsMode == TIdTlsMode::Implicit) {
        return;
    }
    const TIdPOP3& pop = Client->Pop3();
    if (pop.GreetingLooksLikeTls() || (failure == TSessionFailure::TimedOut && pop.GreetingTimedOut())) {
        TServerAddress server;
        server.Host = Config.Host;
        server.Port = Config.Port;
        result.Hint = TrFormat("This port may expect TLS from the first byte: try pop3s://{0}.", server.Key());
    }
}

void TMailboxSession::PrepareConnection() {
    Client = NewSessionClient(Config, *Stack);
    Client->Pop3().OnTrace = [this](bool sent, std::string_view line) { TraceLine(sent, line); };
}

void TMailboxSession::Connect() {
    if (Config.Token.empty() && Config.TokenSource) {
        Config.Token = Config.TokenSource();
    }
    Stack->SetPolicy(TIdInterruptPolicy::EndWaits);
    PrepareConnection();
    if (Cancelled()) {
        throw EIdSocketError(TIdInterruptibleStack::InterruptedCode,
                             Stack->SocketErrorMessage(TIdInterruptibleStack::InterruptedCode));
    }
    Client->Connect();
}

TCountResult TMailboxSession::Count() {
    TCountResult result;
    Report(TSessionStage::Connecting, 0, 0, true);
    try {
        Connect();
        Stack->SetPolicy(TIdInterruptPolicy::Grace, Config.CancelGrace);
        Report(TSessionStage::Counting, 0, 0, true);
        const TMailboxStatus status = Client->Stat();
        result.Count = status.Count;
        result.Size = status.Size;
    } catch (...) {
        Fail(result, std::current_exception());
    }
    result.TlsSetUp = TlsWasSetUp();
    if (Client && Client->Connected()) {
        Stack->SetPolicy(TIdInterruptPolicy::Ignore);
        Report(TSessionStage::Quitting, 0, 0, true);
        try {
            // Nothing was marked, so the answer to "Quit" changes nothing.
            Client->QuitAndReadReply(Config.QuitTimeout);
        } catch (...) {
        }
    }
    Report(TSessionStage::Done, 0, 0, true);
    return result;
}

TEmptyResult TMailboxSession::Empty() {
    return RunDeletion(false, false, [this](TEmptyResult& result) {
        DeleteNumbers(result, result.Targets, [](int64_t index) { return index + 1; });
    });
}

TEmptyResult TMailboxSession::DeleteChosen(const std::vector<TChosenMessage>& chosen,
                                           const TMessageIdReader& messageIdOf) {
    const auto deleteAll = [this](TEmptyResult& result, const std::vector<int64_t>& numbers) {
        DeleteNumbers(result, result.Targets, [&numbers](int64_t index) { return numbers[static_cast<size_t>(index)]; });
    };
    if (OverviewHold.Open() && KeepHeldAlive()) {
        return RunDeletion(true, true, [&](TEmptyResult& result) { deleteAll(result, HeldNumbers(chosen, result)); });
    }
    const std::string lost = OverviewHold.TakeLostCause();
    TEmptyResult found = RunDeletion(true, false, [&](TEmptyResult& result) {
        deleteAll(result, FindChosen(result, chosen, messageIdOf));
    });
    found.OverviewSessionLost = lost;
    return found;
}

std::vector<int64_t> TMailboxSession::FindChosen(TEmptyResult& result, const std::vector<TChosenMessage>& chosen,
                                                 const TMessageIdReader& messageIdOf) {
    result.Chosen = static_cast<int64_t>(chosen.size());
    TDeletionTargetsFound found =
        TDeletionTargets(*Client, Config.ReadTimeout, messageIdOf, [this] { return Cancelled(); })
            .Find(chosen, result.Count);
    result.Gone = found.Gone;
    result.KeptAmbiguous = found.Ambiguous;
    result.KeptReason = found.AmbiguousReason;
    result.TargetOctets = found.Octets;
    result.Targets = static_cast<int64_t>(found.Numbers.size());
    return std::move(found.Numbers);
}

TEmptyResult TMailboxSession::EmptyKeepingCopies(TMessageSink& sink, const std::vector<TChosenMessage>* chosen,
                                                 const TMessageIdReader& messageIdOf) {
    std::vector<TRetrievedMessage> deleted;
    const auto keepAndDelete = [this, &sink, &deleted](TEmptyResult& result, const std::vector<int64_t>& numbers) {
        Report(TSessionStage::Deleting, 0, result.ToRemove(), true);
        TMailboxArchiver archiver(*Client, Config.ReadTimeout, [this] { return Cancelled(); },
                                  [this](int64_t done, int64_t total) { Report(TSessionStage::Deleting, done, total, false); },
                                  [this](int64_t received, int64_t total, bool always) { ReportOctets(received, total, always); });
        try {
            archiver.Run(numbers, result.Count, result.Pipelined, sink, result, DeletionsSent);
        } catch (...) {
            deleted = archiver.AcceptedDeletions();
            throw;
        }
        deleted = archiver.AcceptedDeletions();
    };
    TEmptyResult kept;
    if (chosen != nullptr && OverviewHold.Open() && KeepHeldAlive()) {
        kept = RunDeletion(true, true, [&](TEmptyResult& result) { keepAndDelete(result, HeldNumbers(*chosen, result)); });
    } else {
        const std::string lostCause = OverviewHold.TakeLostCause();
        const std::string lost = chosen != nullptr ? lostCause : std::string();
        kept = RunDeletion(chosen != nullptr, false, [&](TEmptyResult& result) {
            std::vector<int64_t> numbers;
            if (chosen != nullptr) {
                numbers = FindChosen(result, *chosen, messageIdOf);
            } else {
                for (int64_t number = 1; number <= result.Targets; ++number) {
                    numbers.push_back(number);
                }
            }
            keepAndDelete(result, numbers);
        });
        kept.OverviewSessionLost = lost;
    }
    if (kept.QuitConfirmed && !deleted.empty()) {
        try {
            sink.Removed(deleted);
        } catch (...) {
            // Every removed message has its copy; the note only lets a later
            // run tell a reused id from the message saved under it, and a
            // copy found missing is saved again anyway.
        }
    }
    return kept;
}

std::vector<int64_t> TMailboxSession::HeldNumbers(const std::vector<TChosenMessage>& chosen, TEmptyResult& result) {
    result.Chosen = static_cast<int64_t>(chosen.size());
    result.InOverviewSession = true;
    // Within the session that listed them, a number names the message the
    // person saw: nothing can renumber or replace it before "Quit".
    std::map<int64_t, int64_t> sizes;
    for (const TChosenMessage& message : chosen) {
        if (message.Number >= 1 && message.Number <= result.Count) {
            sizes.emplace(message.Number, std::max<int64_t>(message.Size, 0));
        } else {
            ++result.KeptAmbiguous;
            result.KeptReason = "their number is not one this session listed";
        }
    }
    std::vector<int64_t> numbers;
    for (const auto& [number, size] : sizes) {
        numbers.push_back(number);
        result.TargetOctets += size;
    }
    result.Targets = static_cast<int64_t>(numbers.size());
    return numbers;
}

TEmptyResult TMailboxSession::RunDeletion(bool byChoice, bool inHeldSession,
                                          const std::function<void(TEmptyResult&)>& deleteSome) {
    TEmptyResult result;
    result.ByChoice = byChoice;
    DeletionsSent = false;
    Report(TSessionStage::Connecting, 0, 0, true);
    try {
        if (inHeldSession) {
            OverviewHold.TakeOver();
            result.LoggedIn = true;
            result.Count = OverviewHold.Count();
            result.Counted = true;
            result.Pipelined = OverviewHold.Pipelined();
            Stack->SetPolicy(TIdInterruptPolicy::Grace, Config.CancelGrace);
        } else {
            Connect();
            result.LoggedIn = true;
            // From the login on, Cancel lets the exchange under way finish
            // (within CancelGrace), so that the session can still end with
            // "Quit".
            Stack->SetPolicy(TIdInterruptPolicy::Grace, Config.CancelGrace);
            Report(TSessionStage::Counting, 0, 0, true);
            result.Count = Client->Stat().Count;
            result.Counted = true;
            if (!byChoice) {
                result.Chosen = result.Targets = std::max<int32_t>(result.Count, 0);
            }
            if (Config.AllowPipelining && !Cancelled() && result.Count > 0) {
                result.Pipelined = ServerPipelines();
            }
        }
        deleteSome(result);
    } catch (...) {
        Fail(result, std::current_exception());
    }
    result.TlsSetUp = TlsWasSetUp();
    if (Cancelled()) {
        result.Cancelled = true;
    }
    Quit(result);
    Recheck(result);
    Report(TSessionStage::Done, result.Accepted + result.Refused, result.ToRemove(), true);
    return result;
}

void TMailboxSession::DeleteNumbers(TEmptyResult& result, int64_t total,
                                    const std::function<int64_t(int64_t index)>& numberAt) {
    // Cancel stops the sending; the replies already asked for are still read,
    // from a silent server only for CancelGrace.
    Report(TSessionStage::Deleting, 0, total, true);
    const auto count = [this, &result, total](bool accepted) {
        ++(accepted ? result.Accepted : result.Refused);
        Report(TSessionStage::Deleting, result.Accepted + result.Refused, total, false);
    };
    // One handling for every deletion, so that each costs the queue only its
    // line and a small entry.
    const TPop3Pipeline::THandling deletion{"DELE", TPop3Pipeline::TReplyKind::Status, count, nullptr};
    TPop3Pipeline pipeline(*Client, result.Pipelined, Config.ReadTimeout, Config.PipelineWindow);
    int64_t next = 0;
    for (;;) {
        if (!Cancelled() && next < total && pipeline.WantsMore()) {
            for (; next < total; ++next) {
                const std::string line = "DELE " + std::to_string(numberAt(next));
                if (!pipeline.Fits(line.size() + 2)) {
                    break;
                }
                pipeline.Add(line, deletion);
            }
            pipeline.Send([this] { DeletionsSent = true; });
        }
        if (pipeline.Idle()) {
            break;
        }
        pipeline.ReadReply();
    }
}

void TMailboxSession::Quit(TEmptyResult& result) {
    if (!Client || !Client->Connected()) {
        return;
    }
    // The closing exchange is not cut short by Cancel: it is what makes the
    // deletions real.
    Stack->SetPolicy(TIdInterruptPolicy::Ignore);
    Report(TSessionStage::Quitting, result.Accepted + result.Refused, result.ToRemove(), true);
    if (StreamBroken()) {
        QuitAfterBrokenProtocol();
        return;
    }
    try {
        Client->CheckNothingUnasked("Quit");
    } catch (...) {
        Fail(result, std::current_exception());
        QuitAfterBrokenProtocol();
        return;
    }
    try {
        const TQuitReply reply = Client->QuitAndReadReply(Config.QuitTimeout, QuitCloseWait);
        result.QuitReply = reply.Line;
        result.QuitConfirmed = reply.Ok;
        if (!reply.Ok && result.Failure == TSessionFailure::None) {
            result.Failure = TSessionFailure::NotConfirmed;
            result.Cause = reply.Line;
        }
    } catch (const EIdUnexpectedReply&) {
        const bool wasCancelled = result.Cancelled;
        Fail(result, std::current_exception());
        result.Cancelled = wasCancelled || result.Cancelled;
    } catch (...) {
        // "Quit" went out on a sound session and its answer did not come:
        // whether the server removed the messages is not known from this
        // session. After an earlier failure the server saw no "Quit" it
        // could act on, so it removed nothing.
        const bool wasCancelled = result.Cancelled;
        if (result.Failure == TSessionFailure::None) {
            result.Failure = TSessionFailure::NotConfirmed;
            TCaughtError caught = TCaughtError::Of(std::current_exception(), false);
            result.Cause = std::move(caught.Text);
            result.Error = std::move(caught.Error);
            result.QuitReplyLost = true;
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
        result.Count = Client->Stat().Count;
        if (Config.AllowPipelining && !Cancelled() && result.Count > 0) {
            result.Pipelined = ServerPipelines();
        }
        TMailboxOverview(*Client, Config.ReadTimeout, [this] {
            return Cancelled();
        }).Read(result.Count, result.Pipelined, sink, result);
    } catch (...) {
        Fail(result, std::current_exception());
    }
    result.TlsSetUp = TlsWasSetUp();
    if (Cancelled()) {
        result.Cancelled = true;
    }
    if (Config.HoldWithoutUids && result.Ok() && !result.HasUids && result.Count > 0 && Client && Client->Connected()) {
        // Nothing is outstanding: the overview read every reply it asked for.
        result.Held = true;
        OverviewHold.Start(result.Count, result.Pipelined);
        Report(TSessionStage::Done, 0, 0, true);
        return result;
    }
    if (Client && Client->Connected()) {
        Stack->SetPolicy(TIdInterruptPolicy::Ignore);
        Report(TSessionStage::Quitting, 0, 0, true);
        try {
            if (result.Cancelled || result.Failure != TSessionFailure::None) {
                // Replies may still be on their way: the "Quit" reply could
                // not be told from them.
                Client->Disconnect();
            } else {
                Client->QuitAndReadReply(Config.QuitTimeout);
            }
        } catch (...) {
        }
    }
    Report(TSessionStage::Done, 0, 0, true);
    return result;
}

bool TMailboxSession::ServerPipelines() {
    // PIPELINING holds in both states and the same after the login (RFC
    // 2449), so the list the server gave before the login on this connection
    // answers without a second CAPA, one round trip less. TIdPOP3 drops that
    // list after STLS, since it may have been changed on the way.
    TIdPOP3& pop = Client->Pop3();
    if (pop.Lists("PIPELINING")) {
        return true;
    }
    Client->CheckNothingUnasked("CAPA");
    return pop.ReadCapabilities() && pop.Lists("PIPELINING");
}

bool TMailboxSession::Hold() {
    if (!OverviewHold.Open()) {
        return false;
    }
    // Cancel ends the wait for a NOOP's reply at once.
    Stack->SetPolicy(TIdInterruptPolicy::EndWaits);
    const auto limit = Clock::now() + std::chrono::milliseconds(Config.HoldLimit);
    for (;;) {
        const auto due =
            std::min(OverviewHold.LastCommandAt() + std::chrono::milliseconds(Config.KeepAliveInterval), limit);
        const bool released = OverviewHold.WaitForRelease(due, [this] { return Cancelled(); });
        if (Cancelled()) {
            EndHold("cancelled", false);
            return false;
        }
        if (released) {
            return true;
        }
        if (Clock::now() >= limit) {
            EndHold("it had been kept open for the longest time allowed", true);
            return false;
        }
        if (Clock::now() >= due && !KeepHeldAlive()) {
            return false;
        }
    }
}

bool TMailboxSession::KeepHeldAlive() {
    try {
        if (!Client || !Client->Connected()) {
            throw EIdConnClosedGracefully();
        }
        bool answered = false;
        TPop3Pipeline pipeline(*Client, false, Config.ReadTimeout);
        pipeline.Add(
            {"NOOP", "NOOP", TPop3Pipeline::TReplyKind::Status, [&answered](bool ok) { answered = ok; }, nullptr});
        pipeline.Send();
        OverviewHold.Touch();
        pipeline.ReadReply();
        if (!answered) {
            EndHold("the server refused NOOP", true);
            return false;
        }
        return true;
    } catch (...) {
        EndHold(Cancelled() ? "cancelled" : TCaughtError::Of(std::current_exception(), false).Text, false);
        return false;
    }
}

void TMailboxSession::EndHold(std::string cause, bool quit) {
    OverviewHold.End(std::move(cause));
    if (!Client || !Client->Connected()) {
        return;
    }
    // Nothing was marked in it, so neither way removes anything; "Quit" only
    // lets the server end its side tidily.
    Stack->SetPolicy(TIdInterruptPolicy::Ignore);
    try {
        if (quit) {
            Client->QuitAndReadReply(Config.QuitTimeout);
        } else {
            Client->Disconnect();
        }
    } catch (...) {
    }
}

void TMailboxSession::QuitAfterBrokenProtocol() {
    // Its replies no longer say which command they answer, so none is read
    // as the answer to "Quit"; whatever comes until the close is taken off
    // the wire, so that the close is orderly and the server reads "Quit".
    try {
        Client->QuitAndDrain(Config.QuitTimeout);
    } catch (...) {
    }
}

void TMailboxSession::Recheck(TEmptyResult& result) {
    const bool replyUnknown = result.QuitReplyLost || StreamBroken();
    if (!DeletionsSent || !replyUnknown || result.QuitConfirmed) {
        return;
    }
    if (!Config.CheckAgain) {
        result.Recheck = TRecheck::Failed;
        result.RecheckCause = "not asked for";
        return;
    }
    // One new session within the normal bounds, even after Cancel: it marks
    // nothing and tells what the first one left behind.
    Stack->SetPolicy(TIdInterruptPolicy::Ignore);
    Report(TSessionStage::Counting, result.Accepted + result.Refused, result.ToRemove(), true);
    try {
        PrepareConnection();
        Client->Connect();
        const TMailboxStatus status = Client->Stat();
        result.RecheckedCount = status.Count;
        result.Recheck = TRecheck::Done;
        try {
            Client->QuitAndReadReply(Config.QuitTimeout);
        } catch (...) {
        }
    } catch (...) {
        result.Recheck = TRecheck::Failed;
        result.RecheckCause = TCaughtError::Of(std::current_exception(), false).Text;
        if (Client && Client->Connected()) {
            try {
                Client->Disconnect();
            } catch (...) {
            }
        }
    }
}
