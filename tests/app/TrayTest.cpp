// The notification-area icon on a real X display (Xvfb) with a notification
// area host (trayer), clicked with the real pointer through xdotool.
#include <gtest/gtest.h>

#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWindow>
#include <chrono>
#include <cstdlib>

#include "app/Unit1.h"
#include "platform/gui/CoolTrayIcon.h"
#include "tests/app/AppTestSupport.h"

namespace {

bool RunsWithoutNotificationArea() {
    return std::getenv("PURLOX_NO_TRAY") != nullptr;
}

// Clicks `button` (1 left, 3 right) `clicks` times at the centre of the
// icon, as the user does.
void ClickIcon(QSystemTrayIcon* icon, int clicks, int button = 1) {
    const QPoint at = icon->geometry().center();
    ASSERT_FALSE(icon->geometry().isEmpty()) << "the icon is not in the notification area";
    const int status = QProcess::execute(QStringLiteral("xdotool"),
                                         {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                          QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(clicks),
                                          QStringLiteral("--delay"), QStringLiteral("80"), QString::number(button)});
    ASSERT_EQ(status, 0) << "xdotool failed";
}

class TrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (RunsWithoutNotificationArea()) {
            GTEST_SKIP() << "runs only with a notification area";
        }
        StartProgramTestApplication();
        ASSERT_TRUE(WaitFor([] { return TCoolTrayIcon::NotificationAreaAvailable(); }))
            << "no notification area on this display";
        Windows = std::make_unique<TProgramWindows>();
        Form = Windows->Form.get();
        Icon = Form->CoolTrayIcon1->findChild<QSystemTrayIcon*>();
        ASSERT_NE(Icon, nullptr);
        ASSERT_TRUE(WaitFor([&] { return !Icon->geometry().isEmpty(); })) << "the icon never got its place";
        // Without a window manager nobody answers the X requests of showing the
        // window; let their late notifications arrive before the test changes
        // the window's state, or they undo the minimising.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form));
        QTest::qWait(200);
    }
    void TearDown() override { Windows.reset(); }

    std::unique_ptr<TProgramWindows> Windows;
    TForm1* Form = nullptr;
    QSystemTrayIcon* Icon = nullptr;
};

TEST_F(TrayTest, IconCarriesTheProgramsTip) {
    EXPECT_TRUE(Form->CoolTrayIcon1->IconVisible());
    EXPECT_EQ(Form->CoolTrayIcon1->Hint(), "Purlox");
    EXPECT_FALSE(Icon->icon().isNull());
}

TEST_F(TrayTest, MinimiseHidesTheWindowAndAClickOnTheIconBringsItBack) {
    const QPoint where = Form->pos();
    Form->showMinimized();
    ASSERT_TRUE(WaitFor([&] { return !Form->isVisible(); })) << "the window stayed on the taskbar";
    // Unmapped: no taskbar entry is left for it.
    EXPECT_FALSE(Form->windowHandle()->isVisible());
    EXPECT_TRUE(Form->CoolTrayIcon1->IconVisible());

    QSignalSpy clicks(Form->CoolTrayIcon1, &TCoolTrayIcon::Click);
    ClickIcon(Icon, 1);
    ASSERT_TRUE(WaitFor([&] { return Form->isVisible() && !Form->isMinimized(); }));
    EXPECT_TRUE(Form->windowHandle()->isVisible());
    EXPECT_EQ(Form->pos(), where);
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(TrayTest, DoubleClickRestoresOnce) {
    Form->showMinimized();
    ASSERT_TRUE(WaitFor([&] { return !Form->isVisible(); }));
    QSignalSpy clicks(Form->CoolTrayIcon1, &TCoolTrayIcon::Click);
    ClickIcon(Icon, 2);
    ASSERT_TRUE(WaitFor([&] { return Form->isVisible(); }));
    QTest::qWait(300);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_TRUE(Form->isVisible());
}

TEST_F(TrayTest, TheRightButtonOpensTheMenuAndItsShowPurloxBringsTheWindowBack) {
    Form->showMinimized();
    ASSERT_TRUE(WaitFor([&] { return !Form->isVisible(); }));
    QSignalSpy clicks(Form->CoolTrayIcon1, &TCoolTrayIcon::Click);
    // On a busy machine (the sanitizer build beside a compiler) a right click on the icon has been seen to open no
    // menu: the user would click again, and so does the test, three times at most.
    bool menuShown = false;
    for (int attempt = 0; attempt < 3 && !menuShown; ++attempt) {
        ClickIcon(Icon, 1, 3);
        menuShown = WaitFor([&] { return Form->TrayMenu->isVisible(); }, std::chrono::seconds(5));
    }
    ASSERT_TRUE(menuShown) << "no menu on the right button";
    EXPECT_FALSE(Form->isVisible()) << "the right button is no click on the icon";
    // The menu's first item, as the user picks it.
    const QRect item = Form->TrayMenu->actionGeometry(Form->ShowPurlox1);
    QTest::mouseClick(Form->TrayMenu, Qt::LeftButton, Qt::NoModifier, item.center());
    ASSERT_TRUE(WaitFor([&] { return Form->isVisible() && !Form->isMinimized(); }));
    EXPECT_FALSE(Form->TrayMenu->isVisible());
    EXPECT_EQ(clicks.count(), 0);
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
