#include "app/EmptyMailbox.h"

#include <QEventLoop>
#include <QPointer>
#include <exception>
#include <memory>
#include <utility>

#include "accounts/AccountRunLock.h"
#include "app/CopyKeeper.h"
#include "app/PlaintextPrompt.h"
#include "app/RunHistory.h"
#include "app/SessionSetup.h"
#include "app/TrustPrompt.h"
#include "net/IdException.h"
#include "net/IdPOP3.h"
#include "net/MailboxSession.h"
#include "net/ServerAddress.h"
#include "platform/core/Exception.h"
#include "platform/core/SysUtils.h"
#include "platform/core/Translation.h"
#include "platform/gui/Application.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/Screen.h"
#include "report/RunReport.h"

bool CancelRequested = false;

namespace {

const char* const ConfirmText = TrNoop("Are you sure you want to delete all the email messages in your inbox?");
const char* const ConfirmCaption = TrNoop("Delete all emails?");
const char* const IdleStatus = "Purlox";

bool UserConfirms() {
    return Application.MessageBox(Tr(ConfirmText), Tr(ConfirmCaption), MB_ICONQUESTION | MB_YESNO) == IDYES;
}

// The account's run lock when the fields are a stored account. Another run
// of it going raises EAccountBusy; a lock that cannot be made at all does not
// stop a run the person asked for.
std::unique_ptr<TAccountRunLock> LockAccount(const std::optional<std::string>& account) {
    if (!account) {
        return nullptr;
    }
    try {
        return std::make_unique<TAccountRunLock>(*account);
    } catch (const EAccountBusy&) {
        throw;
    } catch (const std::exception&) {
        return nullptr;
    }
}

// What the sessions of the Empty Mailbox run do on the server: every
// message goes, each saved first when "Keep a copy in..." names a folder.
// A run of another kind starts its sessions with another call.
TEmptyResult EmptyEveryMessage(TMailboxSession& session) {
    return TCopyKeeper::Run(session, nullptr);
}

}  // namespace

// From the confirmation until the run has ended, trust box and closing boxes
// included: the run counts as running and the cursor is the hourglass. The
// cursor and the title come back here and only here, once the sessions are
// over (End) or on whatever way out comes first; a program whose window was
// closed during the run is told to end here too, before the closing message,
// which then does not wait for the user. When the run's object went during
// the run, only the cursor comes back: the title belonged to it.
class TEmptyMailbox::TRunScope {
public:
    explicit TRunScope(TEmptyMailbox& owner) : Owner(&owner), SavedCursor(Screen.Cursor()) {
        owner.Active = true;
        Screen.SetCursor(crHourGlass);
    }
    ~TRunScope() {
        End();
        if (Owner) {
            Owner->Active = false;
        }
    }
    TRunScope(const TRunScope&) = delete;
    TRunScope& operator=(const TRunScope&) = delete;

    void End() {
        if (Ended) {
            return;
        }
        Ended = true;
        Screen.SetCursor(SavedCursor);
        if (!Owner) {
            return;
        }
        Owner->ShowStatus(IdleStatus);
        if (Owner->EndProgramAfterRun) {
            Owner->EndProgramAfterRun = false;
            Application.Terminate();
        }
    }
    bool OwnerGone() const { return Owner.isNull(); }

private:
    QPointer<TEmptyMailbox> Owner;
    TCursor SavedCursor;
    bool Ended = false;
};

TEmptyMailbox::TEmptyMailbox(TView view, QObject* parent) : QObject(parent), View(std::move(view)) {}

// A run in progress is on the stack below: its session is cancelled, its wait
// ends, and the run returns without touching this object again.
TEmptyMailbox::~TEmptyMailbox() {
    if (Worker != nullptr) {
        Worker->Cancel();
    }
    if (Waiting != nullptr) {
        Waiting->quit();
    }
}

void TEmptyMailbox::Run(TIdPOP3& pop, const std::string& server, const std::string& userId,
                        const std::string& password) {
    if (Active) {
        return;
    }
    if (Trim(server).empty()) {
        Application.MessageBox(Tr(RunReport::ServerNeededText), Application.Title, MB_ICONWARNING | MB_OK);
        return;
    }
    // A server field that cannot be used is reported before anything else.
    const TServerAddress address = TServerAddress::Parse(server);
    if (!UserConfirms()) {
        return;
    }
    TSessionSettings settings = SessionSetup::SettingsFor(address, userId, password);
    // A stored account runs once at a time, here or scheduled or in
    // purlox-cli: EAccountBusy says that another run of it is going.
    const std::optional<std::string> account = TRunHistory::AccountOf(server, userId);
    const std::unique_ptr<TAccountRunLock> lock = LockAccount(account);
    TRunScope scope(*this);
    CancelRequested = false;
    if (pop.Connected()) {
        pop.Disconnect();
    }
    const TSessionWorker::TCall call = EmptyEveryMessage;
    // Every run goes into the history as it ended, a question answered No included.
    const TRunRecord run = TRunHistory::WindowRun(server, userId, "every message", account);
    std::optional<TEmptyResult> result = RunSession(settings, address.Key(), call);
    if (!result) {
        return;
    }
    if (SessionSetup::After(*result, address.Key()).Question == TAfterSession::TQuestion::Plaintext &&
        !CancelRequested) {
        if (!MaySendPasswordInPlainText(address.Key()) || scope.OwnerGone()) {
            TRunHistory::Add(run, *result, settings);
            return;
        }
        settings.PlaintextAllowed = true;
        result = RunSession(settings, address.Key(), call);
        if (!result) {
            return;
        }
    }
    if (SessionSetup::After(*result, address.Key()).Question == TAfterSession::TQuestion::Trust && !CancelRequested) {
        const EIdCertificateError certificate = SessionSetup::UnverifiedCertificate(*result);
        if (!AskToTrustCertificate(address.Key(), certificate) || scope.OwnerGone()) {
            TRunHistory::Add(run, *result, settings);
            return;
        }
        // A fresh session that accepts exactly the certificate just trusted.
        settings.TrustedFingerprint = certificate.Facts.Fingerprint;
        result = RunSession(settings, address.Key(), call);
        if (!result) {
            return;
        }
    }
    TRunHistory::Add(run, *result, settings);
    scope.End();
    const std::string closing = RunReport::ClosingMessageWithCopies(*result, address.Host);
    if (!closing.empty() && !(View.TellUnseen && View.TellUnseen(closing))) {
        ShowMessage(closing);
    }
    // A lost answer to "Quit" that the second count settled is said in the
    // closing message; there is no error left to show.
    if (result->Error && !SessionSetup::After(*result, address.Key()).Settled) {
        SessionSetup::ShowFailure(result->Failure, result->Cause, result->Hint, address.Host, settings);
    }
}

std::optional<TEmptyResult> TEmptyMailbox::RunSession(const TSessionSettings& settings, const std::string& key,
                                                      const TSessionWorker::TCall& call) {
    const auto worker = std::make_unique<TSessionWorker>(settings, call);
    QEventLoop loop;
    connect(worker.get(), &TSessionWorker::StatusChanged, this, &TEmptyMailbox::ShowStatus);
    connect(worker.get(), &TSessionWorker::Ended, &loop, &QEventLoop::quit);
    const QPointer<TEmptyMailbox> self(this);
    Worker = worker.get();
    Waiting = &loop;
    worker->Start();
    loop.exec();
    if (!self) {
        return std::nullopt;
    }
    Worker = nullptr;
    Waiting = nullptr;
    TEmptyResult result = worker->Finish();
    if (SessionSetup::After(result, key).RememberTls) {
        SessionSetup::RememberTls(key);
    }
    return result;
}

void TEmptyMailbox::ShowStatus(const std::string& status) const {
    if (View.ShowStatus) {
        View.ShowStatus(status);
    }
}

void TEmptyMailbox::Cancel() {
    CancelRequested = true;
    if (Worker != nullptr) {
        Worker->Cancel();
    }
}

void TEmptyMailbox::CancelAndEndProgram() {
    if (!Active) {
        Application.Terminate();
        return;
    }
    EndProgramAfterRun = true;
    Cancel();
}
