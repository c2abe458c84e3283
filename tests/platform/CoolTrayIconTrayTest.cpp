// The notification-area icon with a real notification area (runs under Xvfb
// with a tray host): minimising hides the main window, a real left click on
// the icon reports one Click (a double click too), and the window comes back.
#include <gtest/gtest.h>

#include <QPixmap>
#include <QProcess>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>

#include "platform/CoolTrayIcon.h"
#include "tests/platform/QtTestApp.h"

namespace {

class CoolTrayIconTrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(WaitFor([] { return TCoolTrayIcon::NotificationAreaAvailable(); }));
        QPixmap image(32, 32);
        image.fill(Qt::darkBlue);
        Tray->SetIcon(QIcon(image));
        Tray->SetHint("Purlox");
        Tray->SetMinimizeToTray(true);
        Tray->SetIconVisible(true);
        MainForm.setWindowTitle("Purlox tray test");
        MainForm.resize(266, 251);
        MainForm.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&MainForm));
    }

    // Clicks on the icon with the real X pointer; button 1 is the left one.
    void ClickIcon(int button, int repeat = 1) {
        auto* icon = Tray->findChild<QSystemTrayIcon*>();
        ASSERT_NE(icon, nullptr);
        // The tray host lays its icons out again when one comes or goes (the
        // previous test's icon, for instance): click only once ours stays put.
        QRect last;
        int steady = 0;
        ASSERT_TRUE(WaitFor([&] {
            const QRect now = icon->geometry();
            steady = (!now.isEmpty() && now == last) ? steady + 1 : 0;
            last = now;
            QTest::qWait(50);
            return steady >= 4;
        })) << "the icon was never docked";
        const QPoint centre = last.center();
        const int rc = QProcess::execute(
            "xdotool", {"mousemove", QString::number(centre.x()), QString::number(centre.y()), "click", "--repeat",
                        QString::number(repeat), "--delay", "60", QString::number(button)});
        ASSERT_EQ(rc, 0) << "xdotool failed";
    }

    void Minimise() {
        MainForm.showMinimized();
        ASSERT_TRUE(WaitFor([this] { return !MainForm.isVisible(); })) << "the window was not hidden";
    }

    QWidget MainForm;
    TCoolTrayIcon* Tray = new TCoolTrayIcon(&MainForm);  // owned by MainForm
};

TEST_F(CoolTrayIconTrayTest, MinimisingHidesTheWindowAndShowMainFormBringsItBack) {
    Minimise();
    EXPECT_TRUE(Tray->IconVisible());

    Tray->ShowMainForm();
    EXPECT_TRUE(MainForm.isVisible());
    EXPECT_FALSE(MainForm.isMinimized());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&MainForm));
    EXPECT_TRUE(Tray->IconVisible());
}

TEST_F(CoolTrayIconTrayTest, WithMinimizeToTrayOffTheWindowStaysShown) {
    Tray->SetMinimizeToTray(false);
    MainForm.showMinimized();
    WaitFor([] { return false; }, 200);
    EXPECT_TRUE(MainForm.isVisible());
}

TEST_F(CoolTrayIconTrayTest, ALeftClickOnTheIconBringsTheHiddenWindowBack) {
    QObject::connect(Tray, &TCoolTrayIcon::Click, Tray, &TCoolTrayIcon::ShowMainForm);
    Minimise();
    ClickIcon(1);
    EXPECT_TRUE(WaitFor([this] { return MainForm.isVisible(); }));
    EXPECT_FALSE(MainForm.isMinimized());
}

struct RealClickCase {
    const char* Name;
    int Button;
    int Repeat;
    int Clicks;
};

class CoolTrayIconRealClickTest : public CoolTrayIconTrayTest, public ::testing::WithParamInterface<RealClickCase> {};

TEST_P(CoolTrayIconRealClickTest, ReportsOneClickForTheLeftButtonOnly) {
    QSignalSpy clicks(Tray, &TCoolTrayIcon::Click);
    ClickIcon(GetParam().Button, GetParam().Repeat);
    // Let every event of the click arrive before counting.
    WaitFor([] { return false; }, 500);
    EXPECT_EQ(clicks.count(), GetParam().Clicks);
}

INSTANTIATE_TEST_SUITE_P(Buttons, CoolTrayIconRealClickTest,
                         ::testing::Values(RealClickCase{"Left", 1, 1, 1}, RealClickCase{"LeftDouble", 1, 2, 1},
                                           RealClickCase{"Middle", 2, 1, 0}, RealClickCase{"Right", 3, 1, 0}),
                         [](const ::testing::TestParamInfo<RealClickCase>& info) {
                             return std::string(info.param.Name);
                         });

}  // namespace
