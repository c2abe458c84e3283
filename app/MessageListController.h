#pragma once

#include <QObject>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/MailboxOverview.h"
#include "net/MailboxSession.h"

class TChosenDeleter;
class TMessageListWindow;
class TOverviewLoader;

// The list window's load and deletion (TMessageListWindow is the view): the
// overview read on a worker (TOverviewLoader) into the window's model, the
// chosen messages deleted on a worker (TChosenDeleter), the session held open
// between the two for a server without unique ids, the questions that follow
// a session (TAfterSession: trust, plain text) and the boxes at the end. The
// window's status line, progress bar and buttons say where it is.
class TMessageListController : public QObject {
    Q_OBJECT

public:
    explicit TMessageListController(TMessageListWindow& window);
    ~TMessageListController() override;

    // As TMessageListWindow::Load.
    void Load(const std::string& server, const std::string& userId, const std::string& password);
    bool Loading() const;
    // The overview stops at once; a deletion sends no further DELE and ends
    // its session with "Quit".
    void Cancel();
    // Deletes the chosen messages on a worker, once the person has agreed.
    void DeleteChosen();
    bool Deleting() const;
    // A session held open for a deletion is let go (the mailbox's lock with
    // it), unless a load is under way.
    void LetHeldSessionGo();

    // Said when the server refused TOP (TMailboxOverview::RefusedTopSentence):
    // rules by header are then refused rather than applied to blank headers.
    const std::string& RefusedTop() const noexcept { return RefusedTopText; }

private:
    void Start(const TSessionSettings& settings);
    void ShowProgress(int64_t read, int64_t total);
    void Ended(const TOverviewResult& result);
    void HoldEnded(const std::string& reason);
    void ShowLoaded();
    bool ConfirmDeletion(size_t count, int64_t size) const;
    void ShowDeletionProgress(TSessionStage stage, int64_t done, int64_t total);
    // `rules` as the history keeps them (English), `shownRules` in the user's language.
    void DeletionEnded(const TEmptyResult& result, const std::string& rules, const std::string& shownRules);
    void ShowConnecting();

    TMessageListWindow& Window;
    std::string ServerKey;    // host:port, for the trust box
    std::string TypedServer;  // the server field's text, as the boxes name the server
    TSessionSettings Settings;
    std::unique_ptr<TOverviewLoader> Loader;
    std::unique_ptr<TChosenDeleter> Deleter;
    // A Load() asked for while a deletion ran, done when it ends.
    struct TPendingLoad {
        std::string Server;
        std::string UserId;
        std::string Password;
    };
    std::optional<TPendingLoad> PendingLoad;
    // The end of the load has been handled; Loader is then only kept while
    // it holds the overview's session open for a deletion in it.
    bool LoadHandled = false;
    // The overview's session is held open for the deletion, and why that
    // hold ended by itself, once it has.
    bool SessionHeld = false;
    std::string RefusedTopText;
    std::optional<std::string> HoldEndReason;
    // Which load an ending belongs to: one that was replaced meanwhile is
    // not reported.
    unsigned LoadNumber = 0;
};
