#pragma once

#include <QMainWindow>
#include <memory>
#include <optional>
#include <string>

#include "settings/TSettingsForm.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class TCoolTrayIcon;
class TEmptyMailbox;
class TIdPOP3;
class TInfoForm;
class TMessageListWindow;
class TAccountsWindow;
class THistoryWindow;
class TRunScheduler;
class TSchedulerClock;

// The main window: the three fields of the POP3 account, "Empty Mailbox !" and
// "Cancel", the File, Mailbox (the list window, the login method, the folder
// for copies, the Accounts and History windows) and Help menus, the
// notification-area icon, the POP3 client POP, the Empty Mailbox command
// (Emptying) and the scheduler of unattended runs. It only owns the controls
// and wires them to their handlers; the command itself lives in
// TEmptyMailbox, the settings in settings/.
//
// Every handler runs through Application.RunHandler, so an exception leaving
// one is shown by the default error display and never reaches the event loop.
// It owns the About box (InfoForm), created hidden with it.
// The constructor throws only what creating POP throws.
class TForm1 : public QMainWindow, public TSettingsForm {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    QPushButton* BitBtn1 = nullptr;  // "Empty Mailbox !"
    QPushButton* BitBtn2 = nullptr;  // "Cancel"
    QGroupBox* GroupBox1 = nullptr;
    QLineEdit* LabeledEdit1 = nullptr;  // POP3 server
    QLineEdit* LabeledEdit2 = nullptr;  // user id
    QLineEdit* LabeledEdit3 = nullptr;  // password
    QCheckBox* CheckBox1 = nullptr;     // remember the password
    QMenu* File1 = nullptr;
    QAction* AutorunatWindowsstartup1 = nullptr;
    QAction* N1 = nullptr;
    QAction* ZXit1 = nullptr;
    QMenu* Mailbox1 = nullptr;
    QAction* ListMessages1 = nullptr;  // opens the list window
    QAction* Authentication1 = nullptr;  // the login method and token command (settings/LoginMethod)
    // "Keep a copy in...": ticked while a folder for copies is set.
    QAction* KeepCopies1 = nullptr;
    QAction* Accounts1 = nullptr;  // the Accounts window
    QAction* History1 = nullptr;   // the History window
    QMenu* Help1 = nullptr;
    QAction* About1 = nullptr;
    TCoolTrayIcon* CoolTrayIcon1 = nullptr;
    QMenu* TrayMenu = nullptr;  // the icon's right-click menu
    QAction* ShowPurlox1 = nullptr;
    QAction* EmptyMailbox1 = nullptr;
    QAction* Quit1 = nullptr;
    std::unique_ptr<TIdPOP3> POP;
    // Shows its run in the title and the tray tip, so it goes before the
    // controls (members go before the children of the window's QWidget part).
    std::unique_ptr<TEmptyMailbox> Emptying;
    // The unattended runs of the accounts (started by the program's start-up,
    // RunScheduler->Start()); on the system's clock.
    std::unique_ptr<TSchedulerClock> SchedulerClock;
    std::unique_ptr<TRunScheduler> Scheduler;

    void FormCreate();
    void FormClose();
    void BitBtn1Click();
    void BitBtn2Click();
    void ZXit1Click();
    void About1Click();
    void ListMessages1Click();
    void Accounts1Click();
    void History1Click();
    void Authentication1Click();
    void AutorunatWindowsstartup1Click();
    void CheckBox1Click();  // ticked: says, in a tip beside it, where the password will be kept
    void CoolTrayIcon1Click();
    // Chooses the folder for copies, or forgets it when one is set.
    void KeepCopies1Click();
    // The tick of KeepCopies1 from the stored setting.
    void ShowKeptCopiesFolder();
    void F10Press();  // opens the File menu from the keyboard
    // Makes the scheduler of unattended runs on `clock` (the constructor on
    // the system's; a test on its own), replacing one that is not running.
    void CreateScheduler(std::unique_ptr<TSchedulerClock> clock);

    // Tells the closing message of a run as a desktop notice when nobody can
    // see the window (hidden in the notification area, or the program ends);
    // true when it did.
    bool TellUnseen(const std::string& closing);

    // The program's icon, shared by the window, the notification area and the
    // application.
    static QIcon ProgramIcon();

    int Top() const override;
    void SetTop(int value) override;
    int Left() const override;
    void SetLeft(int value) override;
    std::string ServerText() const override;
    void SetServerText(const std::string& value) override;
    std::string UserIdText() const override;
    void SetUserIdText(const std::string& value) override;
    std::string PasswordText() const override;
    void SetPasswordText(const std::string& value) override;
    bool RememberPassword() const override;
    void SetRememberPassword(bool value) override;
    bool AutoRunChecked() const override;
    void SetAutoRunChecked(bool value) override;
    void TellAutoStartProblem(const std::string& text) override;
    // Kept as the check box's tip (and its accessible description), shown
    // again whenever the box is ticked.
    void TellPasswordPlace(const std::string& text) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void CreateMenu();
    void CreateTrayIcon();
    void CreateTrayMenu();
    void NameForAccessibility();
    void PlaceWhenFirstShown();
    void KeepReachable();
    void SetTabOrder();
    void ConnectHandlers();
    QLineEdit* CreateLabeledEdit(const char* name, const char* label, int top);
    bool IsMenuShortcut(const QKeySequence& keys) const;
    void CentreOnScreen();
    void ShowFirstAccount(const std::string& name, const std::optional<std::string>& password);

    bool CentreWhenShown = false;
    bool Placed = false;  // the first show has placed the window

public:
    std::unique_ptr<TInfoForm> InfoForm;
    // Made when first asked for; a child window, so it goes with this one.
    TMessageListWindow* MessageList = nullptr;
    TAccountsWindow* AccountsWindow = nullptr;
    THistoryWindow* HistoryWindow = nullptr;
};

// The one main window, set by the program's start-up.
extern TForm1* Form1;

// True while the main window's Empty Mailbox run is in progress (from its
// confirmation until it has ended).
bool EmptyMailboxRunning();
