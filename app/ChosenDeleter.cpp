/*
 * Runs a deletion of chosen messages on a worker thread that the constructor starts. Progress and
 * the result go back to the creating thread as calls queued on Context, a QObject made on that
 * thread. Run waits for the held session, installs a throttled progress handler, runs
 * TCopyKeeper::Run and then posts OnEnded. The destructor cancels, joins and only then drops
 * Context.
 */
#include "app/ChosenDeleter.h"

#include <QMetaObject>
#include <string_view>
#include <utility>

#include "app/CopyKeeper.h"

TChosenDeleter::TChosenDeleter(TSessionSettings settings, std::vector<TChosenMessage> chosen, TCallbacks callbacks)
    : TChosenDeleter(THeldSession(std::make_unique<TMailboxSession>(std::move(settings))), std::move(chosen),
                     std::move(callbacks)) {}

TChosenDeleter::TChosenDeleter(THeldSession session, std::vector<TChosenMessage> chosen, TCallbacks callbacks)
    : Callbacks(std::move(callbacks)),
      Chosen(std::move(chosen)),
      Session(std::move(session)),
      Context(std::make_unique<QObject>()) {
    // The worker starts in the body, after every member it reads has been set.
    Worker = std::thread([this] { Run(); });
}

TChosenDeleter::~TChosenDeleter() {
    // Cancelling before the join wakes the worker's waits, the wait for the keeper included, so
    // the join cannot hang on a stalled server.
    Session->Cancel();
    if (Worker.joinable()) {
        Worker.join();
    }
    // Context goes after the join, so nothing can post to it any more; dropping it discards queued
    // calls not yet delivered.
    Context.reset();
}

void TChosenDeleter::Cancel() noexcept {
    Session->Cancel();
}

void TChosenDeleter::Run() {
    Session.WaitForKeeper();
    // One deletion can report thousands of steps; the window needs a few a
    // second, and the last of a stage.
    Session->OnProgress = [this](TSessionStage stage, int64_t done, int64_t total) {
        const auto now = std::chrono::steady_clock::now();
        // A step 20 ms after the last one sent is skipped unless done equals total, so the final
        // step of each stage always gets through.
        if (now - LastProgress < ProgressInterval && done != total) {
            return;
        }
        LastProgress = now;
        Post([this, stage, done, total] {
            if (Callbacks.OnProgress) {
                Callbacks.OnProgress(stage, done, total);
            }
        });
    };
    TEmptyResult result = TCopyKeeper::Run(*Session, &Chosen);
    Post([this, result = std::move(result)] {
        if (Callbacks.OnEnded) {
            Callbacks.OnEnded(result);
        }
    });
}

void TChosenDeleter::Post(std::function<void()> call) {
    QMetaObject::invokeMethod(Context.get(), std::move(call), Qt::QueuedConnection);
}
