#include "tests/app/AppTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "app/InfoUnit.h"
#include "app/Unit1.h"
#include "platform/gui/Application.h"

namespace {

std::vector<std::string>& TempFolders() {
    static std::vector<std::string> folders;
    return folders;
}

void RemoveTempFolders() {
    for (const auto& folder : TempFolders()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

std::string MakeTempFolder() {
    char pattern[] = "/tmp/purlox-app-test-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    if (TempFolders().empty()) {
        std::atexit(RemoveTempFolders);
    }
    TempFolders().push_back(pattern);
    return pattern;
}

}  // namespace

void UseFreshSettingsFolder() {
    const std::string home = MakeTempFolder();
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (home + "/xdg").c_str(), 1);
}

void StartTestApplication() {
    if (qApp != nullptr) {
        return;
    }
    static int argc = 1;
    static char name[] = "purlox-test";
    static char* argv[] = {name, nullptr};
    // Lives until the process ends: Qt's own globals outlive any test.
    new QApplication(argc, argv);
    // As the program's start-up does.
    Application.Title = "Purlox";
    QApplication::setQuitOnLastWindowClosed(false);
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    return QTest::qWaitFor(condition, static_cast<int>(bound.count()));
}

TProgramWindows::TProgramWindows(bool keepSettings) {
    StartTestApplication();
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

TProgramWindows::~TProgramWindows() {
    Form1 = nullptr;
    About = nullptr;
    Form.reset();
    Application.ClearTerminated();
}

TBoxAnswerer::TBoxAnswerer() {
    Poll.setInterval(0);
    connect(&Poll, &QTimer::timeout, this, [this] { AnswerOpenBox(); });
    Poll.start();
}

void TBoxAnswerer::AnswerOpenBox() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible() || box->property("answered").toBool() || Buttons.empty()) {
        return;
    }
    Seen.push_back({box->text().toStdString(), box->windowTitle().toStdString(), box->icon()});
    QAbstractButton* button = box->button(Buttons.front());
    Buttons.pop_front();
    box->setProperty("answered", true);
    if (button != nullptr) {
        button->click();
    }
}

void WhenModal(QWidget* window, std::function<void()> action) {
    auto* poll = new QTimer(window);
    poll->setInterval(0);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, window, action = std::move(action)] {
        if (QApplication::activeModalWidget() != window || !window->isVisible()) {
            return;
        }
        poll->stop();
        poll->deleteLater();
        action();
    });
    poll->start();
}
