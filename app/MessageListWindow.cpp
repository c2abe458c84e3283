/*
 * Builds the list window: the rule fields and Choose, a filter line, the message table over a
 * sort/filter proxy beside a space view on the same model, and a status line with the chosen
 * count, Delete, status text, a progress bar and Cancel. Typed rules go through TypedSelection
 * into the model's Apply, or are refused with a red message. The model's ChosenChanged drives
 * ShowChosen, which refreshes the chosen label, the Delete button and the rules line. Loading,
 * cancelling and deleting are handed to the controller, which the constructor creates last, after
 * every widget exists.
 */
#include "app/MessageListWindow.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>
#include <chrono>

#include "app/MessageListController.h"
#include "app/MessageListModel.h"
#include "app/MessageSortProxy.h"
#include "app/SpaceView.h"
#include "platform/core/Amounts.h"
#include "platform/core/SysUtils.h"
#include "platform/core/Translation.h"
#include "platform/gui/Application.h"
#include "platform/gui/QtTranslation.h"

namespace {

// A caption without its mnemonic marker and colon, as a screen reader says
// the control's name: "&Older than (days):" gives "Older than (days)".
QString PlainCaption(const QString& label) {
    // Every '&' goes, not only the first, and only one trailing colon is chopped.
    QString text = QString(label).remove(QLatin1Char('&'));
    if (text.endsWith(QLatin1Char(':'))) {
        text.chop(1);
    }
    return text;
}

// The caption is translated through QTr, while the hint is shown as given, untranslated; callers
// mark the label with TrNoop.
QLineEdit* AddRuleField(QGridLayout* grid, int row, int column, const char* name, const char* label, const char* hint) {
    auto* edit = new QLineEdit;
    edit->setObjectName(QString::fromLatin1(name));
    edit->setPlaceholderText(QString::fromLatin1(hint));
    const QString caption = QTr(label);
    // A screen reader gets the caption without its mnemonic marker or colon.
    edit->setAccessibleName(PlainCaption(caption));
    auto* captionLabel = new QLabel(caption);
    // The buddy makes the caption's mnemonic move focus to the edit.
    captionLabel->setBuddy(edit);
    grid->addWidget(captionLabel, row, column);
    // Caption and edit take two grid columns, so fields at columns 0, 2 and 4 fill columns 0 to 5.
    grid->addWidget(edit, row, column + 1);
    return edit;
}

}  // namespace

// Qt::Window makes it a window of its own, even when it has a parent.
TMessageListWindow::TMessageListWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("MessageListWindow"));
    setWindowTitle(QTr("Purlox - messages"));
    resize(1240, 760);
    auto* layout = new QVBoxLayout(this);
    CreateRuleControls(layout);
    CreateList(layout);
    CreateStatusLine(layout);
    Controller = new TMessageListController(*this);
    // The first state: the rules line, the chosen label, and no load, which hides the progress bar
    // and Cancel and sets the Delete button.
    ShowRules();
    ShowChosen();
    ShowLoading(false);
}

TMessageListWindow::~TMessageListWindow() = default;

void TMessageListWindow::CreateRuleControls(QVBoxLayout* layout) {
    auto* grid = new QGridLayout;
    OlderThanEdit = AddRuleField(grid, 0, 0, "OlderThanEdit", TrNoop("&Older than (days):"), "30");
    LargerThanEdit = AddRuleField(grid, 0, 2, "LargerThanEdit", TrNoop("&Larger than:"), "5M");
    KeepNewestEdit = AddRuleField(grid, 0, 4, "KeepNewestEdit", TrNoop("&Keep the newest:"), "100");
    FromEdit = AddRuleField(grid, 1, 0, "FromEdit", TrNoop("F&rom contains:"), "");
    SubjectEdit = AddRuleField(grid, 1, 2, "SubjectEdit", TrNoop("&Subject contains:"), "");
    ChooseButton = new QPushButton(QTr("&Choose"));
    ChooseButton->setObjectName(QStringLiteral("ChooseButton"));
    ChooseButton->setToolTip(QTr("Ticks exactly the messages these rules choose"));
    ChooseButton->setAccessibleName(QTr("Choose by these rules"));
    // Choose sits in row 1, column 5, at the end of the second row of fields.
    grid->addWidget(ChooseButton, 1, 5);
    layout->addLayout(grid);

    RulesLabel = new QLabel;
    RulesLabel->setObjectName(QStringLiteral("RulesLabel"));
    RulesLabel->setWordWrap(true);
    layout->addWidget(RulesLabel);
    RuleErrorLabel = new QLabel;
    RuleErrorLabel->setObjectName(QStringLiteral("RuleErrorLabel"));
    // The error label is shown only when a rule is refused, and ApplyRules hides it again.
    RuleErrorLabel->setStyleSheet(QStringLiteral("color: #b00000"));
    RuleErrorLabel->hide();
    layout->addWidget(RuleErrorLabel);

    connect(ChooseButton, &QPushButton::clicked, this, Application.HandlerSlot(this, &TMessageListWindow::ApplyRules));
    // Enter in any rule field applies the rules, just as Choose does.
    for (QLineEdit* edit : {OlderThanEdit, LargerThanEdit, KeepNewestEdit, FromEdit, SubjectEdit}) {
        connect(edit, &QLineEdit::returnPressed, this, Application.HandlerSlot(this, &TMessageListWindow::ApplyRules));
    }
}

void TMessageListWindow::CreateList(QVBoxLayout* layout) {
    auto* filterLine = new QHBoxLayout;
    FilterEdit = new QLineEdit;
    FilterEdit->setObjectName(QStringLiteral("FilterEdit"));
    FilterEdit->setPlaceholderText(QTr("sender or subject"));
    FilterEdit->setClearButtonEnabled(true);
    FilterEdit->setAccessibleName(QTr("Filter the list by sender or subject"));
    auto* caption = new QLabel(QTr("&Filter:"));
    caption->setBuddy(FilterEdit);
    filterLine->addWidget(caption);
    filterLine->addWidget(FilterEdit);
    layout->addLayout(filterLine);

    Model = new TMessageListModel(this);
    // The view sees the proxy; the model is what the window's own code reads and changes.
    Proxy = new TMessageSortProxy(Model, this);

    View = new QTableView;
    View->setObjectName(QStringLiteral("MessageView"));
    View->setAccessibleName(QTr("Messages"));
    View->setAccessibleDescription(
        QTr("Date, from, subject and size of every message; ticked ones are chosen for deletion"));
    View->setModel(Proxy);
    View->setSortingEnabled(true);
    // Until a heading is clicked, the server's order.
    View->sortByColumn(-1, Qt::AscendingOrder);
    View->setSelectionBehavior(QAbstractItemView::SelectRows);
    View->setWordWrap(false);
    // Rows of one height, and no row headings: with 100,000 rows nothing is
    // measured row by row.
    View->verticalHeader()->hide();
    View->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Every row gets one fixed height: the font's height plus 6 pixels.
    View->verticalHeader()->setDefaultSectionSize(View->fontMetrics().height() + 6);
    View->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    View->horizontalHeader()->setStretchLastSection(false);
    View->setColumnWidth(TMessageListModel::DateColumn, 150);
    View->setColumnWidth(TMessageListModel::FromColumn, 230);
    View->setColumnWidth(TMessageListModel::SubjectColumn, 320);
    View->setColumnWidth(TMessageListModel::SizeColumn, 80);
    // The space view reads the model itself, not the proxy, so it is given the filter text
    // separately in ApplyFilter.
    SpaceView = new TSpaceView(Model);
    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(View);
    splitter->addWidget(SpaceView);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    // The splitter starts at 640 and 600 pixels, and both sides grow alike.
    splitter->setSizes({640, 600});
    layout->addWidget(splitter, 1);

    // Every change to the filter text, the clear button included, filters the table and the space
    // view again.
    connect(FilterEdit, &QLineEdit::textChanged, this, [this] { Application.RunHandler([this] { ApplyFilter(); }); });
    // Any change in the ticks' count or size refreshes the chosen label, the Delete button and the
    // rules line.
    connect(Model, &TMessageListModel::ChosenChanged, this, [this] { ShowChosen(); });
}

void TMessageListWindow::CreateStatusLine(QVBoxLayout* layout) {
    auto* line = new QHBoxLayout;
    ChosenLabel = new QLabel;
    ChosenLabel->setObjectName(QStringLiteral("ChosenLabel"));
    QFont bold = ChosenLabel->font();
    bold.setBold(true);
    ChosenLabel->setFont(bold);
    line->addWidget(ChosenLabel);
    DeleteButton = new QPushButton;
    DeleteButton->setObjectName(QStringLiteral("DeleteButton"));
    DeleteButton->setAccessibleName(QTr("Delete the chosen messages"));
    line->addWidget(DeleteButton);
    line->addStretch(1);
    StatusLabel = new QLabel;
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    line->addWidget(StatusLabel);
    Progress = new QProgressBar;
    Progress->setObjectName(QStringLiteral("Progress"));
    Progress->setAccessibleName(QTr("Progress"));
    Progress->setMaximumWidth(220);
    line->addWidget(Progress);
    CancelButton = new QPushButton(QTr("Cancel"));
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setAccessibleName(QTr("Cancel"));
    line->addWidget(CancelButton);
    layout->addLayout(line);
    // The buttons' handlers run through Application.HandlerSlot.
    connect(CancelButton, &QPushButton::clicked, this, Application.HandlerSlot(this, &TMessageListWindow::CancelLoad));
    connect(DeleteButton, &QPushButton::clicked, this,
            Application.HandlerSlot(this, &TMessageListWindow::DeleteChosen));
}

void TMessageListWindow::Load(const std::string& server, const std::string& userId, const std::string& password) {
    Controller->Load(server, userId, password);
}

bool TMessageListWindow::Loading() const {
    return Controller->Loading();
}

void TMessageListWindow::CancelLoad() {
    Controller->Cancel();
}

void TMessageListWindow::DeleteChosen() {
    Controller->DeleteChosen();
}

bool TMessageListWindow::Deleting() const {
    return Controller->Deleting();
}

void TMessageListWindow::ShowLoading(bool loading) {
    Progress->setVisible(loading);
    CancelButton->setVisible(loading);
    ShowDeleteButton();
}

void TMessageListWindow::ShowDeleteButton() {
    const size_t count = Model->ChosenCount();
    // The ellipsis says that a question follows before anything is deleted.
    DeleteButton->setText(QString::fromStdString(TrPluralFormat("&Delete {0} message\u2026", "&Delete {0} messages\u2026",
                                                                count, GroupedNumber(static_cast<int64_t>(count)))));
    // Delete is offered only with something chosen and while neither a load nor a deletion runs;
    // ShowLoading calls this to keep the button in step.
    DeleteButton->setEnabled(count > 0 && !Loading() && !Deleting());
}

TSelection TMessageListWindow::TypedSelection() const {
    TSelection selection;
    const auto text = [](const QLineEdit* edit) { return edit->text().trimmed().toStdString(); };
    // An empty field leaves its rule unset; the Parse functions may throw ESelectionRuleError,
    // which ApplyRules catches.
    if (const std::string days = text(OlderThanEdit); !days.empty()) {
        selection.OlderThanDays = TSelection::ParseDays(days);
    }
    if (const std::string size = text(LargerThanEdit); !size.empty()) {
        selection.LargerThan = TSelection::ParseSize(size);
    }
    if (const std::string count = text(KeepNewestEdit); !count.empty()) {
        selection.KeepNewest = TSelection::ParseCount(count);
    }
    // The two text rules are taken as typed, trimmed, even when empty.
    selection.FromContains = text(FromEdit);
    selection.SubjectContains = text(SubjectEdit);
    return selection;
}

void TMessageListWindow::ApplyRules() {
    TSelection selection;
    try {
        selection = TypedSelection();
    } catch (const ESelectionRuleError& e) {
        RuleErrorLabel->setText(QString::fromStdString(e.Message));
        RuleErrorLabel->show();
        return;
    }
    // RefusedTop is non-empty only once the server refused TOP; rules that need no headers, such
    // as size alone, still apply.
    if (const std::string& refusedTop = Controller->RefusedTop(); !refusedTop.empty() && selection.NeedsHeaders()) {
        // Rules that go by headers would judge messages they cannot see.
        RuleErrorLabel->setText(QString::fromStdString(refusedTop + " " +
                                                       Tr("Rules by date, sender or subject cannot choose.")));
        RuleErrorLabel->show();
        return;
    }
    RuleErrorLabel->hide();
    // Apply raises ChosenChanged, so the chosen label and the Delete button follow through
    // ShowChosen.
    Model->Apply(selection, TSelection::Now());
    ShowRules();
}

std::vector<TMailboxMessage> TMessageListWindow::ChosenMessages() const {
    return Model->ChosenList();
}

// ShowChosen also refreshes the rules line, since the count of undated messages changes as rows
// arrive.
void TMessageListWindow::ShowChosen() {
    ChosenLabel->setText(
        QString::fromStdString(TMessageListModel::ChosenText(Model->ChosenCount(), Model->ChosenSize())));
    ShowDeleteButton();
    ShowRules();
}

void TMessageListWindow::ShowRules() {
    std::string text;
    // The text names what ticks arriving rows, as Origin() says.
    switch (Model->Origin()) {
        case TMessageListModel::TOrigin::Nothing:
            text = Tr("Chosen: only what you tick, until you press Choose.");
            break;
        case TMessageListModel::TOrigin::Rules:
            text = TrFormat("Chosen: {0}.", Model->Applied().DescribeInUsersLanguage());
            break;
        case TMessageListModel::TOrigin::Kept:
            text = Tr("Chosen: what was ticked before the list was read again; mail that arrived since is not chosen.");
            break;
    }
    const size_t undated = Model->WithoutDateCount();
    // The undated note is added under every origin, as soon as one undated row is in.
    if (undated > 0) {
        text += " " + TrPluralFormat(
                          "{0} message has no usable date: \"older than\" and \"keep the newest\" never choose it.",
                          "{0} messages have no usable date: \"older than\" and \"keep the newest\" never choose "
                          "them.",
                          undated, GroupedNumber(static_cast<int64_t>(undated)));
    }
    RulesLabel->setText(QString::fromStdString(text));
}

void TMessageListWindow::ApplyFilter() {
    // The table and the space view are given the same text, so both show the same rows.
    Proxy->SetFilterText(FilterEdit->text());
    SpaceView->SetFilterText(FilterEdit->text());
}

void TMessageListWindow::closeEvent(QCloseEvent* event) {
    // A closed window reads nothing more; the worker ends at once.
    CancelLoad();
    // A session held open for a deletion is let go (the mailbox's lock with
    // it): the list is read anew when the window opens again.
    Controller->LetHeldSessionGo();
    // The base class then accepts the close.
    QWidget::closeEvent(event);
}
