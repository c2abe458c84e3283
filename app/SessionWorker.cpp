#include "app/SessionWorker.h"

#include <utility>

#include "report/RunReport.h"

TSessionWorker::TSessionWorker(TSessionSettings settings, TCall call, QObject* parent)
    : QObject(parent), Session(std::move(settings)), Call(std::move(call)) {
    Session.OnProgress = [this](TSessionStage stage, int64_t done, int64_t total) { Report(stage, done, total); };
    Session.OnOctets = [this](int64_t received, int64_t total) { ReportOctets(received, total); };
}

TSessionWorker::~TSessionWorker() {
    Session.Cancel();
    if (Thread.joinable()) {
        Thread.join();
    }
}

void TSessionWorker::Start() {
    Thread = std::thread([this] { Run(); });
}

void TSessionWorker::Cancel() noexcept {
    Session.Cancel();
}

TEmptyResult TSessionWorker::Finish() {
    if (Thread.joinable()) {
        Thread.join();
    }
    return std::move(Result);
}

void TSessionWorker::Run() {
    Result = Call(Session);
    emit Ended();
}

// A status for every change of stage, and within a stage no more often than
// the title can be read: a fast deletion loop would otherwise flood the
// window's thread with titles.
void TSessionWorker::Report(TSessionStage stage, int64_t done, int64_t total) {
    LastDone = done;
    LastTotal = total;
    ShowStatus(stage, stage != LastStage);
}

// The octets come between the counts of messages, with the count last seen.
void TSessionWorker::ReportOctets(int64_t received, int64_t total) {
    const bool first = !Received;
    Received = RunReport::TReceived{received, total};
    ShowStatus(LastStage, first);
}

void TSessionWorker::ShowStatus(TSessionStage stage, bool atOnce) {
    const auto now = std::chrono::steady_clock::now();
    if (!atOnce && now - LastStatus < StatusInterval) {
        return;
    }
    LastStage = stage;
    LastStatus = now;
    emit StatusChanged(RunReport::ProgressTitle(stage, LastDone, LastTotal, Session.Settings().Host, Received));
}
