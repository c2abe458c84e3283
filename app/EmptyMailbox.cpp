#include "app/EmptyMailbox.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <chrono>
#include <exception>
#include <thread>

#include "app/CopyKeeper.h"
#include "app/PlaintextPrompt.h"
#include "app/RunReport.h"
#include "app/SessionSetup.h"
#include "app/TrustPrompt.h"
#include "net/IdException.h"
#include "net/IdPOP3.h"
#include "net/MailboxSession.h"
#include "net/ServerAddress.h"
#include "platform/core/Exception.h"
#include "platform/core/SysUtils.h"
#include "platform/gui/Application.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/Screen.h"

bool CancelRequested = false;

namespace {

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

// From the confirmation until the run has ended, trust box included.
struct TRunning {
    TRunning() { Running = true; }
    ~TRunning() { Running = false; }
    TRunning(const TRunning&) = delete;
    TRunning& operator=(const TRunning&) = delete;
};

// The session that "Cancel" reaches while it runs.
struct TCurrentSession {
    explicit TCurrentSession(TMailboxSession& session) { Current = &session; }
    ~TCurrentSession() { Current = nullptr; }
    TCurrentSession(const TCurrentSession&) = delete;
    TCurrentSession& operator=(const TCurrentSession&) = delete;
};

bool UserConfirms() {
    return Application.MessageBox(ConfirmText, ConfirmCaption, MB_ICONQUESTION | MB_YESNO) == IDYES;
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
        result = TCopyKeeper::Run(session, nullptr);
        QMetaObject::invokeMethod(
            &context, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    return result;
}

// One session, on a worker, registered for "Cancel" while it runs. A server
// that set up TLS is remembered as one that does, so that its password never
// goes out in plain text again.
TEmptyResult RunSession(const TSessionSettings& settings, const std::string& key,
                        const std::function<void(const std::string&)>& showStatus) {
    TMailboxSession session(settings);
    const TCurrentSession current(session);
    TEmptyResult result = RunOnWorker(session, showStatus);
    if (result.TlsSetUp) {
        SessionSetup::RememberTls(key);
    }
    return result;
}

}  // namespace

void EmptyMailbox(TIdPOP3& pop, const std::string& server, const std::string& userId, const std::string& password,
                  const std::function<void(const std::string& status)>& showStatus,
                  const std::function<bool(const std::string& closing)>& tellUnseen) {
    if (Running) {
        return;
    }
    if (Trim(server).empty()) {
        Application.MessageBox(RunReport::ServerNeededText, Application.Title, MB_ICONWARNING | MB_OK);
        return;
    }
    // A server field that cannot be used is reported before anything else.
    const TServerAddress address = TServerAddress::Parse(server);
    if (!UserConfirms()) {
        return;
    }
    TSessionSettings settings = SessionSetup::SettingsFor(address, userId, password);
    const TRunning running;
    CancelRequested = false;
    const TCursor savedCursor = Screen.Cursor();
    Screen.SetCursor(crHourGlass);
    TEmptyResult result;
    try {
        if (pop.Connected()) {
            pop.Disconnect();
        }
        result = RunSession(settings, address.Key(), showStatus);
        if (SessionSetup::AsksForPlaintext(result.Failure, address.Key()) && !CancelRequested) {
            if (!MaySendPasswordInPlainText(address.Key())) {
                Screen.SetCursor(savedCursor);
                if (showStatus) {
                    showStatus("Purlox");
                }
                return;
            }
            settings.PlaintextAllowed = true;
            result = RunSession(settings, address.Key(), showStatus);
        }
        if (const EIdCertificateError* certificate =
                SessionSetup::UnverifiedCertificate(result.LoggedIn, result.Failure, result.Error);
            certificate && !CancelRequested) {
            if (!AskToTrustCertificate(address.Key(), *certificate)) {
                Screen.SetCursor(savedCursor);
                if (showStatus) {
                    showStatus("Purlox");
                }
                return;
            }
            // A fresh session that accepts exactly the certificate just trusted.
            settings.TrustedFingerprint = certificate->Facts.Fingerprint;
            result = RunSession(settings, address.Key(), showStatus);
        }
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
    std::string closing = RunReport::ClosingMessage(result, address.Host);
    if (const std::string copies = KeptCopiesSentence(result); !copies.empty() && result.LoggedIn) {
        closing += (closing.empty() ? "" : "\n") + copies;
    }
    if (!closing.empty() && !(tellUnseen && tellUnseen(closing))) {
        ShowMessage(closing);
    }
    // A lost answer to "Quit" that the second count settled is said in the
    // closing message; there is no error left to show.
    const bool settled = result.Failure == TSessionFailure::NotConfirmed && result.Recheck == TRecheck::Done;
    if (result.Error && !settled) {
        SessionSetup::ShowFailure(result.Failure, result.Cause, result.Error, result.Hint, address.Host, settings);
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
