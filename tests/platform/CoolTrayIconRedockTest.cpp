// The notification-area icon when the notification area itself comes and
// goes (its host restarted, as when the taskbar is re-created): the icon must
// go back into the new one. Runs under Xvfb without the usual tray host; the
// test starts and stops its own.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEvent>
#include <QPixmap>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QWidget>
#include <QCoreApplication>
#include <memory>

#include "platform/gui/CoolTrayIcon.h"
#include "tests/fixtures/QtTestApp.h"

namespace {

// A tray host of the test's own, stopped with the object.
class TTrayHost {
public:
    TTrayHost() {
        Process.start("trayer", {"--edge", "bottom", "--align", "right", "--widthtype", "request", "--height", "32",
                                 "--SetDockType", "true"});
    }
    ~TTrayHost() {
        Process.kill();
        Process.waitForFinished(3000);
    }
    bool Started() { return Process.waitForStarted(3000); }

private:
    QProcess Process;
};

// Counts the timer events delivered to an object and its children: each is a
// wake-up of the program.
class TTimerEventCount : public QObject {
public:
    explicit TTimerEventCount(QObject* watched) : Watched(watched) { QCoreApplication::instance()->installEventFilter(this); }
    ~TTimerEventCount() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() == QEvent::Timer && IsWatchedOrBelow(receiver)) {
            ++Count;
        }
        return false;
    }
    int Count = 0;

private:
    bool IsWatchedOrBelow(QObject* object) const {
        for (; object != nullptr; object = object->parent()) {
            if (object == Watched) {
                return true;
            }
        }
        return false;
    }
    QObject* Watched;
};

// Lets the event loop run for the given time.
void RunEventsFor(std::chrono::milliseconds span) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < span.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

class CoolTrayIconRedockTest : public ::testing::Test {
protected:
    void SetUp() override {
        QPixmap image(32, 32);
        image.fill(Qt::darkGreen);
        Tray->SetIcon(QIcon(image));
        Tray->SetHint("Purlox");
        Tray->SetIconVisible(true);
        Icon = Tray->findChild<QSystemTrayIcon*>();
        ASSERT_NE(Icon, nullptr);
    }

    bool Docked() const { return !Icon->geometry().isEmpty(); }

    QWidget MainForm;
    TCoolTrayIcon* Tray = new TCoolTrayIcon(&MainForm);  // owned by MainForm
    QSystemTrayIcon* Icon = nullptr;
};

TEST_F(CoolTrayIconRedockTest, TheIconGoesIntoEachNewNotificationArea) {
    ASSERT_FALSE(TCoolTrayIcon::NotificationAreaAvailable()) << "a tray host was already running";
    EXPECT_FALSE(Docked());

    auto host = std::make_unique<TTrayHost>();
    ASSERT_TRUE(host->Started());
    EXPECT_TRUE(WaitFor([this] { return Docked(); }, std::chrono::milliseconds(5000)))
        << "a notification area that came later got no icon";

    host.reset();
    EXPECT_TRUE(WaitFor([] { return !TCoolTrayIcon::NotificationAreaAvailable(); }, std::chrono::milliseconds(5000)));
    EXPECT_TRUE(WaitFor([this] { return !Docked(); }, std::chrono::milliseconds(5000)));

    host = std::make_unique<TTrayHost>();
    ASSERT_TRUE(host->Started());
    EXPECT_TRUE(WaitFor([] { return TCoolTrayIcon::NotificationAreaAvailable(); }, std::chrono::milliseconds(5000)));
    EXPECT_TRUE(WaitFor([this] { return Docked(); }, std::chrono::milliseconds(5000)))
        << "the restarted notification area got no icon";
    EXPECT_TRUE(Tray->IconVisible());
}

TEST_F(CoolTrayIconRedockTest, AWindowHiddenInANotificationAreaThatGoesAwayComesBackMinimised) {
    auto host = std::make_unique<TTrayHost>();
    ASSERT_TRUE(host->Started());
    ASSERT_TRUE(WaitFor([] { return TCoolTrayIcon::NotificationAreaAvailable(); }, std::chrono::milliseconds(5000)));
    Tray->SetMinimizeToTray(true);
    MainForm.show();
    MainForm.showMinimized();
    ASSERT_TRUE(WaitFor([this] { return !MainForm.isVisible(); }, std::chrono::milliseconds(5000)))
        << "the window was not hidden";

    host.reset();
    EXPECT_TRUE(WaitFor([this] { return MainForm.isVisible(); }, std::chrono::milliseconds(5000)))
        << "the window is lost";
    EXPECT_TRUE(MainForm.isMinimized());
}

// The icon learns of its notification area's end from the X server; looking
// for it over and over would wake the idle program several times a second.
TEST_F(CoolTrayIconRedockTest, AWindowHiddenInANotificationAreaWaitsWithoutWakingUp) {
    auto host = std::make_unique<TTrayHost>();
    ASSERT_TRUE(host->Started());
    ASSERT_TRUE(WaitFor([] { return TCoolTrayIcon::NotificationAreaAvailable(); }, std::chrono::milliseconds(5000)));
    Tray->SetMinimizeToTray(true);
    MainForm.show();
    MainForm.showMinimized();
    ASSERT_TRUE(WaitFor([this] { return !MainForm.isVisible(); }, std::chrono::milliseconds(5000)))
        << "the window was not hidden";

    TTimerEventCount wakeUps(Tray);
    RunEventsFor(std::chrono::milliseconds(4 * TCoolTrayIcon::TrayWatchIntervalMs));
    EXPECT_EQ(wakeUps.Count, 0) << "the icon kept waking up while the window was hidden";

    host.reset();
    EXPECT_TRUE(WaitFor([this] { return MainForm.isVisible(); }, std::chrono::milliseconds(5000)))
        << "the window is lost";
}

}  // namespace
