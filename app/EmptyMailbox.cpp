#include "app/EmptyMailbox.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <chrono>
#include <exception>
#include <thread>

#include "app/RunReport.h"
#include "net/IdPOP3.h"
#include "net/MailboxSession.h"
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/Screen.h"
#include "platform/SysUtils.h"

bool CancelRequested = false;

namespace {

constexpr int Pop3Port = 110;
constexpr auto StatusInterval = std::chrono::milliseconds(100);
const char* const ConfirmText = "Are you sure you want to delete all the email messages in your inbox?";
const char* const ConfirmCaption = "Delete all emails?";

// A second "Empty Mailbox !" clicked while the run's event loop turns would
// otherwise start a second session.
bool Running = false;
// The session of the run in progress; touched on the window's thread only.
TMailboxSession* Current = nullptr;
// The window was closed during the run. The program is told to end only once
// the run's own event loop has returned: ending it earlier would leave every
// event loop of the thread, that one too.
bool EndProgramAfterRun = false;

struct TRunning {
    explicit TRunning(TMailboxSession& session) {
        Running = true;
        Current = &session;
    }
    ~TRunning() {
        Running = false;
        Current = nullptr;
    }
    TRunning(const TRunning&) = delete;
    TRunning& operator=(const TRunning&) = delete;
};

bool UserConfirms() {
    return Application.MessageBox(ConfirmText, ConfirmCaption, MB_ICONQUESTION | MB_YESNO) == IDYES;
}

TSessionSettings SettingsFor(const std::string& server, const std::string& userId, const std::string& password) {
    TSessionSettings settings;
    settings.Host = server;
    settings.Port = Pop3Port;
    settings.UserId = userId;
    settings.Password = password;
    return settings;
}

// Runs the session on a worker thread and turns this thread's events until it
// has ended. Progress is posted to `context`, so it is shown on this thread;
// a new status is posted at most every StatusInterval, and at once when the
// stage changes.
TEmptyResult RunOnWorker(TMailboxSession& session, const std::function<void(const std::string&)>& showStatus) {
    QObject context;
    QEventLoop loop;
    const std::string server = session.Settings().Host;
    TSessionStage lastStage = TSessionStage::Done;
    std::chrono::steady_clock::time_point lastPost;
    session.OnProgress = [&](TSessionStage stage, int64_t done, int64_t total) {
        const auto now = std::chrono::steady_clock::now();
        if (!showStatus || (stage == lastStage && now - lastPost < StatusInterval)) {
            return;
        }
        lastStage = stage;
        lastPost = now;
        const std::string title = RunReport::ProgressTitle(stage, done, total, server);
        QMetaObject::invokeMethod(
            &context, [showStatus, title] { showStatus(title); }, Qt::QueuedConnection);
    };
    TEmptyResult result;
    std::thread worker([&] {
        result = session.Empty();
        QMetaObject::invokeMethod(
            &context, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    return result;
}

void ShowFailure(const TEmptyResult& result, const std::string& server, const TSessionSettings& settings) {
    const std::string sentence = RunReport::FailureSentence(result.Failure, server, result.Cause, settings);
    if (sentence.empty()) {
        try {
            std::rethrow_exception(result.Error);
        } catch (...) {
            Application.HandleException();
        }
        return;
    }
    Application.ShowException(Exception(ErrorDisplayText(result.Cause) + "\n\n" + sentence));
}

}  // namespace

void EmptyMailbox(TIdPOP3& pop, const std::string& server, const std::string& userId, const std::string& password,
                  const std::function<void(const std::string& status)>& showStatus) {
    if (Running) {
        return;
    }
    if (Trim(server).empty()) {
        Application.MessageBox(RunReport::ServerNeededText, Application.Title, MB_ICONWARNING | MB_OK);
        return;
    }
    if (!UserConfirms()) {
        return;
    }
    const TSessionSettings settings = SettingsFor(server, userId, password);
    TMailboxSession session(settings);
    const TRunning running(session);
    CancelRequested = false;
    const TCursor savedCursor = Screen.Cursor();
    Screen.SetCursor(crHourGlass);
    TEmptyResult result;
    try {
        if (pop.Connected()) {
            pop.Disconnect();
        }
        result = RunOnWorker(session, showStatus);
    } catch (...) {
        Screen.SetCursor(savedCursor);
        if (showStatus) {
            showStatus("Purlox");
        }
        throw;
    }
    Screen.SetCursor(savedCursor);
    if (showStatus) {
        showStatus("Purlox");
    }
    if (EndProgramAfterRun) {
        EndProgramAfterRun = false;
        Application.Terminate();
    }
    const std::string closing = RunReport::ClosingMessage(result, server);
    if (!closing.empty()) {
        ShowMessage(closing);
    }
    if (result.Error) {
        ShowFailure(result, server, settings);
    }
}

void RequestCancel() {
    CancelRequested = true;
    if (Current != nullptr) {
        Current->Cancel();
    }
}

void CancelAndEndProgram() {
    if (!Running) {
        Application.Terminate();
        return;
    }
    EndProgramAfterRun = true;
    RequestCancel();
}

bool EmptyMailboxRunning() {
    return Running;
}
