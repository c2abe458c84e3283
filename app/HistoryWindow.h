#pragma once

#include <QWidget>

class QComboBox;
class QTableWidget;

// The History window (Mailbox > "History..."): every run of every account
// (accounts/History), newest first, one row each: when, account, rule,
// messages on the server, chosen, removed, kept, bytes, copies saved,
// outcome and the failure's words. "Account:" shows one account's runs
// only. Read again each time it is shown, and when Refresh() is called.
class THistoryWindow : public QWidget {
    Q_OBJECT

public:
    explicit THistoryWindow(QWidget* parent = nullptr);

    void Refresh();

    QComboBox* AccountBox = nullptr;
    QTableWidget* Table = nullptr;

    enum TColumn {
        WhenColumn,
        AccountColumn,
        RuleColumn,
        TotalColumn,
        ChosenColumn,
        RemovedColumn,
        KeptColumn,
        BytesColumn,
        CopiesColumn,
        OutcomeColumn,
        FailureColumn
    };

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FillAccounts();
    void FillTable();
};
