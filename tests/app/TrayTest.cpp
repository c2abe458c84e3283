// The notification-area icon on a real X display (Xvfb) with a notification
// area host (trayer), clicked with the real pointer through xdotool.
#include <gtest/gtest.h>

#include <QProcess>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWindow>
#include <cstdlib>

#include "app/Unit1.h"
#include "platform/gui/CoolTrayIcon.h"
#include "tests/app/AppTestSupport.h"

namespace {

bool RunsWithoutNotificationArea() {
    return std::getenv("PURLOX_NO_TRAY") != nullptr;
}

// Clicks the left button `clicks` times at the centre of the icon, as the
// user does.
void ClickIcon(QSystemTrayIcon* icon, int clicks) {
    const QPoint at = icon->geometry().center();
    ASSERT_FALSE(icon->geometry().isEmpty()) << "the icon is not in the notification area";
    const int status = QProcess::execute(QStringLiteral("xdotool"),
                                         {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                          QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(clicks),
                                          QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
    ASSERT_EQ(status, 0) << "xdotool failed";
}

class TrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (RunsWithoutNotificationArea()) {
            GTEST_SKIP() << "runs only with a notification area";
        }
        StartTestApplication();
        ASSERT_TRUE(WaitFor([] { return TCoolTrayIcon::NotificationAreaAvailable(); }))
            << "no notification area on this display";
        windows = std::make_unique<TProgramWindows>();
        form = windows->Form.get();
        icon = form->CoolTrayIcon1->findChild<QSystemTrayIcon*>();
        ASSERT_NE(icon, nullptr);
        ASSERT_TRUE(WaitFor([&] { return !icon->geometry().isEmpty(); })) << "the icon never got its place";
        // Without a window manager nobody answers the X requests of showing the
        // window; let their late notifications arrive before the test changes
        // the window's state, or they undo the minimising.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
        QTest::qWait(200);
    }
    void TearDown() override { windows.reset(); }

    std::unique_ptr<TProgramWindows> windows;
    TForm1* form = nullptr;
    QSystemTrayIcon* icon = nullptr;
};

TEST_F(TrayTest, IconCarriesTheProgramsTip) {
    EXPECT_TRUE(form->CoolTrayIcon1->IconVisible());
    EXPECT_EQ(form->CoolTrayIcon1->Hint(), "Purlox");
    EXPECT_FALSE(icon->icon().isNull());
}

TEST_F(TrayTest, MinimiseHidesTheWindowAndAClickOnTheIconBringsItBack) {
    const QPoint where = form->pos();
    form->showMinimized();
    ASSERT_TRUE(WaitFor([&] { return !form->isVisible(); })) << "the window stayed on the taskbar";
    // Unmapped: no taskbar entry is left for it.
    EXPECT_FALSE(form->windowHandle()->isVisible());
    EXPECT_TRUE(form->CoolTrayIcon1->IconVisible());

    QSignalSpy clicks(form->CoolTrayIcon1, &TCoolTrayIcon::Click);
    ClickIcon(icon, 1);
    ASSERT_TRUE(WaitFor([&] { return form->isVisible() && !form->isMinimized(); }));
    EXPECT_TRUE(form->windowHandle()->isVisible());
    EXPECT_EQ(form->pos(), where);
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(TrayTest, DoubleClickRestoresOnce) {
    form->showMinimized();
    ASSERT_TRUE(WaitFor([&] { return !form->isVisible(); }));
    QSignalSpy clicks(form->CoolTrayIcon1, &TCoolTrayIcon::Click);
    ClickIcon(icon, 2);
    ASSERT_TRUE(WaitFor([&] { return form->isVisible(); }));
    QTest::qWait(300);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_TRUE(form->isVisible());
}

TEST(TrayTestWithoutNotificationArea, MinimisedWindowStaysOnTheTaskbar) {
    if (!RunsWithoutNotificationArea()) {
        GTEST_SKIP() << "runs only without a notification area (PURLOX_NO_TRAY)";
    }
    TProgramWindows windows;
    ASSERT_FALSE(TCoolTrayIcon::NotificationAreaAvailable());
    windows.Form->showMinimized();
    QTest::qWait(300);
    EXPECT_TRUE(windows.Form->isVisible()) << "hidden with nothing to bring it back from";
    EXPECT_TRUE(windows.Form->isMinimized());
}

}  // namespace
