#pragma once

#include <QMessageBox>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "settings/TSettingsForm.h"

class TForm1;
class TInfoForm;

// Starts the one QApplication of a test program (once), with the program's
// title.
void StartTestApplication();

// Points the settings and the start-up entry folders into a fresh temporary
// folder (removed when the process ends), so that no test sees another's
// settings or the user's own.
void UseFreshSettingsFolder();

// Processes events until the condition holds or the bound passes; returns the
// condition's last value.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds bound = std::chrono::milliseconds(10000));

// The program's windows as start-up makes them (Form1, which makes its hidden
// About box), with the global pointing at the main window; the main window is
// shown and active. Unless told to keep them, it starts from fresh settings.
// Destroying it clears the global and the "program ends" flag.
class TProgramWindows {
public:
    explicit TProgramWindows(bool keepSettings = false);
    ~TProgramWindows();
    TProgramWindows(const TProgramWindows&) = delete;
    TProgramWindows& operator=(const TProgramWindows&) = delete;

    std::unique_ptr<TForm1> Form;
    TInfoForm* About = nullptr;  // owned by Form
};

// What a real message box showed.
struct TSeenBox {
    std::string Text, Caption;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
};

// Answers the program's real (not seam-answered) message boxes as a user
// would: each box that opens is read and the next queued button is clicked on
// it. A box that opens with nothing queued is left open, which a test notices
// through its bounded wait.
class TBoxAnswerer : public QObject {
public:
    TBoxAnswerer();
    void Queue(QMessageBox::StandardButton button) { Buttons.push_back(button); }
    std::vector<TSeenBox> Seen;

private:
    void AnswerOpenBox();
    std::deque<QMessageBox::StandardButton> Buttons;
    QTimer Poll;
};

// Runs the action once the given window is the active modal window (polled in
// every pass of the event loop, so also inside a modal exec()).
void WhenModal(QWidget* window, std::function<void()> action);

// A plain settings form, to read back what the program stored.
class TStoredForm : public TSettingsForm {
public:
    int Top() const override { return top; }
    void SetTop(int value) override { top = value; }
    int Left() const override { return left; }
    void SetLeft(int value) override { left = value; }
    std::string ServerText() const override { return server; }
    void SetServerText(const std::string& value) override { server = value; }
    std::string UserIdText() const override { return user; }
    void SetUserIdText(const std::string& value) override { user = value; }
    std::string PasswordText() const override { return password; }
    void SetPasswordText(const std::string& value) override { password = value; }
    bool RememberPassword() const override { return remember; }
    void SetRememberPassword(bool value) override { remember = value; }
    bool AutoRunChecked() const override { return autoRun; }
    void SetAutoRunChecked(bool value) override { autoRun = value; }

    int top = -1, left = -1;
    std::string server = "<none>", user = "<none>", password = "<none>";
    bool remember = false, autoRun = false;
};
