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
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <utility>

#include "app/ChosenDeleter.h"
#include "app/MessageListModel.h"
#include "app/MessageSortProxy.h"
#include "app/OverviewLoader.h"
#include "app/PlaintextPrompt.h"
#include "app/RunHistory.h"
#include "report/RunReport.h"
#include "app/SessionSetup.h"
#include "app/SpaceView.h"
#include "app/TrustPrompt.h"
#include "report/Amounts.h"
#include "report/ChoiceReport.h"
#include "net/IdException.h"
#include "net/ServerAddress.h"
#include "platform/core/SysUtils.h"
#include "platform/gui/Application.h"

namespace {

TSelection::TTime Now() {
    return std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
}

// A caption without its mnemonic marker and colon, as a screen reader says
// the control's name: "&Older than (days):" gives "Older than (days)".
QString PlainCaption(const char* label) {
    QString text = QString::fromLatin1(label).remove(QLatin1Char('&'));
    if (text.endsWith(QLatin1Char(':'))) {
        text.chop(1);
    }
    return text;
}

QLineEdit* AddRuleField(QGridLayout* grid, int row, int column, const char* name, const char* label, const char* hint) {
    auto* edit = new QLineEdit;
    edit->setObjectName(QString::fromLatin1(name));
    edit->setPlaceholderText(QString::fromLatin1(hint));
    edit->setAccessibleName(PlainCaption(label));
    auto* caption = new QLabel(QString::fromLatin1(label));
    caption->setBuddy(edit);
    grid->addWidget(caption, row, column);
    grid->addWidget(edit, row, column + 1);
    return edit;
}

QString Thousands(int64_t value) {
    return QString::fromStdString(GroupedNumber(value));
}

std::string MessagesText(int64_t count) {
    return GroupedNumber(count) + (count == 1 ? " message" : " messages");
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += (text.empty() ? "" : "\n") + line;
    }
    return text;
}

}  // namespace

TMessageListWindow::TMessageListWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("MessageListWindow"));
    setWindowTitle(QStringLiteral("Purlox - messages"));
    resize(1240, 760);
    auto* layout = new QVBoxLayout(this);
    CreateRuleControls(layout);
    CreateList(layout);
    CreateStatusLine(layout);
    ShowRules();
    ShowChosen();
    ShowLoading(false);
}

TMessageListWindow::~TMessageListWindow() = default;

void TMessageListWindow::CreateRuleControls(QVBoxLayout* layout) {
    auto* grid = new QGridLayout;
    OlderThanEdit = AddRuleField(grid, 0, 0, "OlderThanEdit", "&Older than (days):", "30");
    LargerThanEdit = AddRuleField(grid, 0, 2, "LargerThanEdit", "&Larger than:", "5M");
    KeepNewestEdit = AddRuleField(grid, 0, 4, "KeepNewestEdit", "&Keep the newest:", "100");
    FromEdit = AddRuleField(grid, 1, 0, "FromEdit", "F&rom contains:", "");
    SubjectEdit = AddRuleField(grid, 1, 2, "SubjectEdit", "&Subject contains:", "");
    ChooseButton = new QPushButton(QStringLiteral("&Choose"));
    ChooseButton->setObjectName(QStringLiteral("ChooseButton"));
    ChooseButton->setToolTip(QStringLiteral("Ticks exactly the messages these rules choose"));
    ChooseButton->setAccessibleName(QStringLiteral("Choose by these rules"));
    grid->addWidget(ChooseButton, 1, 5);
    layout->addLayout(grid);

    RulesLabel = new QLabel;
    RulesLabel->setObjectName(QStringLiteral("RulesLabel"));
    RulesLabel->setWordWrap(true);
    layout->addWidget(RulesLabel);
    RuleErrorLabel = new QLabel;
    RuleErrorLabel->setObjectName(QStringLiteral("RuleErrorLabel"));
    RuleErrorLabel->setStyleSheet(QStringLiteral("color: #b00000"));
    RuleErrorLabel->hide();
    layout->addWidget(RuleErrorLabel);

    connect(ChooseButton, &QPushButton::clicked, this, Application.HandlerSlot(this, &TMessageListWindow::ApplyRules));
    for (QLineEdit* edit : {OlderThanEdit, LargerThanEdit, KeepNewestEdit, FromEdit, SubjectEdit}) {
        connect(edit, &QLineEdit::returnPressed, this, Application.HandlerSlot(this, &TMessageListWindow::ApplyRules));
    }
}

void TMessageListWindow::CreateList(QVBoxLayout* layout) {
    auto* filterLine = new QHBoxLayout;
    FilterEdit = new QLineEdit;
    FilterEdit->setObjectName(QStringLiteral("FilterEdit"));
    FilterEdit->setPlaceholderText(QStringLiteral("sender or subject"));
    FilterEdit->setClearButtonEnabled(true);
    FilterEdit->setAccessibleName(QStringLiteral("Filter the list by sender or subject"));
    auto* caption = new QLabel(QStringLiteral("&Filter:"));
    caption->setBuddy(FilterEdit);
    filterLine->addWidget(caption);
    filterLine->addWidget(FilterEdit);
    layout->addLayout(filterLine);

    Model = new TMessageListModel(this);
    Proxy = new TMessageSortProxy(Model, this);

    View = new QTableView;
    View->setObjectName(QStringLiteral("MessageView"));
    View->setAccessibleName(QStringLiteral("Messages"));
    View->setAccessibleDescription(
        QStringLiteral("Date, from, subject and size of every message; ticked ones are "
                       "chosen for deletion"));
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
    View->verticalHeader()->setDefaultSectionSize(View->fontMetrics().height() + 6);
    View->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    View->horizontalHeader()->setStretchLastSection(false);
    View->setColumnWidth(TMessageListModel::DateColumn, 150);
    View->setColumnWidth(TMessageListModel::FromColumn, 230);
    View->setColumnWidth(TMessageListModel::SubjectColumn, 320);
    View->setColumnWidth(TMessageListModel::SizeColumn, 80);
    SpaceView = new TSpaceView(Model);
    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(View);
    splitter->addWidget(SpaceView);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({640, 600});
    layout->addWidget(splitter, 1);

    connect(FilterEdit, &QLineEdit::textChanged, this, [this] { Application.RunHandler([this] { ApplyFilter(); }); });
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
    DeleteButton->setAccessibleName(QStringLiteral("Delete the chosen messages"));
    line->addWidget(DeleteButton);
    line->addStretch(1);
    StatusLabel = new QLabel;
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    line->addWidget(StatusLabel);
    Progress = new QProgressBar;
    Progress->setObjectName(QStringLiteral("Progress"));
    Progress->setAccessibleName(QStringLiteral("Progress"));
    Progress->setMaximumWidth(220);
    line->addWidget(Progress);
    CancelButton = new QPushButton(QStringLiteral("Cancel"));
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setAccessibleName(QStringLiteral("Cancel"));
    line->addWidget(CancelButton);
    layout->addLayout(line);
    connect(CancelButton, &QPushButton::clicked, this, Application.HandlerSlot(this, &TMessageListWindow::CancelLoad));
    connect(DeleteButton, &QPushButton::clicked, this,
            Application.HandlerSlot(this, &TMessageListWindow::DeleteChosen));
}

void TMessageListWindow::Load(const std::string& server, const std::string& userId, const std::string& password) {
    const TServerAddress address = TServerAddress::Parse(server);
    if (Deleter) {
        // Stopping the deletion here would wait on this thread for its
        // session to end; it reads the list again when it ends anyway, so the
        // load waits for that and then reads what was asked for.
        PendingLoad = TPendingLoad{server, userId, password};
        StatusLabel->setText(QStringLiteral("The list is read again once the deletion has ended"));
        return;
    }
    Loader.reset();
    // The same mailbox read again while the person looks at it keeps their
    // ticks; a window opened anew, or another mailbox, starts with none.
    if (isVisible() && address.Key() == ServerKey && userId == Settings.UserId) {
        Model->ClearKeepingChoice();
    } else {
        Model->Clear();
    }
    ServerKey = address.Key();
    TypedServer = Trim(server);
    Start(SessionSetup::SettingsFor(address, userId, password));
}

void TMessageListWindow::Start(const TSessionSettings& settings) {
    Settings = settings;
    Settings.KeepAliveInterval = KeepAliveInterval;
    LoadHandled = false;
    SessionHeld = false;
    HoldEndReason.reset();
    RefusedTop.clear();
    ShowLoading(true);
    // While rows arrive, a sorted list takes each batch at its end: placed
    // one by one into the sorted order, a batch of rows whose places are
    // scattered costs the proxy a pass over every row for each of them. The
    // list is sorted again when the load ends.
    Proxy->setDynamicSortFilter(false);
    StatusLabel->setText(QStringLiteral("Connecting to ") + QString::fromStdString(Settings.Host));
    Progress->setRange(0, 0);
    TOverviewLoader::TCallbacks callbacks;
    callbacks.OnMessages = [this](std::vector<TMailboxMessage> messages) { Model->Append(std::move(messages)); };
    callbacks.OnProgress = [this](int64_t read, int64_t total) { ShowProgress(read, total); };
    // Handled after the loader's own call has returned: what comes next (a
    // box, a new load) may replace the loader.
    const unsigned number = ++LoadNumber;
    callbacks.OnEnded = [this, number](const TOverviewResult& result) {
        QTimer::singleShot(0, this, [this, number, result] {
            if (number == LoadNumber) {
                Application.RunHandler([this, &result] { Ended(result); });
            }
        });
    };
    // Queued after the end's own handling, which it corrects.
    callbacks.OnHoldEnded = [this, number](const std::string& reason) {
        QTimer::singleShot(0, this, [this, number, reason] {
            if (number == LoadNumber) {
                Application.RunHandler([this, &reason] { HoldEnded(reason); });
            }
        });
    };
    Loader = std::make_unique<TOverviewLoader>(Settings, std::move(callbacks));
}

bool TMessageListWindow::Loading() const {
    // Until the window has handled the end (sorted, told, asked about a
    // certificate), not only until the worker has ended. A loader kept after
    // that only holds the session open for the deletion.
    return Loader != nullptr && !LoadHandled;
}

void TMessageListWindow::CancelLoad() {
    if (Loading()) {
        Loader->Cancel();
    }
    if (Deleter) {
        Deleter->Cancel();
    }
}

bool TMessageListWindow::Deleting() const {
    return Deleter != nullptr;
}

void TMessageListWindow::DeleteChosen() {
    if (Loading() || Deleter || Model->ChosenCount() == 0) {
        return;
    }
    if (!ConfirmDeletion(Model->ChosenCount(), Model->ChosenSize())) {
        return;
    }
    std::vector<TChosenMessage> chosen;
    for (const TMailboxMessage& message : Model->ChosenList()) {
        chosen.push_back({message.Number, message.Uid, message.Size, message.Summary.MessageId});
    }
    // Words for what the rules chose; ticks changed by hand have none.
    const std::string rules =
        !Model->ChosenByHand() && Model->Applied().HasRules() ? Model->Applied().Describe() : std::string();
    ShowLoading(true);
    StatusLabel->setText(QStringLiteral("Connecting to ") + QString::fromStdString(Settings.Host));
    Progress->setRange(0, 0);
    TChosenDeleter::TCallbacks callbacks;
    callbacks.OnProgress = [this](TSessionStage stage, int64_t done, int64_t total) {
        ShowDeletionProgress(stage, done, total);
    };
    const unsigned number = ++LoadNumber;
    callbacks.OnEnded = [this, number, rules](const TEmptyResult& result) {
        QTimer::singleShot(0, this, [this, number, rules, result] {
            if (number == LoadNumber) {
                Application.RunHandler([this, &result, &rules] { DeletionEnded(result, rules); });
            }
        });
    };
    // The overview's session when it was held (a server without unique ids):
    // the deletion then goes in it, by number. Its worker may be waiting for
    // the answer to a NOOP; the deletion's worker waits for that, not this
    // thread.
    THeldSession session = Loader ? Loader->TakeSession() : THeldSession();
    Loader.reset();
    SessionHeld = false;
    Deleter = session ? std::make_unique<TChosenDeleter>(std::move(session), std::move(chosen), std::move(callbacks))
                      : std::make_unique<TChosenDeleter>(Settings, std::move(chosen), std::move(callbacks));
    ShowDeleteButton();
}

bool TMessageListWindow::ConfirmDeletion(size_t count, int64_t size) const {
    const std::string text = "Delete " + MessagesText(static_cast<int64_t>(count)) + " (" + ApproximateSize(size) +
                             ") from " + Printable(Settings.UserId) + " at " + Printable(TypedServer) +
                             "?\n\nThey are removed from the server for good. Messages that arrived after the "
                             "list was read are kept.";
    // No is the default: Enter alone deletes nothing.
    return Application.MessageBox(text, Application.Title, MB_ICONWARNING | MB_YESNO | MB_DEFBUTTON2) == IDYES;
}

void TMessageListWindow::ShowDeletionProgress(TSessionStage stage, int64_t done, int64_t total) {
    switch (stage) {
        case TSessionStage::Connecting:
            StatusLabel->setText(QStringLiteral("Connecting to ") + QString::fromStdString(Settings.Host));
            return;
        case TSessionStage::Counting:
            StatusLabel->setText(QStringLiteral("Finding the chosen messages"));
            return;
        case TSessionStage::Deleting:
            if (total > 0) {
                Progress->setRange(0, static_cast<int>(total));
                Progress->setValue(static_cast<int>(done));
            }
            StatusLabel->setText(QStringLiteral("Deleting: ") + Thousands(done) + QStringLiteral(" of ") +
                                 Thousands(total));
            return;
        case TSessionStage::Quitting:
        case TSessionStage::Done:
            StatusLabel->setText(QStringLiteral("Ending the session"));
            return;
    }
}

void TMessageListWindow::DeletionEnded(const TEmptyResult& result, const std::string& rules) {
    Deleter.reset();
    const TAfterSession after = SessionSetup::After(result, ServerKey);
    if (after.RememberTls) {
        SessionSetup::RememberTls(ServerKey);
    }
    ShowLoading(false);
    TRunHistory::Add(TRunHistory::WindowRun(Settings.Host, Settings.UserId, rules.empty() ? "chosen by hand" : rules,
                                            TRunHistory::AccountOf(ServerKey, Settings.UserId)),
                     result, Settings);
    const std::vector<std::string> lines =
        ChoiceWindowLines(result, rules, Settings.UserId, TypedServer, after.Failed);
    StatusLabel->setText(lines.empty() ? QString() : QString::fromStdString(lines.front()));
    if (after.Failed) {
        // The failure's sentence, then what was removed and what was kept:
        // the list read again below shows the mailbox, not what happened.
        std::string told;
        for (const std::string& line : lines) {
            told += (told.empty() ? "" : " ") + line;
        }
        if (!result.Hint.empty()) {
            told += (told.empty() ? "" : " ") + result.Hint;
        }
        SessionSetup::ShowFailure(result.Failure, result.Cause, told, TypedServer, Settings);
    } else {
        Application.MessageBox(Joined(lines), Application.Title, MB_ICONINFORMATION | MB_OK);
    }
    // What is left, read anew: the numbers have changed. The ticks of the
    // messages still there stay, and nothing else is ticked: neither what
    // was unticked by hand nor mail that arrived meanwhile. A list asked for
    // while the deletion ran is read instead, with its own fields.
    if (PendingLoad) {
        const TPendingLoad load = std::move(*PendingLoad);
        PendingLoad.reset();
        Load(load.Server, load.UserId, load.Password);
        return;
    }
    Model->ClearKeepingChoice();
    Start(Settings);
}

void TMessageListWindow::ShowProgress(int64_t read, int64_t total) {
    if (total <= 0) {
        return;
    }
    Model->ExpectRows(static_cast<size_t>(total));
    Progress->setRange(0, static_cast<int>(total));
    Progress->setValue(static_cast<int>(read));
    StatusLabel->setText(QStringLiteral("Reading headers: ") + Thousands(read) + QStringLiteral(" of ") +
                         Thousands(total));
}

void TMessageListWindow::Ended(const TOverviewResult& result) {
    LoadHandled = true;
    if (!result.Held) {
        Loader.reset();
    }
    const TAfterSession after = SessionSetup::After(result, ServerKey);
    if (after.RememberTls) {
        SessionSetup::RememberTls(ServerKey);
    }
    ShowLoading(false);
    Proxy->setDynamicSortFilter(true);
    if (Proxy->sortColumn() >= 0) {
        Proxy->sort(Proxy->sortColumn(), Proxy->sortOrder());
    }
    Model->FinishLoad(!result.Cancelled, Now());
    const auto read = static_cast<int64_t>(Model->Messages().size());
    if (result.Cancelled) {
        StatusLabel->setText(QStringLiteral("Cancelled: ") + Thousands(read) + QStringLiteral(" of ") +
                             Thousands(result.Count) + QStringLiteral(" messages read"));
        return;
    }
    if (result.Ok()) {
        SessionHeld = result.Held;
        RefusedTop = TMailboxOverview::RefusedTopSentence(result.HeadersRefused, result.Read);
        ShowLoaded();
        return;
    }
    StatusLabel->setText(QStringLiteral("Stopped after ") + Thousands(read) + QStringLiteral(" messages"));
    if (after.Question == TAfterSession::TQuestion::Trust) {
        const EIdCertificateError certificate = SessionSetup::UnverifiedCertificate(result);
        if (AskToTrustCertificate(ServerKey, certificate)) {
            // A fresh session that accepts exactly the certificate just trusted.
            TSessionSettings trusted = Settings;
            trusted.TrustedFingerprint = certificate.Facts.Fingerprint;
            Start(trusted);
        }
        return;
    }
    if (after.Question == TAfterSession::TQuestion::Plaintext) {
        if (MaySendPasswordInPlainText(ServerKey)) {
            TSessionSettings plain = Settings;
            plain.PlaintextAllowed = true;
            Start(plain);
        }
        return;
    }
    if (result.Error || !result.Cause.empty()) {
        SessionSetup::ShowFailure(result.Failure, result.Cause, result.Hint, TypedServer, Settings);
    }
}

void TMessageListWindow::HoldEnded(const std::string& reason) {
    HoldEndReason = reason;
    if (LoadHandled && SessionHeld) {
        ShowLoaded();
    }
}

void TMessageListWindow::ShowLoaded() {
    QString text = Thousands(static_cast<int64_t>(Model->Messages().size())) + QStringLiteral(" messages at ") +
                   QString::fromStdString(Settings.Host);
    if (SessionHeld && !HoldEndReason) {
        text += QStringLiteral("; the server gives no unique ids, so the session stays open for the deletion");
    } else if (SessionHeld) {
        text += QStringLiteral(
                    "; the server gives no unique ids, and the session kept open for the deletion has "
                    "ended (") +
                QString::fromStdString(Printable(*HoldEndReason)) +
                QStringLiteral("): a deletion matches number, size and Message-ID in a new session");
    }
    if (!RefusedTop.empty()) {
        text += QStringLiteral(". ") + QString::fromStdString(RefusedTop);
    }
    StatusLabel->setText(text);
}

void TMessageListWindow::ShowLoading(bool loading) {
    Progress->setVisible(loading);
    CancelButton->setVisible(loading);
    ShowDeleteButton();
}

void TMessageListWindow::ShowDeleteButton() {
    const size_t count = Model->ChosenCount();
    DeleteButton->setText(QStringLiteral("&Delete ") + Thousands(static_cast<int64_t>(count)) +
                          (count == 1 ? QStringLiteral(" message") : QStringLiteral(" messages")) +
                          QStringLiteral("\u2026"));
    DeleteButton->setEnabled(count > 0 && !Loading() && !Deleter);
}

TSelection TMessageListWindow::TypedSelection() const {
    TSelection selection;
    const auto text = [](const QLineEdit* edit) { return edit->text().trimmed().toStdString(); };
    if (const std::string days = text(OlderThanEdit); !days.empty()) {
        selection.OlderThanDays = TSelection::ParseDays(days);
    }
    if (const std::string size = text(LargerThanEdit); !size.empty()) {
        selection.LargerThan = TSelection::ParseSize(size);
    }
    if (const std::string count = text(KeepNewestEdit); !count.empty()) {
        selection.KeepNewest = TSelection::ParseCount(count);
    }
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
    if (!RefusedTop.empty() && selection.NeedsHeaders()) {
        // Rules that go by headers would judge messages they cannot see.
        RuleErrorLabel->setText(QString::fromStdString(RefusedTop) +
                                QStringLiteral(" Rules by date, sender or subject cannot choose."));
        RuleErrorLabel->show();
        return;
    }
    RuleErrorLabel->hide();
    Model->Apply(selection, Now());
    ShowRules();
}

std::vector<TMailboxMessage> TMessageListWindow::ChosenMessages() const {
    return Model->ChosenList();
}

void TMessageListWindow::ShowChosen() {
    ChosenLabel->setText(
        QString::fromStdString(TMessageListModel::ChosenText(Model->ChosenCount(), Model->ChosenSize())));
    ShowDeleteButton();
    ShowRules();
}

void TMessageListWindow::ShowRules() {
    QString text;
    switch (Model->Origin()) {
        case TMessageListModel::TOrigin::Nothing:
            text = QStringLiteral("Chosen: only what you tick, until you press Choose.");
            break;
        case TMessageListModel::TOrigin::Rules:
            text =
                QStringLiteral("Chosen: ") + QString::fromStdString(Model->Applied().Describe()) + QStringLiteral(".");
            break;
        case TMessageListModel::TOrigin::Kept:
            text = QStringLiteral(
                "Chosen: what was ticked before the list was read again; mail that arrived since is not chosen.");
            break;
    }
    const size_t undated = Model->WithoutDateCount();
    if (undated > 0) {
        text += QStringLiteral(" ") + Thousands(static_cast<int64_t>(undated)) +
                (undated == 1 ? QStringLiteral(" message has") : QStringLiteral(" messages have")) +
                QStringLiteral(" no usable date: \"older than\" and \"keep the newest\" never choose ") +
                (undated == 1 ? QStringLiteral("it.") : QStringLiteral("them."));
    }
    RulesLabel->setText(text);
}

void TMessageListWindow::ApplyFilter() {
    Proxy->SetFilterText(FilterEdit->text());
    SpaceView->SetFilterText(FilterEdit->text());
}

void TMessageListWindow::closeEvent(QCloseEvent* event) {
    // A closed window reads nothing more; the worker ends at once.
    CancelLoad();
    // A session held open for a deletion is let go (the mailbox's lock with
    // it): the list is read anew when the window opens again.
    if (!Loading()) {
        Loader.reset();
    }
    QWidget::closeEvent(event);
}
