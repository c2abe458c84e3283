/*
 * Shows every stored account in a table that Refresh rebuilds from the store after each change,
 * keeping the selected account by name. Add and Edit open TAccountEditor; its result goes through
 * Save, which stores the account and then any typed password, refreshes, reschedules and emits
 * AccountsChanged. Remove asks first, then follows the same path. Run now hands the account to the
 * scheduler, whose RunEnded signal fills the line under the table and refreshes the rows.
 */
#include "app/AccountsWindow.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <chrono>

#include "accounts/AccountStore.h"
#include "accounts/History.h"
#include "accounts/RunNotice.h"
#include "app/AccountEditor.h"
#include "app/RunScheduler.h"
#include "app/ShownLocale.h"
#include "platform/core/Amounts.h"
#include "platform/core/SysUtils.h"
#include "platform/gui/Application.h"
#include "platform/gui/QtTranslation.h"

namespace {

// Marked for translation and translated only when the headers are made; their order is that of
// TColumn and of the cells in FillRow.
const char* const AccountColumnTitles[] = {TrNoop("Name"),     TrNoop("Server"),   TrNoop("User"),    TrNoop("Rule"),
                                           TrNoop("Schedule"), TrNoop("Last run"), TrNoop("Next run")};

// Schedule times count seconds since the epoch; shown in local time to the minute.
QString LocalTime(TSchedule::TTime when) {
    return TShownLocale::Minute(QDateTime::fromSecsSinceEpoch(when.time_since_epoch().count()));
}

// What came of a run, in a few words for its cell.
std::string InFewWords(const TRunRecord& record) {
    switch (record.Outcome) {
        case TRunRecord::TOutcome::Succeeded:
            // For example, 3 of 120 messages removed gives "removed 3 of 120".
            return TrFormat("removed {0} of {1}", TShownLocale::Number(record.Removed).toStdString(),
                            TShownLocale::Number(record.Total).toStdString());
        case TRunRecord::TOutcome::Cancelled:
            return Tr("cancelled");
        case TRunRecord::TOutcome::Failed:
            return Tr("failed");
        case TRunRecord::TOutcome::Refused:
            return Tr("refused");
    }
    // Reached only for an outcome outside the four above.
    return std::string();
}

QString LastRunText(const TAccount& account) {
    // An account that has never run has no time to show.
    if (!account.LastRun) {
        return QTr("never");
    }
    QString text = LocalTime(*account.LastRun);
    try {
        // One record of the account's history is read, for the words after the time.
        const std::vector<TRunRecord> last = THistory().Read(account.Name, 1);
        if (!last.empty()) {
            text += QStringLiteral(", ") + QString::fromStdString(InFewWords(last.front()));
        }
    } catch (const std::exception&) {
        // The history is only a detail of this cell.
    }
    return text;
}

QString NextRunText(const TAccount& account, bool running) {
    // A running account shows that, not its schedule.
    if (running) {
        return QTr("running now");
    }
    // Off and at log-on have no clock time; the other kinds get their next run from now.
    switch (account.Schedule.Kind()) {
        case TSchedule::TKind::Off:
            return QTr("not scheduled");
        case TSchedule::TKind::AtLogOn:
            return QTr("at the next log-on");
        default:
            break;
    }
    const TSchedule::TState state =
        account.ScheduleAt(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
    if (state.Due) {
        return QTr("due now");
    }
    // A schedule with no next run leaves the cell empty.
    return state.NextRun ? LocalTime(*state.NextRun) : QString();
}

// What the last run that ended did, for the line under the list.
std::string WhatItDid(const TRunRecord& record) {
    switch (record.Outcome) {
        case TRunRecord::TOutcome::Succeeded:
            return record.Account + ": " + TRunNotice::SuccessText(record);
        case TRunRecord::TOutcome::Cancelled:
            return TrFormat("{0}: cancelled; what was marked before was removed.", record.Account);
        case TRunRecord::TOutcome::Failed:
        case TRunRecord::TOutcome::Refused:
            // Refused and failed runs both carry their reason in Failure.
            return record.Account + ": " + record.Failure;
    }
    return std::string();
}

// The object name lets the button be found by name.
QPushButton* Button(QWidget* parent, const char* name, const char* text) {
    auto* button = new QPushButton(QTr(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

}  // namespace

TAccountsWindow::TAccountsWindow(TRunScheduler& scheduler, QWidget* parent)
    : QWidget(parent, Qt::Window), Scheduler(scheduler) {
    setObjectName(QStringLiteral("AccountsWindow"));
    setWindowTitle(QTr("Accounts"));
    setAccessibleName(QTr("Accounts"));
    CreateControls();
    ConnectHandlers();
    resize(760, 320);
    Refresh();
}

void TAccountsWindow::CreateControls() {
    // The column count comes from the titles, so titles and columns cannot differ in number.
    Table = new QTableWidget(0, static_cast<int>(std::size(AccountColumnTitles)), this);
    Table->setObjectName(QStringLiteral("AccountsTable"));
    Table->setAccessibleName(QTr("Accounts"));
    for (int column = 0; column < Table->columnCount(); ++column) {
        Table->setHorizontalHeaderItem(column, new QTableWidgetItem(QTr(AccountColumnTitles[column])));
    }
    // Whole rows, one at a time, and no editing in place: Selected maps the current row to an
    // account.
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->setSelectionMode(QAbstractItemView::SingleSelection);
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->verticalHeader()->hide();
    Table->horizontalHeader()->setStretchLastSection(true);

    // Mnemonics unique within the window, in every language.
    AddButton = Button(this, "AddButton", TrNoop("&Add..."));
    EditButton = Button(this, "EditButton", TrNoop("&Edit..."));
    RemoveButton = Button(this, "RemoveButton", TrNoop("&Remove"));
    RunNowButton = Button(this, "RunNowButton", TrNoop("R&un now"));
    CloseButton = Button(this, "CloseButton", TrNoop("&Close"));
    StatusLabel = new QLabel(this);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    StatusLabel->setWordWrap(true);
    StatusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {AddButton, EditButton, RemoveButton, RunNowButton}) {
        buttons->addWidget(button);
    }
    buttons->addStretch();
    buttons->addWidget(CloseButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Table);
    layout->addWidget(StatusLabel);
    layout->addLayout(buttons);
}

void TAccountsWindow::ConnectHandlers() {
    connect(AddButton, &QPushButton::clicked, this, Application.HandlerSlot(this, &TAccountsWindow::AddClick));
    connect(EditButton, &QPushButton::clicked, this, Application.HandlerSlot(this, &TAccountsWindow::EditClick));
    connect(RemoveButton, &QPushButton::clicked, this, Application.HandlerSlot(this, &TAccountsWindow::RemoveClick));
    connect(RunNowButton, &QPushButton::clicked, this, Application.HandlerSlot(this, &TAccountsWindow::RunNowClick));
    connect(CloseButton, &QPushButton::clicked, this, &QWidget::close);
    // The buttons that act on one account follow the selection.
    connect(Table, &QTableWidget::itemSelectionChanged, this, [this] { ShowButtons(); });
    connect(Table, &QTableWidget::cellDoubleClicked, this, Application.HandlerSlot(this, &TAccountsWindow::EditClick));
    // The status line and the rows follow each run's end, whether it was scheduled or started
    // here.
    connect(&Scheduler, &TRunScheduler::RunEnded, this, [this](const TRunRecord& record) { ShowRunEnded(record); });
}

void TAccountsWindow::Refresh() {
    // Taken before the reload, because the rows are rebuilt and an account may move to another
    // row.
    const std::optional<TAccount> selected = Selected();
    Accounts = TAccountStore::Load();
    Table->setRowCount(static_cast<int>(Accounts.size()));
    for (size_t row = 0; row < Accounts.size(); ++row) {
        FillRow(static_cast<int>(row), Accounts[row]);
        if (selected && TAccount::SameName(selected->Name, Accounts[row].Name)) {
            Table->selectRow(static_cast<int>(row));
        }
    }
    // With nothing kept, the first account is selected, so Edit and Run now work at once.
    if (Table->currentRow() < 0 && !Accounts.empty()) {
        Table->selectRow(0);
    }
    Table->resizeColumnsToContents();
    ShowButtons();
}

void TAccountsWindow::FillRow(int row, const TAccount& account) {
    // The scheduler knows which account runs; its row says "running now" instead of its next run.
    const bool running = TAccount::SameName(Scheduler.RunningAccount(), account.Name);
    const QString cells[] = {QString::fromStdString(account.Name),
                             QString::fromStdString(account.Server),
                             QString::fromStdString(account.User),
                             QString::fromStdString(account.Rule.DescribeInUsersLanguage()),
                             QString::fromStdString(account.Schedule.Describe()),
                             LastRunText(account),
                             NextRunText(account, running)};
    for (int column = 0; column < static_cast<int>(std::size(cells)); ++column) {
        Table->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
}

std::optional<TAccount> TAccountsWindow::Selected() const {
    const int row = Table->currentRow();
    // The current row can outlive a cleared selection, so the selected items are checked too.
    if (row < 0 || static_cast<size_t>(row) >= Accounts.size() || Table->selectedItems().isEmpty()) {
        return std::nullopt;
    }
    return Accounts[static_cast<size_t>(row)];
}

void TAccountsWindow::ShowButtons() {
    const bool selected = Selected().has_value();
    EditButton->setEnabled(selected);
    RemoveButton->setEnabled(selected);
    RunNowButton->setEnabled(selected);
}

void TAccountsWindow::AddClick() {
    TAccountEditor editor(std::nullopt, this);
    if (editor.exec() == QDialog::Accepted) {
        // Nothing passed to the editor means a new account.
        Save(editor.Edited(), editor.TypedPassword());
    }
}

void TAccountsWindow::EditClick() {
    const std::optional<TAccount> account = Selected();
    if (!account) {
        return;
    }
    TAccountEditor editor(account, this);
    if (editor.exec() == QDialog::Accepted) {
        Save(editor.Edited(), editor.TypedPassword());
    }
}

// The account first, then its password: a password is stored only for an
// account that exists.
void TAccountsWindow::Save(const TAccount& account, const std::string& password) {
    TAccountStore::Save(account);
    if (!password.empty()) {
        TAccountStore::StorePassword(account, password);
    }
    Refresh();
    Scheduler.Reschedule();
    // The password goes with the signal only when one was typed, so the main window keeps its own
    // otherwise.
    emit AccountsChanged(account.Name, password.empty() ? std::nullopt : std::optional(password));
}

void TAccountsWindow::RemoveClick() {
    const std::optional<TAccount> account = Selected();
    if (!account) {
        return;
    }
    const std::string question = TrFormat(
        "Remove the account {0} ({1} at {2})? Its stored password goes too; its history and the mail on the server "
        "stay.",
        account->Name, account->User, account->Server);
    // No is the default button, so Enter keeps the account.
    if (Application.MessageBox(question, Tr("Remove account?"), MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2) != IDYES) {
        return;
    }
    // Removed by name, so the account's name must stay the same while it is edited.
    TAccountStore::Remove(account->Name);
    Refresh();
    Scheduler.Reschedule();
    emit AccountsChanged(account->Name, std::nullopt);
}

void TAccountsWindow::RunNowClick() {
    const std::optional<TAccount> account = Selected();
    if (!account) {
        return;
    }
    // Shown at once, before the scheduler has started anything.
    StatusLabel->setText(QTrFormat("Running {0}... (\"Cancel\" in the main window stops it)", account->Name));
    Scheduler.RunNow(account->Name);
    // Rebuilt, so the row can show the run's state.
    Refresh();
}

void TAccountsWindow::ShowRunEnded(const TRunRecord& record) {
    StatusLabel->setText(QString::fromStdString(VisibleText(WhatItDid(record))));
    // A hidden window is not rebuilt here.
    if (isVisible()) {
        Application.RunHandler([this] { Refresh(); });
    }
}
