#pragma once

#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "accounts/Account.h"
#include "accounts/RunRecord.h"

class QLabel;
class QPushButton;
class QTableWidget;
class TRunScheduler;

// The Accounts window (Mailbox > "Accounts..."): every stored account, one
// row each, with its server, user, rule, schedule, last run (when, and what
// came of it) and next run; "Add...", "Edit..." (TAccountEditor), "Remove"
// (after a question) and "Run now" (queued with the scheduled runs, so that
// it never runs beside another run of the same account). The line under the
// list says what the last run that ended did. The first account is the one
// the main window's fields show: changing it changes them (AccountsChanged).
class TAccountsWindow : public QWidget {
    Q_OBJECT

public:
    TAccountsWindow(TRunScheduler& scheduler, QWidget* parent = nullptr);

    // Reads the accounts and the history again.
    void Refresh();

    QTableWidget* Table = nullptr;
    QPushButton* AddButton = nullptr;
    QPushButton* EditButton = nullptr;
    QPushButton* RemoveButton = nullptr;
    QPushButton* RunNowButton = nullptr;
    QPushButton* CloseButton = nullptr;
    QLabel* StatusLabel = nullptr;

    enum TColumn { NameColumn, ServerColumn, UserColumn, RuleColumn, ScheduleColumn, LastRunColumn, NextRunColumn };

signals:
    // An account was added, changed or removed; `password` is the one typed
    // for it in the editor, if any.
    void AccountsChanged(const std::string& name, const std::optional<std::string>& password);

private:
    void CreateControls();
    void ConnectHandlers();
    void AddClick();
    void EditClick();
    void RemoveClick();
    void RunNowClick();
    void ShowButtons();
    void ShowRunEnded(const TRunRecord& record);
    void Save(const TAccount& account, const std::string& password);
    std::optional<TAccount> Selected() const;
    void FillRow(int row, const TAccount& account);

    TRunScheduler& Scheduler;
    std::vector<TAccount> Accounts;
};
