#include "app/RunScheduler.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "accounts/AccountStore.h"
#include "accounts/RunNotice.h"
#include "app/AccountRun.h"
#include "app/RunHistory.h"

namespace {

const char* const IdleTitle = "Purlox";

std::vector<TAccount> StoredAccounts() {
    try {
        return TAccountStore::Load();
    } catch (const std::exception&) {
        // A store that cannot be read now is read again at the next wake-up.
        return {};
    }
}

}  // namespace

TRunScheduler::TRunScheduler(TSchedulerClock& clock, TView view, QObject* parent)
    : QObject(parent), Clock(clock), View(std::move(view)) {}

// A run going (the program ends) is cancelled and waited for, and goes into
// the history as it ended.
TRunScheduler::~TRunScheduler() {
    Clock.CancelWake();
    if (Current) {
        TRunHistory::Add(Current->CancelAndWait());
    }
}

void TRunScheduler::Start() {
    Started = Clock.Now();
    Wake();
}

void TRunScheduler::Reschedule() {
    Wake();
}

void TRunScheduler::Wake() {
    const TSchedulerClock::TTime now = Clock.Now();
    const std::vector<TAccount> accounts = StoredAccounts();
    QueueDue(accounts, now);
    SetWake(accounts, now);
    StartNext();
}

void TRunScheduler::QueueDue(const std::vector<TAccount>& accounts, TSchedulerClock::TTime now) {
    for (const TAccount& account : accounts) {
        if (WaitsForBusy(account.Name, now)) {
            continue;
        }
        if (account.ScheduleAt(now, Started).Due && !Queued(account.Name)) {
            Queue.push_back({account.Name, true});
        }
    }
}

bool TRunScheduler::WaitsForBusy(const std::string& name, TSchedulerClock::TTime now) const {
    const auto busy = Busy.find(name);
    return busy != Busy.end() && now - busy->second < LongestWait;
}

// The next account due, not sooner than a minute from now and not later than
// LongestWait; the accounts queued or running, or waiting after a refusal
// for another run, are not waited for.
void TRunScheduler::SetWake(const std::vector<TAccount>& accounts, TSchedulerClock::TTime now) {
    std::chrono::milliseconds wait = LongestWait;
    for (const TAccount& account : accounts) {
        const std::optional<TSchedule::TTime> next = account.ScheduleAt(now, Started).NextRun;
        if (next && !Queued(account.Name) && !WaitsForBusy(account.Name, now)) {
            wait = std::min<std::chrono::milliseconds>(wait, *next - now);
        }
    }
    Wait = std::clamp(wait, ShortestWait, LongestWait);
    Clock.WakeAfter(Wait, [this] { Wake(); });
}

bool TRunScheduler::Queued(const std::string& name) const {
    if (Current && TAccount::SameName(Current->Account().Name, name)) {
        return true;
    }
    return std::any_of(Queue.begin(), Queue.end(),
                       [&name](const TQueued& queued) { return TAccount::SameName(queued.Name, name); });
}

void TRunScheduler::RunNow(const std::string& name) {
    if (!Queued(name)) {
        Queue.push_back({name, false});
    }
    StartNext();
}

void TRunScheduler::Cancel() {
    Queue.clear();
    if (Current) {
        Current->Cancel();
    }
}

std::string TRunScheduler::RunningAccount() const {
    return Current ? Current->Account().Name : std::string();
}

// The account is read again as it is stored now: it may have changed, or
// gone, since it was queued.
void TRunScheduler::StartNext() {
    while (!Current && !Queue.empty()) {
        const TQueued next = Queue.front();
        Queue.pop_front();
        std::optional<TAccount> account;
        try {
            account = TAccountStore::Find(next.Name);
        } catch (const std::exception&) {
        }
        if (!account) {
            continue;
        }
        Busy.erase(account->Name);
        Current = std::make_unique<TAccountRun>(std::move(*account), Clock.Now(), next.Scheduled);
        connect(Current.get(), &TAccountRun::StatusChanged, this, &TRunScheduler::ShowStatus);
        connect(Current.get(), &TAccountRun::Ended, this, &TRunScheduler::RunFinished);
        Current->Start();
    }
}

void TRunScheduler::RunFinished() {
    // The run is in its own signal: it goes once that has returned.
    TAccountRun* run = Current.release();
    run->deleteLater();
    const TRunRecord record = run->Record();
    ShowStatus(IdleTitle);
    TRunHistory::Add(record);
    // The run still holds the account's lock, under which its notice state
    // changes. One refused for another run going tells nothing (that run
    // reports itself) and is not tried again before LongestWait.
    if (run->HoldsLock()) {
        Tell(record);
        run->ReleaseLock();
    } else {
        Busy[record.Account] = Clock.Now();
    }
    emit RunEnded(record);
    StartNext();
}

void TRunScheduler::Tell(const TRunRecord& record) {
    try {
        const TRunNotice notice = TRunNotice::For(record, TAccountStore::NotifiedFailure(record.Account));
        if (notice.Text && View.Notify) {
            View.Notify(*notice.Text);
        }
        TAccountStore::SetNotifiedFailure(record.Account, notice.NotifiedFailure);
    } catch (const std::exception&) {
        // What was told cannot be kept: the next failure may be told again,
        // which is better than telling none.
    }
}

void TRunScheduler::ShowStatus(const std::string& status) const {
    if (View.ShowStatus) {
        View.ShowStatus(status);
    }
}
