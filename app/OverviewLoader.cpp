#include "app/OverviewLoader.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QMetaObject>
#include <utility>

#include "mail/MessageSummary.h"

TOverviewLoader::TOverviewLoader(TSessionSettings settings, TCallbacks callbacks)
    : Callbacks(std::move(callbacks)), Context(std::make_unique<QObject>()) {
    // Deleting by number in the overview's own session is the only sure way
    // to find the chosen messages again on such a server.
    settings.HoldWithoutUids = true;
    Session = std::make_unique<TMailboxSession>(std::move(settings));
    Worker = std::thread([this] { Run(); });
}

TOverviewLoader::~TOverviewLoader() {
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

std::unique_ptr<TMailboxSession> TOverviewLoader::TakeSession() {
    if (!Session) {
        return nullptr;
    }
    Session->ReleaseHold();
    if (Worker.joinable()) {
        Worker.join();
    }
    return std::move(Session);
}

void TOverviewLoader::Run() {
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
    TOverviewResult result = Session->Overview(sink);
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
        Session->Hold();
    }
}

void TOverviewLoader::OnMessage(TOverviewMessage message) {
    // Summarising here keeps GMime off the window's thread; the header text
    // is let go at once.
    Pending.push_back(
        {message.Number, std::move(message.Uid), message.Size, TMessageSummary::FromHeaderText(message.HeaderText)});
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
