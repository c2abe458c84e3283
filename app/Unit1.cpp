#include "app/Unit1.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QToolTip>
#include <QWindow>
#include <algorithm>

#include "accounts/AccountStore.h"
#include "app/AccountsWindow.h"
#include "app/AuthenticationDialog.h"
#include "app/CopyKeeper.h"
#include "app/DesignFont.h"
#include "app/EmptyMailbox.h"
#include "app/HistoryWindow.h"
#include "app/InfoUnit.h"
#include "app/MessageListWindow.h"
#include "report/RunReport.h"
#include "app/RunScheduler.h"
#include "app/SystemSchedulerClock.h"
#include "net/IdPOP3.h"
#include "platform/core/SysUtils.h"
#include "platform/gui/Application.h"
#include "platform/gui/CoolTrayIcon.h"
#include "platform/gui/QtTranslation.h"
#include "platform/gui/WindowFrame.h"
#include "platform/gui/WindowPlacement.h"
#include "settings/AutoStart.h"
#include "settings/KeptCopiesSetting.h"
#include "settings/StoredSettings.h"

TForm1* Form1 = nullptr;

bool EmptyMailboxRunning() {
    return Form1 != nullptr && Form1->Emptying->Running();
}

namespace {

constexpr int ClientWidth = 266;
constexpr int ClientHeight = 251;
constexpr int EditLeft = 89;
constexpr int EditWidth = 140;
constexpr int EditHeight = 21;
constexpr int EditLabelGap = 3;
constexpr int EditLabelHeight = 13;
const char* const ExampleServer = "pop.example.com";
// Far beyond any screen, and far from where Qt's geometry arithmetic overflows.
constexpr int PositionBound = 1 << 24;
// How long the first show waits for the window manager's frame: 10 s at most. On a busy machine a window manager
// can take more than two seconds to frame a new window, and a window moved before its frame is known ends up with
// its client area, not its frame, at the stored point. Until the frame is there the window has no title bar to be
// dragged by, so the late move cannot undo the user's.
constexpr int FrameWatchIntervalMs = 50;
constexpr int FrameWatchTicks = 200;

}  // namespace

TForm1::TForm1(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      POP(std::make_unique<TIdPOP3>()),
      Emptying(std::make_unique<TEmptyMailbox>(
          TEmptyMailbox::TView{[this](const std::string& status) {
                                   setWindowTitle(QString::fromStdString(status));
                                   CoolTrayIcon1->SetHint(status);
                               },
                               [this](const std::string& closing) { return TellUnseen(closing); }})) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Purlox"));
    setWindowIcon(ProgramIcon());
    setFont(DesignFont("MS Sans Serif", 11));
    CreateControls();
    CreateMenu();
    CreateTrayIcon();
    CreateTrayMenu();
    CreateScheduler(std::make_unique<TSystemSchedulerClock>());
    NameForAccessibility();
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

    BitBtn1 = new QPushButton(QTr("Empty Mailbox !"), client);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(125, 214, 132, 30);
    BitBtn1->setAutoDefault(true);

    BitBtn2 = new QPushButton(QTr("Cancel"), client);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(12, 215, 64, 30);
    BitBtn2->setAutoDefault(true);

    GroupBox1 = new QGroupBox(QTr("Your email POP3 mail server info:"), client);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(11, 30, 245, 171);

    LabeledEdit1 = CreateLabeledEdit("LabeledEdit1", TrNoop("POP3 Server:"), 40);
    LabeledEdit1->setText(QString::fromLatin1(ExampleServer));
    LabeledEdit2 = CreateLabeledEdit("LabeledEdit2", TrNoop("Username ID:"), 70);
    LabeledEdit2->setText(QStringLiteral("you"));
    LabeledEdit3 = CreateLabeledEdit("LabeledEdit3", TrNoop("Password"), 100);
    LabeledEdit3->setEchoMode(QLineEdit::Password);

    CheckBox1 = new QCheckBox(QTr("Remember the password"), GroupBox1);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setGeometry(89, 125, 146, 17);
}

QLineEdit* TForm1::CreateLabeledEdit(const char* name, const char* label, int top) {
    auto* edit = new QLineEdit(GroupBox1);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(EditLeft, top, EditWidth, EditHeight);
    // Menu shortcuts must win over the edit's own keys (Ctrl+X is Exit, not Cut).
    edit->installEventFilter(this);

    auto* caption = new QLabel(QTr(label), GroupBox1);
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

    // The mnemonics (Alt+F, Alt+H) are the menus' only change from their
    // designed texts; Qt draws no ampersand.
    File1 = bar->addMenu(QTr("&File"));
    File1->setObjectName(QStringLiteral("File1"));
    AutorunatWindowsstartup1 = File1->addAction(QTr("Auto-run at startup"));
    AutorunatWindowsstartup1->setObjectName(QStringLiteral("AutorunatWindowsstartup1"));
    AutorunatWindowsstartup1->setCheckable(true);
    AutorunatWindowsstartup1->setChecked(true);
    N1 = File1->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    ZXit1 = File1->addAction(QTr("Exit"));
    ZXit1->setObjectName(QStringLiteral("ZXit1"));
    // Ctrl+X stays the one shown; Ctrl+Q is what other programs quit with.
    ZXit1->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::CTRL | Qt::Key_Q)});

    // The list window has a menu of its own, so that File and Help keep
    // exactly their items.
    Mailbox1 = bar->addMenu(QTr("&Mailbox"));
    Mailbox1->setObjectName(QStringLiteral("Mailbox1"));
    ListMessages1 = Mailbox1->addAction(QTr("List Messages..."));
    ListMessages1->setObjectName(QStringLiteral("ListMessages1"));
    Authentication1 = Mailbox1->addAction(QTr("Authentication..."));
    Authentication1->setObjectName(QStringLiteral("Authentication1"));
    KeepCopies1 = Mailbox1->addAction(QTr("Keep a copy in..."));
    KeepCopies1->setObjectName(QStringLiteral("KeepCopies1"));
    KeepCopies1->setCheckable(true);
    Accounts1 = Mailbox1->addAction(QTr("&Accounts..."));
    Accounts1->setObjectName(QStringLiteral("Accounts1"));
    History1 = Mailbox1->addAction(QTr("&History..."));
    History1->setObjectName(QStringLiteral("History1"));

    Help1 = bar->addMenu(QTr("&Help"));
    Help1->setObjectName(QStringLiteral("Help1"));
    About1 = Help1->addAction(QTr("About..."));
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

// A scheduled run shows where it is as the Empty Mailbox run does, unless
// that run has the title; what it did comes as a desktop notice.
void TForm1::CreateScheduler(std::unique_ptr<TSchedulerClock> clock) {
    // The scheduler uses its clock until it is gone.
    Scheduler.reset();
    SchedulerClock = std::move(clock);
    TRunScheduler::TView view;
    view.ShowStatus = [this](const std::string& status) {
        if (!Emptying->Running()) {
            setWindowTitle(QString::fromStdString(status));
            CoolTrayIcon1->SetHint(status);
        }
    };
    view.Notify = [this](const std::string& text) { CoolTrayIcon1->ShowNotice(Application.Title, text); };
    Scheduler = std::make_unique<TRunScheduler>(*SchedulerClock, std::move(view));
}

void TForm1::CreateTrayMenu() {
    TrayMenu = new QMenu(this);
    TrayMenu->setObjectName(QStringLiteral("TrayMenu"));
    ShowPurlox1 = TrayMenu->addAction(QTr("Show Purlox"));
    ShowPurlox1->setObjectName(QStringLiteral("ShowPurlox1"));
    EmptyMailbox1 = TrayMenu->addAction(QTr("Empty Mailbox !"));
    EmptyMailbox1->setObjectName(QStringLiteral("EmptyMailbox1"));
    TrayMenu->addSeparator();
    Quit1 = TrayMenu->addAction(QTr("Quit"));
    Quit1->setObjectName(QStringLiteral("Quit1"));
    CoolTrayIcon1->SetPopupMenu(TrayMenu);
}

// What a screen reader says for each control: the labels' words without their
// colons, the picture-less buttons their captions.
void TForm1::NameForAccessibility() {
    setAccessibleName(QStringLiteral("Purlox"));
    BitBtn1->setAccessibleName(QTr("Empty Mailbox"));
    BitBtn1->setAccessibleDescription(QTr("Deletes every message on the server, after a confirmation"));
    BitBtn2->setAccessibleName(QTr("Cancel"));
    BitBtn2->setAccessibleDescription(QTr("Stops a run that is deleting"));
    GroupBox1->setAccessibleName(QTr("Your email POP3 mail server info"));
    LabeledEdit1->setAccessibleName(QTr("POP3 Server"));
    LabeledEdit2->setAccessibleName(QTr("Username ID"));
    LabeledEdit3->setAccessibleName(QTr("Password"));
    CheckBox1->setAccessibleName(QTr("Remember the password"));
    menuBar()->setAccessibleName(QTr("Menu"));
    TrayMenu->setAccessibleName(QTr("Purlox notification area menu"));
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
    connect(ListMessages1, &QAction::triggered, this, Application.HandlerSlot(this, &TForm1::ListMessages1Click));
    connect(CheckBox1, &QCheckBox::clicked, this, Application.HandlerSlot(this, &TForm1::CheckBox1Click));
    connect(Authentication1, &QAction::triggered, this, Application.HandlerSlot(this, &TForm1::Authentication1Click));
    connect(Accounts1, &QAction::triggered, this, Application.HandlerSlot(this, &TForm1::Accounts1Click));
    connect(History1, &QAction::triggered, this, Application.HandlerSlot(this, &TForm1::History1Click));
    // As for the start-up entry: the handler sets the mark from the setting.
    connect(KeepCopies1, &QAction::triggered, this, [this](bool checked) {
        KeepCopies1->setChecked(!checked);
        const auto handler = Application.HandlerSlot(this, &TForm1::KeepCopies1Click);
        handler();
    });
    // Triggering a checkable action already turns its mark over; the handler
    // does that itself, so the action's own toggle is undone first.
    connect(AutorunatWindowsstartup1, &QAction::triggered, this, [this](bool checked) {
        AutorunatWindowsstartup1->setChecked(!checked);
        const auto handler = Application.HandlerSlot(this, &TForm1::AutorunatWindowsstartup1Click);
        handler();
    });
    connect(CoolTrayIcon1, &TCoolTrayIcon::Click, this, Application.HandlerSlot(this, &TForm1::CoolTrayIcon1Click));
    connect(ShowPurlox1, &QAction::triggered, this, Application.HandlerSlot(this, &TForm1::CoolTrayIcon1Click));
    connect(EmptyMailbox1, &QAction::triggered, this, Application.HandlerSlot(this, &TForm1::BitBtn1Click));
    connect(Quit1, &QAction::triggered, this, Application.HandlerSlot(this, &TForm1::ZXit1Click));
    // F10 opens the menu bar, as in other desktop programs; a menu shortcut
    // like the others, so the edits do not take it first.
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    f10->setObjectName(QStringLiteral("F10"));
    connect(f10, &QShortcut::activated, this, Application.HandlerSlot(this, &TForm1::F10Press));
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
    ShowKeptCopiesFolder();
}

void TForm1::FormClose() {
    SaveSettings(*this);
}

void TForm1::BitBtn1Click() {
    Emptying->Run(*POP, ServerText(), UserIdText(), PasswordText());
}

bool TForm1::TellUnseen(const std::string& closing) {
    if (isVisible() && !Application.Terminated()) {
        return false;
    }
    CoolTrayIcon1->ShowNotice(Application.Title, closing);
    return true;
}

void TForm1::F10Press() {
    menuBar()->setActiveAction(File1->menuAction());
}

// Stops whichever run is going: the Empty Mailbox run, or a scheduled one.
void TForm1::BitBtn2Click() {
    Emptying->Cancel();
    Scheduler->Cancel();
}

void TForm1::ZXit1Click() {
    close();
}

void TForm1::About1Click() {
    InfoForm->ShowModal();
}

void TForm1::Authentication1Click() {
    EditLoginMethod(this);
}

void TForm1::KeepCopies1Click() {
    if (!TKeptCopiesSetting::Read().empty()) {
        TKeptCopiesSetting::Store(std::string());
        KeepCopies1->setChecked(false);
        KeepCopies1->setToolTip(QString());
        return;
    }
    const QString folder = QFileDialog::getExistingDirectory(this, QTr("Keep a copy in"));
    if (folder.isEmpty()) {
        return;
    }
    if (const std::string problem = TCopyKeeper::ProblemWith(folder.toStdString()); !problem.empty()) {
        Application.MessageBox(problem, Application.Title, MB_ICONWARNING | MB_OK);
        return;
    }
    TKeptCopiesSetting::Store(folder.toStdString());
    ShowKeptCopiesFolder();
}

void TForm1::ShowKeptCopiesFolder() {
    const std::string folder = TKeptCopiesSetting::Read();
    KeepCopies1->setChecked(!folder.empty());
    // Where the copies go, so that the tick is not a mystery.
    KeepCopies1->setToolTip(QString::fromStdString(folder));
}

// Opens the list window for the account in the fields and reads its
// overview; while one is being read in the open window, the window is only
// brought forward. (Closing the window cancels its load: reopened, it reads
// anew.)
void TForm1::ListMessages1Click() {
    if (Trim(ServerText()).empty()) {
        Application.MessageBox(RunReport::ServerNeededText, Application.Title, MB_ICONWARNING | MB_OK);
        return;
    }
    if (MessageList == nullptr) {
        MessageList = new TMessageListWindow(this);
    }
    if (!MessageList->Loading() || MessageList->isHidden()) {
        MessageList->Load(ServerText(), UserIdText(), PasswordText());
    }
    Application.BringToFront(MessageList);
}

void TForm1::Accounts1Click() {
    if (AccountsWindow == nullptr) {
        AccountsWindow = new TAccountsWindow(*Scheduler, this);
        connect(AccountsWindow, &TAccountsWindow::AccountsChanged, this,
                [this](const std::string& name, const std::optional<std::string>& password) {
                    Application.RunHandler([&] { ShowFirstAccount(name, password); });
                });
    } else {
        AccountsWindow->Refresh();
    }
    Application.BringToFront(AccountsWindow);
}

void TForm1::History1Click() {
    if (HistoryWindow == nullptr) {
        HistoryWindow = new THistoryWindow(this);
    }
    HistoryWindow->Refresh();
    Application.BringToFront(HistoryWindow);
}

// The fields are the first account: when it changed in the Accounts window,
// they show it, so that closing the window does not store the old values
// over it. A password typed for it is remembered as the window remembers its
// own.
void TForm1::ShowFirstAccount(const std::string& name, const std::optional<std::string>& password) {
    const std::vector<TAccount> accounts = TAccountStore::Load();
    if (accounts.empty()) {
        return;
    }
    const TAccount& first = accounts.front();
    SetServerText(first.Server);
    SetUserIdText(first.User);
    if (password && TAccount::SameName(first.Name, name)) {
        SetPasswordText(*password);
        SetRememberPassword(true);
    }
}

void TForm1::AutorunatWindowsstartup1Click() {
    ::AutorunatWindowsstartup1Click(*this);
}

void TForm1::CoolTrayIcon1Click() {
    CoolTrayIcon1->ShowMainForm();
}

void TForm1::showEvent(QShowEvent* event) {
    if (!Placed && !event->spontaneous()) {
        Placed = true;
        PlaceWhenFirstShown();
    }
    QMainWindow::showEvent(event);
}

// Centred only now, when there is no stored position: the window's final
// size is known. A stored position is kept within reach. Either way the
// window manager puts the client area at the point asked for and its frame
// around it; once the frame is there, the window is moved so that the frame
// stands at that point, which is the point stored at close.
void TForm1::PlaceWhenFirstShown() {
    if (CentreWhenShown) {
        CentreWhenShown = false;
        CentreOnScreen();
    } else {
        KeepReachable();
    }
    const QPoint wanted = frameGeometry().topLeft();
    auto* watch = new QTimer(this);
    watch->setInterval(FrameWatchIntervalMs);
    connect(watch, &QTimer::timeout, this, [this, watch, wanted, ticks = 0]() mutable {
        // Without a window manager there is no frame, and nothing to wait for.
        const bool frameKnown = windowHandle() != nullptr && !windowHandle()->frameMargins().isNull();
        if (!frameKnown && ++ticks < FrameWatchTicks) {
            return;
        }
        watch->stop();
        watch->deleteLater();
        TWindowFrame::MoveTo(*this, wanted);
    });
    watch->start();
}

// A stored position may lie off every screen there is now (a monitor
// removed, another scale): the window comes back onto the nearest one.
void TForm1::KeepReachable() {
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        screens.append(screen->availableGeometry());
    }
    const QRect frame(frameGeometry().topLeft(), frameGeometry().size());
    const QPoint reachable = TWindowPlacement::Reachable(frame, screens);
    if (reachable != frame.topLeft()) {
        move(reachable);
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    Application.RunHandler([this] { FormClose(); });
    event->accept();
    // A run in progress is cancelled: it sends no further deletion, ends with
    // "Quit" (waiting for its reply within its bound), and the program ends
    // after it.
    Emptying->CancelAndEndProgram();
}

bool TForm1::IsMenuShortcut(const QKeySequence& keys) const {
    if (keys.matches(QKeySequence(Qt::Key_F10)) == QKeySequence::ExactMatch) {
        return true;
    }
    for (const QMenu* menu : {File1, Help1}) {
        for (const QAction* action : menu->actions()) {
            if (!action->isEnabled()) {
                continue;
            }
            for (const QKeySequence& shortcut : action->shortcuts()) {
                if (shortcut.matches(keys) == QKeySequence::ExactMatch) {
                    return true;
                }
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

// The position stored is the frame's, the one move() restores: the same
// point both ways, so the window stays where it was from start to start.
int TForm1::Top() const {
    return TWindowFrame::Position(*this).y();
}
void TForm1::SetTop(int value) {
    move(frameGeometry().x(), std::clamp(value, -PositionBound, PositionBound));
}
int TForm1::Left() const {
    return TWindowFrame::Position(*this).x();
}
void TForm1::SetLeft(int value) {
    move(std::clamp(value, -PositionBound, PositionBound), frameGeometry().y());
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
void TForm1::TellPasswordPlace(const std::string& text) {
    // A tip rather than a box or a line of its own: the save tells it as the
    // window closes, and the window's layout stays as it is.
    CheckBox1->setToolTip(QString::fromStdString(text));
    CheckBox1->setAccessibleDescription(QString::fromStdString(text));
}

void TForm1::CheckBox1Click() {
    if (CheckBox1->isChecked() && !CheckBox1->toolTip().isEmpty()) {
        QToolTip::showText(CheckBox1->mapToGlobal(QPoint(0, CheckBox1->height())), CheckBox1->toolTip(), CheckBox1);
    }
}
