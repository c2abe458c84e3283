#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/HeldSession.h"
#include "mail/MailboxMessage.h"
#include "net/MailboxOverview.h"
#include "net/MailboxSession.h"

// One overview of a mailbox on a worker thread, for a window: the session
// (TMailboxSession::Overview) and the header summaries (TMessageSummary,
// GMime) run on the worker, and what they produce comes back to the thread
// that made the loader as queued calls: the messages in batches, at most one
// batch every BatchInterval unless MaxBatch messages are waiting (the list fills while the headers arrive, and the
// window's thread handles one insertion per batch rather than one per
// message), the progress at most as often, and last the result.
//
// A server that gives no unique ids: the session stays logged in after the
// overview, and the worker keeps it alive with NOOP (TMailboxSession::Hold)
// until TakeSession() hands it over for a deletion by number in it, or the
// loader is destroyed. When the hold ends by itself (the server closed the
// session, refused a NOOP, or the time limit passed), OnHoldEnded says so.
//
// Cancel() acts at once, even while the session waits for the server or is
// held. Destroying the loader cancels and waits for the worker; calls it had
// queued and not yet delivered are dropped with it.
class TOverviewLoader {
public:
    static constexpr auto BatchInterval = std::chrono::milliseconds(50);
    // A batch is sent sooner when it has this many messages: each costs the
    // window's thread some microseconds to put in, and a batch must go in
    // well within one frame.
    static constexpr size_t MaxBatch = 1000;
    // The worker's niceness (its thread's alone): below the window's thread.
    static constexpr int WorkerNiceness = 5;

    struct TCallbacks {
        std::function<void(std::vector<TMailboxMessage> messages)> OnMessages;
        std::function<void(int64_t read, int64_t total)> OnProgress;
        // After the last batch; the worker has ended, or holds the session.
        std::function<void(const TOverviewResult& result)> OnEnded;
        // After OnEnded of a held session: the hold has ended without
        // TakeSession() (`reason` in words); a deletion finds the messages
        // again in a new session.
        std::function<void(const std::string& reason)> OnHoldEnded;
    };

    // Starts at once, with a session of its own (on the session's own
    // interruptible socket stack, so Cancel() wakes its waits).
    TOverviewLoader(TSessionSettings settings, TCallbacks callbacks);
    ~TOverviewLoader();
    TOverviewLoader(const TOverviewLoader&) = delete;
    TOverviewLoader& operator=(const TOverviewLoader&) = delete;

    void Cancel() noexcept;
    // Until the end has been handed to OnEnded; a held session may still be
    // kept alive after it.
    bool Running() const noexcept { return !Ended; }
    // After the end: the session, logged in when it was held (and answered
    // its NOOPs so far), for TMailboxSession::DeleteChosen in it, with the
    // worker that may still be in a NOOP in it. Never waits: the deletion's
    // worker waits for it (THeldSession::WaitForKeeper). Once only; empty
    // after that.
    THeldSession TakeSession();

private:
    // Where the worker tells that a hold ended by itself: the loader's
    // context until the session is handed over or the loader goes, nowhere
    // after that (the worker may outlive the loader then).
    struct THoldNotice {
        std::mutex Mutex;
        QObject* Target = nullptr;  // guarded by Mutex
    };

    void Run(TMailboxSession& session, const std::shared_ptr<THoldNotice>& notice);
    void KeepHeld(TMailboxSession& session, const std::shared_ptr<THoldNotice>& notice);
    void SilenceHoldNotice() noexcept;
    void OnMessage(TOverviewMessage message);
    void PostPending();
    void Post(std::function<void()> call);

    TCallbacks Callbacks;
    std::unique_ptr<TMailboxSession> Session;
    // Receives the queued calls on the window's thread; destroyed first, so
    // that nothing queued reaches a loader being torn down.
    std::unique_ptr<QObject> Context;
    std::shared_ptr<THoldNotice> HoldNotice;
    // On the worker only.
    std::vector<TMailboxMessage> Pending;
    std::chrono::steady_clock::time_point LastBatch;
    bool Ended = false;  // on the window's thread
    std::thread Worker;
};
