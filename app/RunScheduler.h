#pragma once

#include <QObject>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "accounts/Account.h"
#include "accounts/RunRecord.h"
#include "app/SchedulerClock.h"

class TAccountRun;

// Runs the accounts whose schedule is due while the program runs, one after
// another (TAccountRun each), and the Accounts window's "Run now" in the same
// line. At Start() (the program's start, which counts as the log-on) every
// account that is due runs once: its log-on runs, and a slot missed while the
// program was not running (one run however many were missed, since the next
// slot is measured from the last run). Then one wake-up is set, for the next
// account due, but never sooner than ShortestWait and never later than
// LongestWait (so that accounts added by purlox-cli, a changed clock or a
// computer woken from sleep are noticed): an idle program wakes at most once
// a minute. Each run's end is added to the history and, when due, told in a
// desktop notice (TRunNotice: a failure once, until it changes or clears). A
// scheduled run refused because another run of the account was going is not
// tried again for LongestWait: that run records itself.
class TRunScheduler : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds ShortestWait = std::chrono::minutes(1);
    static constexpr std::chrono::milliseconds LongestWait = std::chrono::minutes(15);

    // Where the runs show themselves.
    struct TView {
        // Where the session is (the title and the tray tip); "Purlox" at the end.
        std::function<void(const std::string& status)> ShowStatus;
        // A desktop notice.
        std::function<void(const std::string& text)> Notify;
    };

    TRunScheduler(TSchedulerClock& clock, TView view, QObject* parent = nullptr);
    ~TRunScheduler() override;
    TRunScheduler(const TRunScheduler&) = delete;
    TRunScheduler& operator=(const TRunScheduler&) = delete;

    // Runs what is due now and sets the first wake-up.
    void Start();
    // Looks at the accounts again now (one was added, changed or removed).
    void Reschedule();
    // Queues a run of the account, not scheduled (the Accounts window's "Run
    // now"); nothing when it is queued or running already.
    void RunNow(const std::string& name);
    // "Cancel": stops the run going, as it stops the Empty Mailbox run, and
    // drops the runs queued behind it; the scheduled ones come again at the
    // next wake-up.
    void Cancel();

    bool Running() const noexcept { return Current != nullptr; }
    // The account of the run going; empty when none is.
    std::string RunningAccount() const;
    // How long the wake-up set last waits.
    std::chrono::milliseconds NextWait() const noexcept { return Wait; }

signals:
    // A run has ended; its record is in the history already.
    void RunEnded(const TRunRecord& record);

private:
    struct TQueued {
        std::string Name;
        bool Scheduled = true;
    };

    void Wake();
    void QueueDue(const std::vector<TAccount>& accounts, TSchedulerClock::TTime now);
    void SetWake(const std::vector<TAccount>& accounts, TSchedulerClock::TTime now);
    bool Queued(const std::string& name) const;
    // Refused for another run of it going, less than LongestWait ago.
    bool WaitsForBusy(const std::string& name, TSchedulerClock::TTime now) const;
    void StartNext();
    void RunFinished();
    void Tell(const TRunRecord& record);
    void ShowStatus(const std::string& status) const;

    TSchedulerClock& Clock;
    TView View;
    TSchedulerClock::TTime Started{};
    std::deque<TQueued> Queue;
    std::unique_ptr<TAccountRun> Current;
    // When a scheduled run was refused because another run of the account
    // held its lock (purlox-cli, say), by account.
    std::map<std::string, TSchedulerClock::TTime> Busy;
    std::chrono::milliseconds Wait{0};
};
