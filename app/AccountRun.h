#pragma once

#include <QObject>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "accounts/Account.h"
#include "accounts/RunRecord.h"
#include "net/MailboxSession.h"

class TAccountRunLock;
class TSessionWorker;

// One unattended run of an account from the window (a schedule, or "Run
// now" in the Accounts window): its stored rule applied with its copies kept
// (TStoredRuleRun) in a session on a TSessionWorker, as the window's other
// runs. Nothing is asked: a server that would need a question (plain text not
// agreed to, a certificate not trusted) fails the run, which says so.
//
// Start() takes the account's run lock (TAccountRunLock) first and records
// the run's start under it; an account without a rule, or whose lock another
// run holds, is refused without a session. The lock is held after Ended
// until ReleaseLock() (or the run's end), so that what the end changes in
// the account's state (the notice told) is changed under it too.
//
// The password is read (from the keyring, or by the account's password
// command) on a thread of its own, so the window never waits for it. Ended
// comes once, on the window's thread, always after Start() has returned;
// Record() then tells what the run did. Cancel() acts at once, as "Cancel"
// does for the Empty Mailbox run. Destroying the run cancels it and waits
// for its threads.
class TAccountRun : public QObject {
    Q_OBJECT

public:
    TAccountRun(TAccount account, TSchedule::TTime when, bool scheduled, QObject* parent = nullptr);
    ~TAccountRun() override;
    TAccountRun(const TAccountRun&) = delete;
    TAccountRun& operator=(const TAccountRun&) = delete;

    void Start();
    void Cancel() noexcept;
    // The program ends during the run: cancels it and waits for its session
    // to end (bounded as any cancelled session is), then tells what it did;
    // Ended does not come. A run that has ended already tells just that.
    TRunRecord CancelAndWait();

    const TAccount& Account() const noexcept { return Subject; }
    const TRunRecord& Record() const noexcept { return Outcome; }
    // False for a run refused because another run of the account held the lock.
    bool HoldsLock() const noexcept { return Lock != nullptr; }
    void ReleaseLock() noexcept;

signals:
    void StatusChanged(const std::string& status);
    void Ended();

private:
    void ReadPassword();
    void StartSession(const std::string& password);
    void SessionEnded();
    // Ends the run without a session: refused (no rule, busy) or failed
    // (no password, a server that cannot be used).
    void EndWithout(TRunRecord::TOutcome outcome, const std::string& words);
    void Finish();

    TAccount Subject;
    TRunRecord Outcome;
    TSessionSettings Settings;
    std::string ServerKey;  // "host:port", for what is remembered of the server
    std::unique_ptr<TAccountRunLock> Lock;
    std::unique_ptr<TSessionWorker> Worker;
    std::atomic<bool> CancelAsked = false;
    bool Finished = false;
    // Ended without a session; Ended is on its way.
    bool Decided = false;
    // Receives the password thread's call; destroyed only after that thread
    // was joined.
    std::unique_ptr<QObject> Context;
    std::thread PasswordReader;
};
