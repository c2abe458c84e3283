#pragma once

#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mail/MailboxMessage.h"
#include "mail/Selection.h"
#include "net/MailboxSession.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class QVBoxLayout;
class TMessageListController;
class TMessageListModel;
class TMessageSortProxy;
class TSpaceView;

// The list window, the view: every message of the mailbox (date, from, subject, size),
// sortable by any column, narrowed by a filter text, with a tick per message
// chosen. Above the list the rules (older than N days, larger than SIZE, From
// contains, Subject contains, keep the newest N; TSelection) choose the
// messages when "Choose" is pressed; below it "N chosen, X MB" always says
// what is chosen, and the rules are stated in words with the number of
// messages that have no usable date.
//
// Load() reads the overview on a worker (TOverviewLoader): the rows arrive in
// batches, so the list fills while the headers arrive and the window answers
// the whole time; a progress bar and "Cancel" show while it loads. The
// session is set up as the Empty Mailbox run sets it up (SessionSetup): the
// same trusted certificates, the same trust box for a certificate that cannot
// be verified, the same failure box.
//
// "Delete N messages…" deletes the chosen messages by their identity
// (TChosenDeleter, TMailboxSession::DeleteChosen) after a box that names the
// server, the account, the count and the size, whose default answer is No.
// It runs on a worker as the load does, with the same progress and "Cancel";
// its end is told in a box in the words purlox-cli uses (ChoiceReportLines),
// or in the failure box, and then the list is read again to show what is left,
// with the same messages ticked as before (TMessageListModel::ClearKeepingChoice).
// The list opens with nothing ticked; the boxes name the server as it was
// typed, port and all.
// A server that gives no unique ids: the overview's session is kept open (and
// alive with NOOP) while the person chooses, and the deletion goes in it by
// number; only when it has ended are the messages matched again in a new one.
// The status line says while it is held, and says so when it has ended by
// itself. Handing it to the deletion never waits for the server: a NOOP
// under way is waited for on the deletion's worker.
//
// The load and the deletion are its TMessageListController's. Every handler
// runs through Application.RunHandler.
class TMessageListWindow : public QWidget {
    Q_OBJECT

public:
    explicit TMessageListWindow(QWidget* parent = nullptr);
    ~TMessageListWindow() override;

    // Reads the overview of that mailbox anew; a load under way is cancelled
    // first. While a deletion runs, the load waits until it has ended (it is
    // never stopped from here: that would block the window until its session
    // ended). `server` is the server field's text (TServerAddress); a form
    // that cannot be used raises EInvalidServerAddress before anything starts.
    void Load(const std::string& server, const std::string& userId, const std::string& password);
    bool Loading() const;
    // The handler of "Cancel": the overview stops at once; a deletion sends
    // no further DELE and ends its session with "Quit".
    void CancelLoad();
    // The handler of "Delete N messages…": asks, then deletes the chosen
    // messages on a worker.
    void DeleteChosen();
    bool Deleting() const;
    // The handler of "Choose": the rules as typed choose the messages; a rule
    // that cannot be read is named below the rules and nothing changes.
    void ApplyRules();

    // The messages chosen now, in number order: what a deletion is given.
    std::vector<TMailboxMessage> ChosenMessages() const;
    // The rules as typed; raises ESelectionRuleError for one that cannot be read.
    TSelection TypedSelection() const;

    // How often a session held open for the deletion is asked NOOP
    // (TSessionSettings::KeepAliveInterval), for the loads started after it
    // is set.
    int KeepAliveInterval = TSessionSettings().KeepAliveInterval;

    QLineEdit* OlderThanEdit = nullptr;
    QLineEdit* LargerThanEdit = nullptr;
    QLineEdit* FromEdit = nullptr;
    QLineEdit* SubjectEdit = nullptr;
    QLineEdit* KeepNewestEdit = nullptr;
    QPushButton* ChooseButton = nullptr;
    QLabel* RulesLabel = nullptr;  // the rules in words, the undated messages
    QLabel* RuleErrorLabel = nullptr;
    QLineEdit* FilterEdit = nullptr;
    QTableView* View = nullptr;
    QLabel* ChosenLabel = nullptr;  // "N chosen, X MB"
    QLabel* StatusLabel = nullptr;  // what the load is doing, or how it ended
    QProgressBar* Progress = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* DeleteButton = nullptr;  // "Delete N messages…"
    TMessageListModel* Model = nullptr;
    TMessageSortProxy* Proxy = nullptr;
    TSpaceView* SpaceView = nullptr;  // "Where the space goes", beside the rows

    // The controller's view of the window: the progress bar and "Cancel"
    // while it works, and the delete button as the choice and the work allow.
    void ShowLoading(bool loading);
    void ShowDeleteButton();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateRuleControls(QVBoxLayout* layout);
    void CreateList(QVBoxLayout* layout);
    void CreateStatusLine(QVBoxLayout* layout);
    void ShowChosen();
    void ShowRules();
    void ApplyFilter();

    // The load and the deletion.
    TMessageListController* Controller = nullptr;
};
