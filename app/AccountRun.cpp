/*
 * Runs one account's stored rule without asking anything. Start, on the window's thread, takes the
 * run lock, records the start, checks the rule and builds the session settings, then reads the
 * password on a thread of its own. That thread posts its result to Context, so the rest goes on on
 * the window's thread: the session worker starts, or the run ends without one. SessionEnded and
 * EndWithout both reach Finish, which lets Ended out once; CancelAndWait sets Finished itself so
 * that Ended never follows it.
 */
#include "app/AccountRun.h"

#include <QMetaObject>
#include <QTimer>
#include <exception>
#include <utility>

#include "accounts/AccountRunLock.h"
#include "accounts/AccountStore.h"
#include "app/RunHistory.h"
#include "app/SessionSetup.h"
#include "app/SessionWorker.h"
#include "app/StoredRuleRun.h"
#include "net/ServerAddress.h"
#include "platform/core/Translation.h"
#include "platform/process/SecretCommand.h"
#include "settings/SessionSettings.h"
#include "settings/TrustedCertificates.h"

// The record knows the run from the start, so a run refused or failed before any session still
// tells when, which account, which rule and which user.
TAccountRun::TAccountRun(TAccount account, TSchedule::TTime when, bool scheduled, QObject* parent)
    : QObject(parent), Subject(std::move(account)), Context(std::make_unique<QObject>()) {
    Outcome.When = when;
    Outcome.Account = Subject.Name;
    Outcome.Rule = Subject.Rule.Describe();
    Outcome.User = Subject.User;
    Outcome.Scheduled = scheduled;
}

// StartSession reads CancelAsked, so a password read that is still under way leads to no session.
TAccountRun::~TAccountRun() {
    CancelAsked = true;
    if (PasswordReader.joinable()) {
        PasswordReader.join();
    }
    // Destroying Context drops the password thread's queued call, which would otherwise run on a
    // destroyed run; it goes before Worker.
    Context.reset();
    Worker.reset();
}

void TAccountRun::Start() {
    try {
        Lock = std::make_unique<TAccountRunLock>(Subject.Name);
    } catch (const EAccountBusy& e) {
        EndWithout(TRunRecord::TOutcome::Refused, e.what());
        return;
    } catch (const std::exception& e) {
        EndWithout(TRunRecord::TOutcome::Failed, e.what());
        return;
    }
    // Under the lock, as the account's state wants; a refused run counts as
    // well, so that its schedule does not bring it back before its next slot.
    try {
        TAccountStore::RecordRun(Subject.Name, Outcome.When);
    } catch (const std::exception&) {
        // Not recorded, the slot is still due at the next wake-up: the run is
        // not lost.
    }
    // Checked after the start is recorded, so a run without a rule also keeps its schedule from
    // bringing it back at once.
    if (!Subject.Rule.RunsUnattended()) {
        EndWithout(TRunRecord::TOutcome::Refused,
                   TrFormat("The account {0} has no rule, so it is never emptied unattended. Give it a rule in "
                            "Mailbox > Accounts.",
                            Subject.Name));
        return;
    }
    try {
        const TServerAddress address = TServerAddress::Parse(Subject.Server);
        ServerKey = address.Key();
        // No password yet: StartSession sets it once it has been read.
        Settings = SessionSettingsFor(address, Subject.User, std::string());
        Settings.Authentication = Subject.Auth;
        // Plain text is allowed when the settings, the account or a choice remembered for the
        // server allow it.
        Settings.PlaintextAllowed =
            Settings.PlaintextAllowed || Subject.AllowPlaintext || PlaintextChoiceFor(ServerKey) == true;
        if (!Subject.TrustFingerprint.empty()) {
            Settings.TrustedFingerprint = Subject.TrustFingerprint;
        }
        if (!Subject.TokenCommand.empty()) {
            // The command is copied into the source and runs each time the session asks for a
            // token.
            Settings.TokenSource = [command = Subject.TokenCommand] { return TSecretCommand(command, "token").Run(); };
        }
    } catch (const std::exception& e) {
        EndWithout(TRunRecord::TOutcome::Failed, e.what());
        return;
    }
    // The thread is joined by the queued call, by CancelAndWait or by the destructor, whichever
    // comes first.
    PasswordReader = std::thread([this] { ReadPassword(); });
}

// On the password thread. A keyring that does not answer is given up after
// its bound; a password command after its own.
void TAccountRun::ReadPassword() {
    // A password command wins; a token command alone leaves the password empty; otherwise the
    // keyring, and empty when it holds none.
    std::string password;
    std::string failure;
    try {
        if (!Subject.PasswordCommand.empty()) {
            password = TSecretCommand(Subject.PasswordCommand, "password").Run();
        } else if (Subject.TokenCommand.empty()) {
            password = TAccountStore::Password(Subject).value_or(std::string());
        }
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // Context was made on the window's thread, so the call runs there and not on this thread.
    QMetaObject::invokeMethod(
        Context.get(),
        [this, password = std::move(password), failure = std::move(failure)] {
            // The thread may still be returning from invokeMethod, so this join waits only
            // briefly.
            if (PasswordReader.joinable()) {
                PasswordReader.join();
            }
            if (!failure.empty()) {
                EndWithout(TRunRecord::TOutcome::Failed, failure);
            } else {
                StartSession(password);
            }
        },
        Qt::QueuedConnection);
}

void TAccountRun::StartSession(const std::string& password) {
    if (CancelAsked) {
        EndWithout(TRunRecord::TOutcome::Cancelled, std::string());
        return;
    }
    Settings.Password = password;
    // Copies, so the worker's function does not depend on the run outliving it.
    const TAccount account = Subject;
    const TSchedule::TTime when = Outcome.When;
    Worker = std::make_unique<TSessionWorker>(
        Settings, [account, when](TMailboxSession& session) { return TStoredRuleRun::Run(session, account, when); });
    connect(Worker.get(), &TSessionWorker::StatusChanged, this, &TAccountRun::StatusChanged);
    // Queued, so SessionEnded runs on the window's thread.
    connect(Worker.get(), &TSessionWorker::Ended, this, &TAccountRun::SessionEnded, Qt::QueuedConnection);
    Worker->Start();
}

void TAccountRun::SessionEnded() {
    const TEmptyResult result = Worker->Finish();
    if (SessionSetup::After(result, ServerKey).RememberTls) {
        SessionSetup::RememberTls(ServerKey);
    }
    Outcome = TRunHistory::RecordOf(Outcome, result, Settings);
    Finish();
}

void TAccountRun::EndWithout(TRunRecord::TOutcome outcome, const std::string& words) {
    // Tells CancelAndWait that the outcome is already set and Finish is on its way.
    Decided = true;
    Outcome.Outcome = outcome;
    Outcome.Failure = words;
    // Ended always comes after Start() has returned, as it does after a session.
    QTimer::singleShot(0, this, [this] { Finish(); });
}

void TAccountRun::Finish() {
    if (Finished) {
        return;
    }
    Finished = true;
    emit Ended();
}

TRunRecord TAccountRun::CancelAndWait() {
    // Setting Finished here makes the pending Finish from EndWithout emit nothing.
    if (Finished || Decided) {
        Finished = true;
        return Outcome;
    }
    // Set before the cancel, so a SessionEnded still queued emits no Ended.
    Finished = true;
    Cancel();
    if (PasswordReader.joinable()) {
        PasswordReader.join();
    }
    // No worker: the run was cancelled while the password was read. A StartSession still queued
    // meets CancelAsked and ends quietly.
    if (!Worker) {
        Outcome.Outcome = TRunRecord::TOutcome::Cancelled;
        return Outcome;
    }
    Outcome = TRunHistory::RecordOf(Outcome, Worker->Finish(), Settings);
    return Outcome;
}

void TAccountRun::ReleaseLock() noexcept {
    Lock.reset();
}

void TAccountRun::Cancel() noexcept {
    CancelAsked = true;
    if (Worker) {
        Worker->Cancel();
    }
}
