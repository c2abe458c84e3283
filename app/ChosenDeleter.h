#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "app/HeldSession.h"
#include "net/DeletionTargets.h"
#include "net/MailboxSession.h"

// One deletion of chosen messages on a worker thread, for a window, run as
// TOverviewLoader runs the overview: the session (TCopyKeeper::Run:
// TMailboxSession::DeleteChosen, each message saved first when "Keep a copy
// in..." names a folder; Message-IDs read by TChosenDeletion as purlox-cli
// reads them) works on the worker, and its progress (at most once
// every ProgressInterval) and last its result come back to the thread that
// made the deleter as queued calls.
//
// Cancel() stops sending deletions at once; replies in flight are still read
// and the session ends with "Quit", as the session does for any cancel.
// Destroying the deleter cancels and waits for the worker; calls it had
// queued and not yet delivered are dropped with it.
class TChosenDeleter {
public:
    static constexpr auto ProgressInterval = std::chrono::milliseconds(50);

    struct TCallbacks {
        std::function<void(TSessionStage stage, int64_t done, int64_t total)> OnProgress;
        // The worker has ended.
        std::function<void(const TEmptyResult& result)> OnEnded;
    };

    // Starts at once, with a new session of its own (on the session's own
    // interruptible socket stack, so Cancel() wakes its waits).
    TChosenDeleter(TSessionSettings settings, std::vector<TChosenMessage> chosen, TCallbacks callbacks);
    // Starts at once in `session`: the overview's, when it was held for a
    // deletion in it by number (TOverviewLoader::TakeSession); one that is no
    // longer logged in finds the messages again in a new session. The worker
    // first waits for the overview's worker to let the session go (a NOOP
    // under way), so the caller never does; Cancel() ends that wait too.
    TChosenDeleter(THeldSession session, std::vector<TChosenMessage> chosen, TCallbacks callbacks);
    ~TChosenDeleter();
    TChosenDeleter(const TChosenDeleter&) = delete;
    TChosenDeleter& operator=(const TChosenDeleter&) = delete;

    void Cancel() noexcept;

private:
    void Run();
    void Post(std::function<void()> call);

    TCallbacks Callbacks;
    std::vector<TChosenMessage> Chosen;
    THeldSession Session;
    // Receives the queued calls on the window's thread; destroyed first, so
    // that nothing queued reaches a deleter being torn down.
    std::unique_ptr<QObject> Context;
    std::chrono::steady_clock::time_point LastProgress;  // on the worker only
    std::thread Worker;
};
