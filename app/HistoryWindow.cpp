/*
 * Shows the run history in a read-only table, with a box above it that narrows the rows to one
 * account. Showing the window calls `Refresh`, which first rebuilds the account box and then fills
 * the table from what the box then holds. Changing the box later refills only the table. Each fill
 * reads the history file again, at most `MostRows` records, and replaces every row.
 */
#include "app/HistoryWindow.h"

#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "accounts/AccountStore.h"
#include "accounts/History.h"
#include "app/ShownLocale.h"
#include "platform/core/Amounts.h"
#include "platform/core/SysUtils.h"
#include "platform/gui/Application.h"
#include "platform/gui/QtTranslation.h"

namespace {

// Titles in the same order as `TColumn`. They are translated only when the header is built, and
// the table's column count is taken from this array's size.
const char* const HistoryColumnTitles[] = {TrNoop("When"),   TrNoop("Account"), TrNoop("Rule"),   TrNoop("On server"),
                                           TrNoop("Chosen"), TrNoop("Removed"), TrNoop("Kept"),   TrNoop("Bytes"),
                                           TrNoop("Copies"), TrNoop("Outcome"), TrNoop("Failure")};
// The most rows shown; the history file itself is bounded too.
constexpr size_t MostRows = 10000;

QTableWidgetItem* Cell(const std::string& text) {
    return new QTableWidgetItem(QString::fromStdString(VisibleText(text)));
}

// Right-aligned and formatted for the shown locale, so that figures line up.
QTableWidgetItem* NumberCell(int64_t number) {
    auto* item = new QTableWidgetItem(TShownLocale::Number(number));
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

// The run's outcome in words; the history file keeps its own names.
std::string OutcomeText(const TRunRecord& record) {
    // Each of the four outcomes sets the words. For a scheduled run they are wrapped: a cancelled
    // scheduled run reads "cancelled, scheduled" in English.
    std::string outcome;
    switch (record.Outcome) {
        case TRunRecord::TOutcome::Succeeded:
            outcome = Tr("succeeded");
            break;
        case TRunRecord::TOutcome::Cancelled:
            outcome = Tr("cancelled");
            break;
        case TRunRecord::TOutcome::Refused:
            outcome = Tr("refused");
            break;
        case TRunRecord::TOutcome::Failed:
            outcome = Tr("failed");
            break;
    }
    return record.Scheduled ? TrFormat("{0}, scheduled", outcome) : outcome;
}

}  // namespace

THistoryWindow::THistoryWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("HistoryWindow"));
    setWindowTitle(QTr("History"));
    setAccessibleName(QTr("History"));
    AccountBox = new QComboBox(this);
    AccountBox->setObjectName(QStringLiteral("AccountBox"));
    AccountBox->setAccessibleName(QTr("Account"));
    Table = new QTableWidget(0, static_cast<int>(std::size(HistoryColumnTitles)), this);
    Table->setObjectName(QStringLiteral("HistoryTable"));
    Table->setAccessibleName(QTr("History"));
    for (int column = 0; column < Table->columnCount(); ++column) {
        Table->setHorizontalHeaderItem(column, new QTableWidgetItem(QTr(HistoryColumnTitles[column])));
    }
    // Rows can be selected whole but not edited, and the row numbers are hidden.
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->verticalHeader()->hide();
    Table->horizontalHeader()->setStretchLastSection(true);

    auto* filter = new QFormLayout;
    filter->addRow(QTr("&Account:"), AccountBox);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filter);
    layout->addWidget(Table);
    resize(900, 360);
    // Goes through the application's handler wrapper. `FillAccounts` blocks this signal while it
    // rebuilds the box, so a refresh fills the table once and not once per item.
    connect(AccountBox, &QComboBox::currentIndexChanged, this,
            Application.HandlerSlot(this, &THistoryWindow::FillTable));
}

void THistoryWindow::showEvent(QShowEvent* event) {
    // The history is read again before the window appears, each time it is shown.
    Application.RunHandler([this] { Refresh(); });
    QWidget::showEvent(event);
}

void THistoryWindow::Refresh() {
    // The accounts come first: `FillTable` reads its filter from the box's current index.
    FillAccounts();
    FillTable();
}

// Every account stored, and every account the history names (one removed
// since keeps its runs); the choice made stays when it is still there.
void THistoryWindow::FillAccounts() {
    // Index 0 is "All accounts", kept as an empty text so that it is never looked up as a name.
    const QString chosen = AccountBox->currentIndex() > 0 ? AccountBox->currentText() : QString();
    std::vector<std::string> names;
    // Duplicates are judged by `TAccount::SameName`, and the first spelling met stays. Stored
    // accounts are added before those from the history, so their spelling wins.
    const auto add = [&names](const std::string& name) {
        if (std::none_of(names.begin(), names.end(),
                         [&name](const std::string& n) { return TAccount::SameName(n, name); })) {
            names.push_back(name);
        }
    };
    for (const TAccount& account : TAccountStore::Load()) {
        add(account.Name);
    }
    for (const TRunRecord& record : THistory().Read(std::nullopt, MostRows)) {
        add(record.Account);
    }
    // Without the blocker, `clear`, `addItem` and `setCurrentIndex` would each fire `FillTable`
    // while the box is half built.
    const QSignalBlocker quiet(AccountBox);
    AccountBox->clear();
    AccountBox->addItem(QTr("All accounts"));
    for (const std::string& name : names) {
        AccountBox->addItem(QString::fromStdString(name));
    }
    // `findText` gives -1 when the chosen name is no longer listed. The `max` turns that into 0,
    // so the box falls back to all accounts.
    const int index = chosen.isEmpty() ? 0 : AccountBox->findText(chosen);
    AccountBox->setCurrentIndex(std::max(index, 0));
}

void THistoryWindow::FillTable() {
    const std::optional<std::string> account =
        AccountBox->currentIndex() > 0 ? std::optional(AccountBox->currentText().toStdString()) : std::nullopt;
    // The account filter is applied by `THistory::Read`. Both calls are capped at `MostRows`, so
    // the table never has more rows than that.
    const std::vector<TRunRecord> records =
        account ? THistory().Read(std::string_view(*account), MostRows) : THistory().Read(std::nullopt, MostRows);
    // Setting the count drops any rows beyond it. Every remaining cell is replaced below, so no
    // stale values survive a shorter list.
    Table->setRowCount(static_cast<int>(records.size()));
    for (size_t i = 0; i < records.size(); ++i) {
        const TRunRecord& record = records[i];
        const int row = static_cast<int>(i);
        // The time point's count is taken as seconds since the epoch.
        Table->setItem(row, WhenColumn,
                       new QTableWidgetItem(TShownLocale::Second(
                           QDateTime::fromSecsSinceEpoch(record.When.time_since_epoch().count()))));
        Table->setItem(row, AccountColumn, Cell(record.Account));
        Table->setItem(row, RuleColumn, Cell(record.Rule));
        Table->setItem(row, TotalColumn, NumberCell(record.Total));
        Table->setItem(row, ChosenColumn, NumberCell(record.Chosen));
        Table->setItem(row, RemovedColumn, NumberCell(record.Removed));
        Table->setItem(row, KeptColumn, NumberCell(record.Kept));
        // A run with no bytes, or a negative count, gets an empty cell instead of a size.
        Table->setItem(row, BytesColumn, Cell(record.Bytes > 0 ? ApproximateSize(record.Bytes) : std::string()));
        Table->setItem(row, CopiesColumn, NumberCell(record.Copies));
        Table->setItem(row, OutcomeColumn, Cell(OutcomeText(record)));
        Table->setItem(row, FailureColumn, Cell(record.Failure));
    }
    // Sized after filling, so the widths fit the current rows; the last column still stretches.
    Table->resizeColumnsToContents();
}
