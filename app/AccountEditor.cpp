/*
 * A dialog that adds a new account or edits a stored one; Original holds the account being edited
 * and is empty when adding. The constructor builds the controls, lays them out, fills them from
 * the account and only then connects the signals. accept builds a TAccount from the fields, checks
 * it and asks before storing an "every message" rule. Result is set and the dialog closed only
 * when all three steps pass, so any Exception raised on the way, or a No at the question, leaves
 * the dialog open with what was typed. The password is not part of the TAccount; it is read
 * through TypedPassword.
 */
#include "app/AccountEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "accounts/AccountStore.h"
#include "net/SaslLogin.h"
#include "net/ServerAddress.h"
#include "platform/core/Exception.h"
#include "platform/core/SysUtils.h"
#include "platform/gui/Application.h"
#include "platform/gui/ButtonTexts.h"
#include "platform/gui/QtTranslation.h"

namespace {

// The schedule list, in the order of TSchedule::TKind.
const char* const ScheduleLabels[] = {TrNoop("Off"), TrNoop("Every N hours"), TrNoop("Daily at"), TrNoop("At log-on")};

// An empty method, the first entry of the list, stands for automatic choice; "USER" gets a label
// saying it is plain POP3, and every other mechanism is shown under its own name.
QString MethodLabel(const std::string& method) {
    if (method.empty()) {
        return QTr("Automatic (the strongest the server offers)");
    }
    return method == "USER" ? QTr("USER/PASS (plain POP3)") : QString::fromStdString(method);
}

// The accessible name is marked with TrNoop by the caller and translated here, once, when the
// control is made.
QLineEdit* NamedEdit(QWidget* parent, const char* name, const char* accessible) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setAccessibleName(QTr(accessible));
    return edit;
}

// Leading and trailing blanks are dropped, so " pop.example.com " is stored without them; the
// password does not go through here and keeps its blanks.
std::string Text(const QLineEdit* edit) {
    return edit->text().trimmed().toStdString();
}

// No value shows as an empty field, and RuleFromFields reads an empty field back as no value, so a
// limit that was never set stays unset after a save.
QString Shown(const std::optional<int64_t>& value) {
    return value ? QString::number(*value) : QString();
}

}  // namespace

// Show runs before the connections, so filling the check box and the schedule list fires no
// handler; Show calls ShowRuleState and ShowScheduleState itself instead.
TAccountEditor::TAccountEditor(const std::optional<TAccount>& account, QWidget* parent)
    : QDialog(parent), Original(account) {
    setObjectName(QStringLiteral("AccountEditor"));
    setWindowTitle(account ? QTr("Edit Account") : QTr("Add Account"));
    CreateControls();
    LayOut();
    Show(account.value_or(TAccount()));
    // An account being edited keeps its name, which is also why CheckAccount looks for a duplicate
    // name only when adding.
    NameEdit->setReadOnly(account.has_value());
    connect(EveryMessageBox, &QCheckBox::toggled, this, [this] { ShowRuleState(); });
    connect(ScheduleBox, &QComboBox::currentIndexChanged, this, [this] { ShowScheduleState(); });
    connect(BrowseButton, &QPushButton::clicked, this, Application.HandlerSlot(this, &TAccountEditor::ChooseFolder));
    // OK goes to this class's accept, which checks the fields before the dialog closes.
    connect(Buttons, &QDialogButtonBox::accepted, this, &TAccountEditor::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &TAccountEditor::reject);
}

void TAccountEditor::CreateControls() {
    NameEdit = NamedEdit(this, "NameEdit", TrNoop("Name"));
    ServerEdit = NamedEdit(this, "ServerEdit", TrNoop("POP3 server"));
    ServerEdit->setPlaceholderText(QStringLiteral("pop.example.com"));
    UserEdit = NamedEdit(this, "UserEdit", TrNoop("User"));
    PasswordEdit = NamedEdit(this, "PasswordEdit", TrNoop("Password"));
    PasswordEdit->setEchoMode(QLineEdit::Password);
    MethodBox = new QComboBox(this);
    MethodBox->setObjectName(QStringLiteral("MethodBox"));
    MethodBox->setAccessibleName(QTr("Login method"));
    // The automatic entry carries an empty string as its data; FromFields stores that empty string
    // as the account's Auth.
    MethodBox->addItem(MethodLabel(std::string()), QString());
    for (const std::string& method : TSaslLogin::Mechanisms()) {
        MethodBox->addItem(MethodLabel(method), QString::fromStdString(method));
    }
    FolderEdit = NamedEdit(this, "FolderEdit", TrNoop("Copy folder"));
    FolderEdit->setPlaceholderText(QTr("none: no copies are kept"));
    BrowseButton = new QPushButton(QTr("&Browse..."), this);
    BrowseButton->setObjectName(QStringLiteral("BrowseButton"));
    // Without this the button would become the default while it has focus, and Enter would open
    // the folder chooser instead of pressing OK.
    BrowseButton->setAutoDefault(false);

    OlderThanEdit = NamedEdit(this, "OlderThanEdit", TrNoop("Older than (days)"));
    LargerThanEdit = NamedEdit(this, "LargerThanEdit", TrNoop("Larger than"));
    LargerThanEdit->setPlaceholderText(QStringLiteral("5M, 500k, 1G"));
    FromEdit = NamedEdit(this, "FromEdit", TrNoop("From contains"));
    SubjectEdit = NamedEdit(this, "SubjectEdit", TrNoop("Subject contains"));
    KeepNewestEdit = NamedEdit(this, "KeepNewestEdit", TrNoop("Keep the newest"));
    EveryMessageBox = new QCheckBox(QTr("&Every message (no rule chooses)"), this);
    EveryMessageBox->setObjectName(QStringLiteral("EveryMessageBox"));
    EveryMessageBox->setAccessibleName(QTr("Every message"));

    ScheduleBox = new QComboBox(this);
    ScheduleBox->setObjectName(QStringLiteral("ScheduleBox"));
    ScheduleBox->setAccessibleName(QTr("Schedule"));
    // The list's index is the TSchedule::TKind value: Show, ShowScheduleState and
    // ScheduleFromFields cast between them, so the labels must stay in the order of the enum.
    for (const char* label : ScheduleLabels) {
        ScheduleBox->addItem(QTr(label));
    }
    HoursBox = new QSpinBox(this);
    HoursBox->setObjectName(QStringLiteral("HoursBox"));
    HoursBox->setAccessibleName(QTr("Hours between runs"));
    // The same bounds as TSchedule::EveryHours, so ScheduleFromFields cannot raise for the hours
    // shown here.
    HoursBox->setRange(1, 8760);
    HoursBox->setValue(24);
    HoursBox->setSuffix(QTr(" hours"));
    TimeEdit = new QTimeEdit(this);
    TimeEdit->setObjectName(QStringLiteral("TimeEdit"));
    TimeEdit->setAccessibleName(QTr("Time of day"));
    TimeEdit->setDisplayFormat(QStringLiteral("HH:mm"));
    // These defaults (24 hours, 03:00) remain whenever the account's schedule is of another kind,
    // since Show overwrites each only for its own kind.
    TimeEdit->setTime(QTime(3, 0));

    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    Buttons->setObjectName(QStringLiteral("Buttons"));
    ButtonTexts::TranslateAll(*Buttons);
}

// Each label's mnemonic is its own within the dialog (Alt+letter reaches the
// field).
void TAccountEditor::LayOut() {
    auto* account = new QFormLayout;
    account->addRow(QTr("&Name:"), NameEdit);
    account->addRow(QTr("Se&rver:"), ServerEdit);
    account->addRow(QTr("&User:"), UserEdit);
    account->addRow(QTr("&Password:"), PasswordEdit);
    account->addRow(QTr("Log&in method:"), MethodBox);
    auto* folder = new QHBoxLayout;
    folder->addWidget(FolderEdit);
    folder->addWidget(BrowseButton);
    // A row of several controls gets no buddy by itself: the mnemonic needs one.
    auto* folderLabel = new QLabel(QTr("Copy f&older:"), this);
    folderLabel->setBuddy(FolderEdit);
    account->addRow(folderLabel, folder);

    auto* rules = new QGroupBox(QTr("Rule: what an unattended run removes (every rule given must match)"), this);
    auto* ruleForm = new QFormLayout(rules);
    ruleForm->addRow(QTr("Older than (&days):"), OlderThanEdit);
    ruleForm->addRow(QTr("&Larger than:"), LargerThanEdit);
    ruleForm->addRow(QTr("&From contains:"), FromEdit);
    ruleForm->addRow(QTr("&Subject contains:"), SubjectEdit);
    ruleForm->addRow(QTr("Keep the ne&west:"), KeepNewestEdit);
    ruleForm->addRow(EveryMessageBox);

    auto* when = new QHBoxLayout;
    when->addWidget(ScheduleBox);
    when->addWidget(HoursBox);
    when->addWidget(TimeEdit);
    auto* schedule = new QFormLayout;
    auto* scheduleLabel = new QLabel(QTr("Sc&hedule:"), this);
    scheduleLabel->setBuddy(ScheduleBox);
    schedule->addRow(scheduleLabel, when);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(account);
    layout->addWidget(rules);
    layout->addLayout(schedule);
    layout->addWidget(Buttons);
    SetTabOrder();
}

// Down the dialog as it reads, whatever the order the controls were made in.
void TAccountEditor::SetTabOrder() {
    QWidget* const order[] = {NameEdit,        ServerEdit,    UserEdit,       PasswordEdit, MethodBox,   FolderEdit,
                              BrowseButton,    OlderThanEdit, LargerThanEdit, FromEdit,     SubjectEdit, KeepNewestEdit,
                              EveryMessageBox, ScheduleBox,   HoursBox,       TimeEdit,     Buttons};
    // Each widget is linked to the one before it; the 17 widgets make 16 links.
    for (size_t i = 1; i < std::size(order); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }
    NameEdit->setFocus();
}

void TAccountEditor::Show(const TAccount& account) {
    NameEdit->setText(QString::fromStdString(account.Name));
    ServerEdit->setText(QString::fromStdString(account.Server));
    UserEdit->setText(QString::fromStdString(account.User));
    // When editing, the placeholder tells the person that a blank password field leaves the stored
    // password as it is.
    if (Original) {
        PasswordEdit->setPlaceholderText(QTr("unchanged"));
    }
    // A method not among the entries gives -1 and falls back to the automatic entry; saving then
    // stores an empty Auth in its place.
    const int method = MethodBox->findData(QString::fromStdString(TSaslLogin::Canonical(account.Auth)));
    MethodBox->setCurrentIndex(method < 0 ? 0 : method);
    FolderEdit->setText(QString::fromStdString(account.ArchivePath));
    const TSelection& selection = account.Rule.Selection;
    OlderThanEdit->setText(Shown(selection.OlderThanDays));
    LargerThanEdit->setText(Shown(selection.LargerThan));
    FromEdit->setText(QString::fromStdString(selection.FromContains));
    SubjectEdit->setText(QString::fromStdString(selection.SubjectContains));
    KeepNewestEdit->setText(Shown(selection.KeepNewest));
    // Ticking the box greys out the rule fields but keeps their text, and RuleFromFields ignores
    // them while it is ticked.
    EveryMessageBox->setChecked(account.Rule.Kind == TAccountRule::TKind::EveryMessage);
    ScheduleBox->setCurrentIndex(static_cast<int>(account.Schedule.Kind()));
    if (account.Schedule.Kind() == TSchedule::TKind::EveryHours) {
        HoursBox->setValue(account.Schedule.Hours());
    }
    if (account.Schedule.Kind() == TSchedule::TKind::DailyAt) {
        TimeEdit->setTime(QTime(account.Schedule.Hour(), account.Schedule.Minute()));
    }
    ShowRuleState();
    ShowScheduleState();
}

void TAccountEditor::ShowRuleState() {
    const bool rules = !EveryMessageBox->isChecked();
    for (QLineEdit* edit : {OlderThanEdit, LargerThanEdit, FromEdit, SubjectEdit, KeepNewestEdit}) {
        edit->setEnabled(rules);
    }
}

void TAccountEditor::ShowScheduleState() {
    const auto kind = static_cast<TSchedule::TKind>(ScheduleBox->currentIndex());
    // The controls of the other kinds are hidden, not cleared, so switching back finds their last
    // values.
    HoursBox->setVisible(kind == TSchedule::TKind::EveryHours);
    TimeEdit->setVisible(kind == TSchedule::TKind::DailyAt);
}

void TAccountEditor::ChooseFolder() {
    const QString folder = QFileDialog::getExistingDirectory(this, QTr("Keep a copy in"), FolderEdit->text());
    // A cancelled folder chooser returns an empty string, which leaves the folder already typed.
    if (!folder.isEmpty()) {
        FolderEdit->setText(folder);
    }
}

// Not trimmed, unlike the other fields: blanks may be part of a password.
std::string TAccountEditor::TypedPassword() const {
    return PasswordEdit->text().toStdString();
}

TAccountRule TAccountEditor::RuleFromFields() const {
    if (EveryMessageBox->isChecked()) {
        return TAccountRule::EveryMessage();
    }
    TSelection selection;
    // Only a field that holds text is parsed; a blank field leaves its limit unset.
    if (const std::string days = Text(OlderThanEdit); !days.empty()) {
        selection.OlderThanDays = TSelection::ParseDays(days);
    }
    if (const std::string size = Text(LargerThanEdit); !size.empty()) {
        selection.LargerThan = TSelection::ParseSize(size);
    }
    selection.FromContains = Text(FromEdit);
    selection.SubjectContains = Text(SubjectEdit);
    if (const std::string count = Text(KeepNewestEdit); !count.empty()) {
        selection.KeepNewest = TSelection::ParseCount(count);
    }
    // A selection with every field blank still becomes a rule; CheckAccount decides whether such a
    // rule may run on a schedule.
    return TAccountRule::Choosing(selection);
}

TSchedule TAccountEditor::ScheduleFromFields() const {
    switch (static_cast<TSchedule::TKind>(ScheduleBox->currentIndex())) {
        case TSchedule::TKind::EveryHours:
            return TSchedule::EveryHours(HoursBox->value());
        case TSchedule::TKind::DailyAt:
            return TSchedule::DailyAt(TimeEdit->time().hour(), TimeEdit->time().minute());
        case TSchedule::TKind::AtLogOn:
            return TSchedule::AtLogOn();
        case TSchedule::TKind::Off:
            break;
    }
    return TSchedule::Off();
}

TAccount TAccountEditor::FromFields() const {
    // Starting from the stored account keeps every field this dialog has no control for.
    TAccount account = Original.value_or(TAccount());
    account.Name = Text(NameEdit);
    account.Server = Text(ServerEdit);
    account.User = Text(UserEdit);
    account.Auth = MethodBox->currentData().toString().toStdString();
    account.ArchivePath = Text(FolderEdit);
    account.Rule = RuleFromFields();
    const TSchedule schedule = ScheduleFromFields();
    // This compares against the stored schedule, so it must come before the assignment below. For
    // example, an unchanged "daily 03:00" keeps its ScheduledSince; a switch to "every 6h" or a
    // new account starts counting from now, floored to whole seconds; Off clears it.
    if (!(schedule == account.Schedule) || !Original) {
        // A new schedule is measured from now, not from a run long ago.
        account.ScheduledSince =
            schedule.Kind() == TSchedule::TKind::Off
                ? std::nullopt
                : std::optional(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
    }
    account.Schedule = schedule;
    return account;
}

void TAccountEditor::CheckAccount(const TAccount& account) const {
    TAccount::CheckName(account.Name);
    if (!Original && TAccountStore::Find(account.Name)) {
        throw Exception(TrFormat("There is an account named {0} already; give this one another name.", account.Name));
    }
    if (Trim(account.Server).empty()) {
        throw Exception(Tr("Type the POP3 server of the account."));
    }
    // The parsed address is not kept: the server is stored as it was typed.
    TServerAddress::Parse(account.Server);
    // An account whose schedule is Off may be stored with any rule; only a scheduled one needs a
    // rule that runs unattended.
    if (account.Schedule.Kind() != TSchedule::TKind::Off && !account.Rule.RunsUnattended()) {
        throw Exception(Tr("A scheduled run needs a rule: give at least one, or tick \"Every message\"."));
    }
}

bool TAccountEditor::ConfirmEveryMessage(const TAccount& account) const {
    // The question is asked only when "every message" would become the rule: for a new account, or
    // for one whose stored rule was of another kind. Re-saving an account that already had that
    // rule asks nothing.
    if (account.Rule.Kind != TAccountRule::TKind::EveryMessage ||
        (Original && Original->Rule.Kind == TAccountRule::TKind::EveryMessage)) {
        return true;
    }
    const std::string text = TrFormat(
        "Every message of {0} at {1} will be deleted whenever the account {2} runs, scheduled or not, without a "
        "question and whatever the message is.\n\nStore \"every message\" as this account's rule?",
        account.User, account.Server, account.Name);
    // The second button, No, is the default, so pressing Enter at the question does not store the
    // rule.
    return Application.MessageBox(text, Tr("Delete every message?"), MB_ICONWARNING | MB_YESNO | MB_DEFBUTTON2) ==
           IDYES;
}

void TAccountEditor::accept() {
    // FromFields, CheckAccount and the question run in this order inside Application.RunHandler;
    // Result is assigned only after all three have passed.
    Application.RunHandler([this] {
        const TAccount account = FromFields();
        CheckAccount(account);
        if (!ConfirmEveryMessage(account)) {
            return;
        }
        Result = account;
        QDialog::accept();
    });
}
