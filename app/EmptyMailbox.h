#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <string>

#include "app/SessionWorker.h"

class QEventLoop;
class TIdPOP3;

// Set by "Cancel" (TEmptyMailbox::Cancel); cleared when the main window is
// created and when a run starts. The one program-wide flag of a cancel.
extern bool CancelRequested;

// The Empty Mailbox command, owned by the main window: log in to the POP3
// server named by the server field (see TServerAddress for its forms, TLS
// included), mark every message for deletion (several at a time when the
// server allows it; each saved first when "Keep a copy in..." names a
// folder, TCopyKeeper) and end the session with "Quit" so that the server
// removes them, then tell the user what the server really removed.
//
// The session runs on a TSessionWorker; Run() waits for it while the window
// repaints and answers the whole time, and returns once the run has ended and
// its boxes were shown. Where the session is goes to the view's ShowStatus,
// "Purlox" at the end.
//
// Errors are shown here, not raised: a plain sentence first, then the
// exception's own text, exactly. The screen cursor and the title are back to
// what they were on every way out, the object's destruction during a run
// included (which cancels the run's session and shows nothing more).
class TEmptyMailbox : public QObject {
    Q_OBJECT

public:
    // Where the run shows itself.
    struct TView {
        // Where the session is: the window's title and its tray tip.
        std::function<void(const std::string& status)> ShowStatus;
        // Offered the closing message first: true when it told the user
        // itself (the window cannot be seen, or the program is ending), and
        // no box is shown then.
        std::function<bool(const std::string& closing)> TellUnseen;
    };

    explicit TEmptyMailbox(TView view, QObject* parent = nullptr);
    ~TEmptyMailbox() override;
    TEmptyMailbox(const TEmptyMailbox&) = delete;
    TEmptyMailbox& operator=(const TEmptyMailbox&) = delete;

    // The run itself (the handler of "Empty Mailbox !"). An empty server
    // field is asked for first; a server field that cannot be used raises
    // EInvalidServerAddress before anything else; then confirmation; a request
    // that comes while a run is still going is ignored. A session `pop` still
    // holds is ended first. A server that offers no TLS brings the plain-text
    // question (app/PlaintextPrompt), a certificate that cannot be verified
    // the trust box (app/TrustPrompt); yes starts the session again with that
    // answer, no ends the run quietly.
    void Run(TIdPOP3& pop, const std::string& server, const std::string& userId, const std::string& password);

    // The handler of "Cancel": the running session sends no further deletion
    // and ends with "Quit"; acts at once, even while the session waits for
    // the server.
    void Cancel();

    // Closing the window during a run: cancels it as Cancel does and lets
    // the program end once the run has ended (its closing message then does
    // not wait for the user). Without a run the program is told to end at
    // once.
    void CancelAndEndProgram();

    // True from the moment a run was confirmed until it has ended.
    bool Running() const noexcept { return Active; }

private:
    class TRunScope;

    // One session on a worker, reached by Cancel while it runs; nothing when
    // this object went while it waited. A server that set up TLS is
    // remembered as one that does, so that its password never goes out in
    // plain text again.
    std::optional<TEmptyResult> RunSession(const TSessionSettings& settings, const std::string& key,
                                           const TSessionWorker::TCall& call);
    void ShowStatus(const std::string& status) const;

    TView View;
    bool Active = false;
    // The window was closed during the run. The program is told to end only
    // once the run's wait has returned: ending it earlier would leave every
    // event loop of the thread, that one too.
    bool EndProgramAfterRun = false;
    // The session of the run in progress, and the wait for it.
    TSessionWorker* Worker = nullptr;
    QEventLoop* Waiting = nullptr;
};
