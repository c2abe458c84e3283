#include "app/Unit1.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>

#include "app/DesignFont.h"
#include "app/EmptyMailbox.h"
#include "app/InfoUnit.h"
#include "net/IdPOP3.h"
#include "platform/gui/Application.h"
#include "platform/gui/CoolTrayIcon.h"
#include "settings/AutoStart.h"
#include "settings/StoredSettings.h"

TForm1* Form1 = nullptr;

namespace {

constexpr int ClientWidth = 266;
constexpr int ClientHeight = 251;
constexpr int EditLeft = 89;
constexpr int EditWidth = 140;
constexpr int EditHeight = 21;
constexpr int EditLabelGap = 3;
constexpr int EditLabelHeight = 13;
const char* const ExampleServer = "pop.example.com";

}  // namespace

TForm1::TForm1(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      POP(std::make_unique<TIdPOP3>()) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Purlox"));
    setWindowIcon(ProgramIcon());
    setFont(DesignFont("MS Sans Serif", 11));
    CreateControls();
    CreateMenu();
    CreateTrayIcon();
    SetTabOrder();
    ConnectHandlers();
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    Application.RunHandler([this] { FormCreate(); });
    // Without a stored position the settings leave 0,0; a window that was
    // really closed in the very corner comes back centred, which is harmless.
    CentreWhenShown = Top() == 0 && Left() == 0;
    // Created hidden with the main window and kept for the whole run, so that it
    // reopens where the user left it.
    InfoForm = std::make_unique<TInfoForm>();
}

TForm1::~TForm1() = default;

void TForm1::CreateControls() {
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    client->setFixedSize(ClientWidth, ClientHeight);
    setCentralWidget(client);

    BitBtn1 = new QPushButton(QStringLiteral("Empty Mailbox !"), client);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(125, 214, 132, 30);
    BitBtn1->setAutoDefault(true);

    BitBtn2 = new QPushButton(QStringLiteral("Cancel"), client);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(12, 215, 64, 30);
    BitBtn2->setAutoDefault(true);

    GroupBox1 = new QGroupBox(QStringLiteral("Your email POP3 mail server info:"), client);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(11, 30, 245, 171);

    LabeledEdit1 = CreateLabeledEdit("LabeledEdit1", "POP3 Server:", 40);
    LabeledEdit1->setText(QString::fromLatin1(ExampleServer));
    LabeledEdit2 = CreateLabeledEdit("LabeledEdit2", "Username ID:", 70);
    LabeledEdit2->setText(QStringLiteral("you"));
    LabeledEdit3 = CreateLabeledEdit("LabeledEdit3", "Password", 100);
    LabeledEdit3->setEchoMode(QLineEdit::Password);

    CheckBox1 = new QCheckBox(QStringLiteral("Remember the password"), GroupBox1);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setGeometry(89, 125, 146, 17);
}

QLineEdit* TForm1::CreateLabeledEdit(const char* name, const char* label, int top) {
    auto* edit = new QLineEdit(GroupBox1);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(EditLeft, top, EditWidth, EditHeight);
    // Menu shortcuts must win over the edit's own keys (Ctrl+X is Exit, not Cut).
    edit->installEventFilter(this);

    auto* caption = new QLabel(QString::fromLatin1(label), GroupBox1);
    caption->setObjectName(QString::fromLatin1(name) + QStringLiteral("Label"));
    const int width = caption->fontMetrics().horizontalAdvance(caption->text());
    caption->setGeometry(EditLeft - EditLabelGap - width, top + (EditHeight - EditLabelHeight) / 2, width,
                         EditLabelHeight);
    caption->setBuddy(edit);
    return edit;
}

void TForm1::CreateMenu() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));

    File1 = bar->addMenu(QStringLiteral("File"));
    File1->setObjectName(QStringLiteral("File1"));
    AutorunatWindowsstartup1 = File1->addAction(QStringLiteral("Auto-run at startup"));
    AutorunatWindowsstartup1->setObjectName(QStringLiteral("AutorunatWindowsstartup1"));
    AutorunatWindowsstartup1->setCheckable(true);
    AutorunatWindowsstartup1->setChecked(true);
    N1 = File1->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    ZXit1 = File1->addAction(QStringLiteral("Exit"));
    ZXit1->setObjectName(QStringLiteral("ZXit1"));
    ZXit1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));

    Help1 = bar->addMenu(QStringLiteral("Help"));
    Help1->setObjectName(QStringLiteral("Help1"));
    About1 = Help1->addAction(QStringLiteral("About..."));
    About1->setObjectName(QStringLiteral("About1"));
    About1->setShortcut(QKeySequence(Qt::Key_F1));
}

void TForm1::CreateTrayIcon() {
    CoolTrayIcon1 = new TCoolTrayIcon(this);
    CoolTrayIcon1->setObjectName(QStringLiteral("CoolTrayIcon1"));
    CoolTrayIcon1->SetIcon(ProgramIcon());
    CoolTrayIcon1->SetHint("Purlox");
    CoolTrayIcon1->SetMinimizeToTray(true);
    CoolTrayIcon1->SetIconVisible(true);
}

void TForm1::SetTabOrder() {
    setTabOrder(BitBtn1, BitBtn2);
    setTabOrder(BitBtn2, LabeledEdit1);
    setTabOrder(LabeledEdit1, LabeledEdit2);
    setTabOrder(LabeledEdit2, LabeledEdit3);
    setTabOrder(LabeledEdit3, CheckBox1);
    BitBtn1->setFocus();
}

void TForm1::ConnectHandlers() {
    connect(BitBtn1, &QPushButton::clicked, this, Application.HandlerSlot(this, &TForm1::BitBtn1Click));
    connect(BitBtn2, &QPushButton::clicked, this, Application.HandlerSlot(this, &TForm1::BitBtn2Click));
    connect(ZXit1, &QAction::triggered, this, Application.HandlerSlot(this, &TForm1::ZXit1Click));
    connect(About1, &QAction::triggered, this, Application.HandlerSlot(this, &TForm1::About1Click));
    // Triggering a checkable action already turns its mark over; the handler
    // does that itself, so the action's own toggle is undone first.
    connect(AutorunatWindowsstartup1, &QAction::triggered, this, [this](bool checked) {
        AutorunatWindowsstartup1->setChecked(!checked);
        const auto handler = Application.HandlerSlot(this, &TForm1::AutorunatWindowsstartup1Click);
        handler();
    });
    connect(CoolTrayIcon1, &TCoolTrayIcon::Click, this, Application.HandlerSlot(this, &TForm1::CoolTrayIcon1Click));
}

void TForm1::CentreOnScreen() {
    const QScreen* where = screen();
    if (where == nullptr) {
        return;
    }
    const QRect area = where->availableGeometry();
    const QSize size = frameGeometry().size();
    move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}

QIcon TForm1::ProgramIcon() {
    return QIcon(QStringLiteral(":/purlox/purlox.png"));
}

void TForm1::FormCreate() {
    CancelRequested = false;
    LoadSettings(*this);
}

void TForm1::FormClose() {
    SaveSettings(*this);
}

void TForm1::BitBtn1Click() {
    EmptyMailbox(*POP, ServerText(), UserIdText(), PasswordText(), [this](const std::string& status) {
        setWindowTitle(QString::fromStdString(status));
        CoolTrayIcon1->SetHint(status);
    });
}

void TForm1::BitBtn2Click() {
    RequestCancel();
}

void TForm1::ZXit1Click() {
    close();
}

void TForm1::About1Click() {
    InfoForm->ShowModal();
}

void TForm1::AutorunatWindowsstartup1Click() {
    ::AutorunatWindowsstartup1Click(*this);
}

void TForm1::CoolTrayIcon1Click() {
    CoolTrayIcon1->ShowMainForm();
}

void TForm1::showEvent(QShowEvent* event) {
    // Centred only now: the window's final size, frame included, is known.
    if (CentreWhenShown) {
        CentreWhenShown = false;
        CentreOnScreen();
    }
    QMainWindow::showEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event) {
    Application.RunHandler([this] { FormClose(); });
    event->accept();
    // A run in progress is cancelled: it sends no further deletion, ends with
    // "Quit" (waiting for its reply within its bound), and the program ends
    // after it.
    CancelAndEndProgram();
}

bool TForm1::IsMenuShortcut(const QKeySequence& keys) const {
    for (const QMenu* menu : {File1, Help1}) {
        for (const QAction* action : menu->actions()) {
            if (action->isEnabled() && !action->shortcut().isEmpty() &&
                action->shortcut().matches(keys) == QKeySequence::ExactMatch) {
                return true;
            }
        }
    }
    return false;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (IsMenuShortcut(QKeySequence(key->keyCombination()))) {
            // Left unaccepted, the key goes to the menu's shortcut instead.
            event->ignore();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

int TForm1::Top() const {
    return y();
}
void TForm1::SetTop(int value) {
    move(x(), value);
}
int TForm1::Left() const {
    return x();
}
void TForm1::SetLeft(int value) {
    move(value, y());
}
std::string TForm1::ServerText() const {
    return LabeledEdit1->text().toStdString();
}
void TForm1::SetServerText(const std::string& value) {
    LabeledEdit1->setText(QString::fromStdString(value));
}
std::string TForm1::UserIdText() const {
    return LabeledEdit2->text().toStdString();
}
void TForm1::SetUserIdText(const std::string& value) {
    LabeledEdit2->setText(QString::fromStdString(value));
}
std::string TForm1::PasswordText() const {
    return LabeledEdit3->text().toStdString();
}
void TForm1::SetPasswordText(const std::string& value) {
    LabeledEdit3->setText(QString::fromStdString(value));
}
bool TForm1::RememberPassword() const {
    return CheckBox1->isChecked();
}
void TForm1::SetRememberPassword(bool value) {
    CheckBox1->setChecked(value);
}
bool TForm1::AutoRunChecked() const {
    return AutorunatWindowsstartup1->isChecked();
}
void TForm1::SetAutoRunChecked(bool value) {
    AutorunatWindowsstartup1->setChecked(value);
}
void TForm1::TellAutoStartProblem(const std::string& text) {
    Application.MessageBox(text, Application.Title, MB_ICONWARNING | MB_OK);
}
