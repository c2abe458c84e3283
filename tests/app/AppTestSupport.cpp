/*
 * Sets up the test program's windows the way start-up does, each test on settings of its own, and
 * lets a test act at the moment a fake POP3 server has seen a given line. UseFreshSettingsFolder
 * moves every XDG folder into a new temporary folder. TProgramWindows builds the main window and
 * waits until it is active. WhenReceived polls the server from the event loop.
 */
#include "tests/app/AppTestSupport.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <stdexcept>
#include <vector>

#include "app/InfoUnit.h"
#include "app/Unit1.h"
#include "platform/gui/Application.h"
#include "tests/fixtures/FakePop3Server.h"
#include "tests/fixtures/TempDir.h"

void UseFreshSettingsFolder() {
    // Kept until the process ends: the environment points into them until then.
    static std::vector<std::unique_ptr<TTempDir>> folders;
    const auto& home = folders.emplace_back(std::make_unique<TTempDir>("purlox-app-test"));
    setenv("XDG_CONFIG_HOME", home->File("config").c_str(), 1);
    setenv("XDG_DATA_HOME", home->File("data").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", home->File("xdg").c_str(), 1);
    // The history of runs and the accounts' run locks.
    setenv("XDG_STATE_HOME", home->File("state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home->File("runtime").c_str(), 1);
}

void StartProgramTestApplication() {
    StartTestApplication();
    Application.Title = "Purlox";
    QApplication::setQuitOnLastWindowClosed(false);
}

TProgramWindows::TProgramWindows(bool keepSettings) {
    StartProgramTestApplication();
    if (!keepSettings) {
        UseFreshSettingsFolder();
    }
    Form = std::make_unique<TForm1>();
    Form1 = Form.get();
    About = Form->InfoForm.get();
    Form->show();
    Form->activateWindow();
    if (!QTest::qWaitForWindowActive(Form.get())) {
        throw std::runtime_error("the main window did not become active");
    }
}

// The globals are set to null before the window is destroyed, so they never point at a freed
// window. Clearing the terminated flag lets the next windows in the same process start afresh.
TProgramWindows::~TProgramWindows() {
    Form1 = nullptr;
    About = nullptr;
    Form.reset();
    Application.ClearTerminated();
}

void WhenReceived(TFakePop3Server& server, const std::string& line, std::function<void()> action, QObject* owner) {
    auto* poll = new QTimer(owner);
    poll->setInterval(0);
    // A zero interval fires on every pass of the event loop. The server is captured by reference,
    // so it must outlive the poll.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &server, line, action = std::move(action)] {
        const std::vector<std::string> lines = server.ReceivedLines();
        if (std::find(lines.begin(), lines.end(), line) == lines.end()) {
            return;
        }
        // Stopping before the action keeps a nested event loop, which the action may start, from
        // running the action a second time.
        poll->stop();
        poll->deleteLater();
        action();
    });
    poll->start();
}
