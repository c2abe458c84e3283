#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "report/RunReport.h"
#include "net/MailboxSession.h"

// One session of a run on a thread of its own, so that the window keeps
// painting and answering while the session waits for the server. Where the
// session is comes back as StatusChanged, with the title that says it (at
// most every StatusInterval, and at once when the stage changes or the first
// count of received octets comes, in a run that keeps copies), its end as
// Ended; both are delivered on the thread of the objects connected to them
// (the window's). Cancel() acts at once, from any thread, even while the
// session waits for the server. Destroying the worker cancels its session and
// waits for the thread.
class TSessionWorker : public QObject {
    Q_OBJECT

public:
    // What the session does on the thread; for the Empty Mailbox run,
    // TCopyKeeper::Run (Empty, or EmptyKeepingCopies when a folder is set).
    using TCall = std::function<TEmptyResult(TMailboxSession& session)>;
    static constexpr auto StatusInterval = std::chrono::milliseconds(100);

    // The session has its own interruptible socket stack, so Cancel() wakes
    // its waits; nothing runs before Start().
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
    void ReportOctets(int64_t received, int64_t total);
    void ShowStatus(TSessionStage stage, bool atOnce);

    TMailboxSession Session;
    TCall Call;
    TEmptyResult Result;
    // Touched on the worker's thread only.
    TSessionStage LastStage = TSessionStage::Done;
    int64_t LastDone = 0;
    int64_t LastTotal = 0;
    // Set once the session counts received octets (it keeps copies).
    std::optional<RunReport::TReceived> Received;
    std::chrono::steady_clock::time_point LastStatus;
    std::thread Thread;
};
