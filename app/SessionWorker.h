#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "net/MailboxSession.h"

// One session of a run on a thread of its own, so that the window keeps
// painting and answering while the session waits for the server. Where the
// session is comes back as StatusChanged, with the title that says it (at
// most every StatusInterval, and at once when the stage changes), its end as
// Ended; both are delivered on the thread of the objects connected to them
// (the window's). Cancel() acts at once, from any thread, even while the
// session waits for the server. Destroying the worker cancels its session and
// waits for the thread.
class TSessionWorker : public QObject {
    Q_OBJECT

public:
    // What the session does on the thread; for the Empty Mailbox run,
    // TMailboxSession::Empty.
    using TCall = std::function<TEmptyResult(TMailboxSession& session)>;
    static constexpr auto StatusInterval = std::chrono::milliseconds(100);

    // On the process-wide socket stack; nothing runs before Start().
    TSessionWorker(TSessionSettings settings, TCall call, QObject* parent = nullptr);
    ~TSessionWorker() override;
    TSessionWorker(const TSessionWorker&) = delete;
    TSessionWorker& operator=(const TSessionWorker&) = delete;

    void Start();
    void Cancel() noexcept;
    // Waits for the thread (at once once Ended has come) and hands over what
    // the session found.
    TEmptyResult Finish();

signals:
    void StatusChanged(const std::string& status);
    void Ended();

private:
    void Run();
    void Report(TSessionStage stage, int64_t done, int64_t total);

    TMailboxSession Session;
    TCall Call;
    TEmptyResult Result;
    // Touched on the worker's thread only.
    TSessionStage LastStage = TSessionStage::Done;
    std::chrono::steady_clock::time_point LastStatus;
    std::thread Thread;
};
