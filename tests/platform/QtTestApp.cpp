/*
 * Gives the GUI tests their shared runtime: a googletest global environment builds one
 * QApplication before the first test and destroys it after the last, TModalDriver polls on a timer
 * for a visible active modal widget and runs the test's action inside that modal's own event loop,
 * and WaitFor spins the event loop until a condition holds or its time runs out.
 */
#include "tests/platform/QtTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <memory>

namespace {

class TQtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override { App = std::make_unique<QApplication>(Argc, Argv); }
    void TearDown() override { App.reset(); }

private:
    // QApplication keeps references to argc and argv, so they are members living as long as App
    // rather than locals of SetUp; Name is a writable array because Argv holds char*.
    int Argc = 1;
    char Name[16] = "purlox-test";
    char* Argv[2] = {Name, nullptr};
    std::unique_ptr<QApplication> App;
};

// Registered at static initialisation, before RUN_ALL_TESTS runs; googletest takes ownership of
// the environment.
[[maybe_unused]] ::testing::Environment* const QtEnvironment =
    ::testing::AddGlobalTestEnvironment(new TQtApplicationEnvironment);

constexpr int PollIntervalMs = 10;
// 500 ticks of 10 ms: about five seconds of polling without a modal.
constexpr int PollTicks = 500;

}  // namespace

TModalDriver::TModalDriver(std::function<void(QWidget*)> act)
    : Act(std::move(act)), Timer(new QTimer), TicksLeft(PollTicks) {
    // The timeout also fires inside a modal's exec loop, which is how Poll reaches the modal while
    // the test is blocked on it.
    QObject::connect(Timer, &QTimer::timeout, [this] { Poll(); });
    Timer->start(PollIntervalMs);
}

TModalDriver::~TModalDriver() {
    delete Timer;
}

void TModalDriver::Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) {
        // Ticks are spent only while no visible modal exists; at zero the timer stops and Acted
        // stays false.
        if (--TicksLeft <= 0) {
            Timer->stop();
        }
        return;
    }
    // Stopped before acting so the events the action processes cannot run Poll again and act
    // twice.
    Timer->stop();
    DidAct = true;
    Act(modal);
    if (modal->isVisible()) {
        ADD_FAILURE() << "the modal window was left open";
        // done(0) ends a dialog's exec loop as rejected; other widgets are just closed.
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->done(0);
        } else {
            modal->close();
        }
    }
}

bool WaitFor(const std::function<bool()>& condition, int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    while (!condition() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(10);
    }
    // Checked once more so a condition that came true during the last wait still counts.
    return condition();
}
