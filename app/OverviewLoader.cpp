#include "app/OverviewLoader.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QMetaObject>
#include <utility>

#include "mail/MessageSummary.h"

TOverviewLoader::TOverviewLoader(TSessionSettings settings, TCallbacks callbacks)
    : Callbacks(std::move(callbacks)),
      Context(std::make_unique<QObject>()),
      HoldNotice(std::make_shared<THoldNotice>()) {
    // Deleting by number in the overview's own session is the only sure way
    // to find the chosen messages again on such a server.
    settings.HoldWithoutUids = true;
    Session = std::make_unique<TMailboxSession>(std::move(settings));
    HoldNotice->Target = Context.get();
    // The worker is given the session itself: once it is handed over, the
    // loader's members are no longer the worker's to read.
    Worker = std::thread([this, session = Session.get(), notice = HoldNotice] { Run(*session, notice); });
}

TOverviewLoader::~TOverviewLoader() {
    SilenceHoldNotice();
    if (Session) {
        Session->Cancel();
    }
    if (Worker.joinable()) {
        Worker.join();
    }
    // Whatever the worker queued and the event loop has not delivered goes
    // with the context.
    Context.reset();
}

void TOverviewLoader::Cancel() noexcept {
    if (Session) {
        Session->Cancel();
    }
}

THeldSession TOverviewLoader::TakeSession() {
    SilenceHoldNotice();
    if (!Session) {
        return {};
    }
    Session->ReleaseHold();
    return THeldSession(std::move(Session), std::move(Worker));
}

void TOverviewLoader::SilenceHoldNotice() noexcept {
    const std::lock_guard<std::mutex> lock(HoldNotice->Mutex);
    HoldNotice->Target = nullptr;
}

void TOverviewLoader::Run(TMailboxSession& session, const std::shared_ptr<THoldNotice>& notice) {
    // Summarising headers keeps this thread busy for the whole load; on a
    // busy processor the window's thread, which has a batch to put in now
    // and then, is to come first. Failing to lower it changes nothing else.
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), WorkerNiceness);
    TOverviewSink sink;
    sink.OnMessage = [this](TOverviewMessage message) { OnMessage(std::move(message)); };
    sink.OnProgress = [this](int64_t read, int64_t total) {
        Post([this, read, total] {
            if (Callbacks.OnProgress) {
                Callbacks.OnProgress(read, total);
            }
        });
    };
    LastBatch = std::chrono::steady_clock::now();
    TOverviewResult result = session.Overview(sink);
    PostPending();
    const bool held = result.Held;
    Post([this, result = std::move(result)] {
        Ended = true;
        if (Callbacks.OnEnded) {
            Callbacks.OnEnded(result);
        }
    });
    if (held) {
        // The session is needed until the deletion, or until the window
        // reads anew or closes.
        KeepHeld(session, notice);
    }
}

void TOverviewLoader::KeepHeld(TMailboxSession& session, const std::shared_ptr<THoldNotice>& notice) {
    // From here on the session may have been handed over and the loader be
    // gone: only the session and the notice are used.
    if (session.Hold()) {
        return;
    }
    std::string reason = session.HoldEndReason();
    // Posted under the lock: the target cannot go while the call is queued,
    // and once it goes, what was queued goes with it.
    const std::lock_guard<std::mutex> lock(notice->Mutex);
    if (notice->Target == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(
        notice->Target,
        [this, reason = std::move(reason)] {
            if (Callbacks.OnHoldEnded) {
                Callbacks.OnHoldEnded(reason);
            }
        },
        Qt::QueuedConnection);
}

void TOverviewLoader::OnMessage(TOverviewMessage message) {
    // Summarising here keeps GMime off the window's thread; the header text
    // is let go at once.
    Pending.push_back({message.Number, std::move(message.Uid), message.Size,
                       message.HeaderRead ? TMessageSummary::FromHeaderText(message.HeaderText, message.HeaderCut)
                                          : TMessageSummary::WithoutHeader()});
    if (Pending.size() >= MaxBatch || std::chrono::steady_clock::now() - LastBatch >= BatchInterval) {
        PostPending();
    }
}

void TOverviewLoader::PostPending() {
    LastBatch = std::chrono::steady_clock::now();
    if (Pending.empty()) {
        return;
    }
    Post([this, batch = std::move(Pending)]() mutable {
        if (Callbacks.OnMessages) {
            Callbacks.OnMessages(std::move(batch));
        }
    });
    Pending.clear();
}

void TOverviewLoader::Post(std::function<void()> call) {
    QMetaObject::invokeMethod(Context.get(), std::move(call), Qt::QueuedConnection);
}
