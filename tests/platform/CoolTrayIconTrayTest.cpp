// The notification-area icon with a real notification area (runs under Xvfb
// with a tray host): minimising hides the main window, a real left click on
// the icon reports one Click (a double click too), and the window comes back.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QSignalSpy>
#include <QStyleHints>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>

#include "platform/gui/CoolTrayIcon.h"
#include "tests/fixtures/QtTestApp.h"

namespace {

class CoolTrayIconTrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(
            WaitFor([] { return TCoolTrayIcon::NotificationAreaAvailable(); }, std::chrono::milliseconds(10000)));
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

    // Where the icon sits once the tray host has stopped moving it: the host
    // lays its icons out again when one comes or goes (the previous test's
    // icon, for instance). An empty rectangle when it was never docked.
    QRect SteadyIconPlace() {
        auto* icon = Tray->findChild<QSystemTrayIcon*>();
        if (icon == nullptr) {
            return {};
        }
        QRect last;
        int steady = 0;
        const bool docked = WaitFor([&] {
            const QRect now = icon->geometry();
            steady = (!now.isEmpty() && now == last) ? steady + 1 : 0;
            last = now;
            QTest::qWait(50);
            return steady >= 4;
        });
        return docked ? last : QRect();
    }

    // Drives the real X pointer with xdotool.
    static void Pointer(const QStringList& arguments) {
        ASSERT_EQ(QProcess::execute("xdotool", arguments), 0) << "xdotool failed";
    }
    static QStringList MoveTo(QPoint where) {
        return {"mousemove", QString::number(where.x()), QString::number(where.y())};
    }

    // Clicks on the icon with the real X pointer; button 1 is the left one.
    void ClickIcon(int button, int repeat = 1) {
        const QRect place = SteadyIconPlace();
        ASSERT_FALSE(place.isEmpty()) << "the icon was never docked";
        Pointer(MoveTo(place.center()) +
                QStringList{"click", "--repeat", QString::number(repeat), "--delay", "60", QString::number(button)});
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
    WaitFor([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(MainForm.isVisible());
}

TEST_F(CoolTrayIconTrayTest, ALeftClickOnTheIconBringsTheHiddenWindowBack) {
    QObject::connect(Tray, &TCoolTrayIcon::Click, Tray, &TCoolTrayIcon::ShowMainForm);
    Minimise();
    ClickIcon(1);
    EXPECT_TRUE(WaitFor([this] { return MainForm.isVisible(); }));
    EXPECT_FALSE(MainForm.isMinimized());
}

struct TRealClickCase {
    const char* Name;
    int Button;
    int Repeat;
    int Clicks;
};

class CoolTrayIconRealClickTest : public CoolTrayIconTrayTest, public ::testing::WithParamInterface<TRealClickCase> {};

TEST_P(CoolTrayIconRealClickTest, ReportsOneClickForTheLeftButtonOnly) {
    QSignalSpy clicks(Tray, &TCoolTrayIcon::Click);
    ClickIcon(GetParam().Button, GetParam().Repeat);
    // Let every event of the click arrive before counting.
    WaitFor([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(clicks.count(), GetParam().Clicks);
}

INSTANTIATE_TEST_SUITE_P(Buttons, CoolTrayIconRealClickTest,
                         ::testing::Values(TRealClickCase{"Left", 1, 1, 1}, TRealClickCase{"LeftDouble", 1, 2, 1},
                                           TRealClickCase{"Middle", 2, 1, 0}, TRealClickCase{"Right", 3, 1, 0}),
                         [](const ::testing::TestParamInfo<TRealClickCase>& info) {
                             return std::string(info.param.Name);
                         });

// The click is the release of the left button over the icon: pressing alone
// does nothing yet, and a press that is dragged off the icon is no click.
TEST_F(CoolTrayIconTrayTest, TheClickComesWithTheReleaseOverTheIcon) {
    const QRect place = SteadyIconPlace();
    ASSERT_FALSE(place.isEmpty()) << "the icon was never docked";
    QSignalSpy clicks(Tray, &TCoolTrayIcon::Click);

    Pointer(MoveTo(place.center()) + QStringList{"mousedown", "1"});
    WaitFor([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(clicks.count(), 0) << "the press alone was taken for a click";
    Pointer({"mouseup", "1"});
    EXPECT_TRUE(WaitFor([&] { return clicks.count() == 1; }, std::chrono::milliseconds(2000)));

    // Past the double-click time, so that the next press is a press of its own.
    WaitFor([] { return false; },
            std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 300));
    Pointer(MoveTo(place.center()) + QStringList{"mousedown", "1"});
    WaitFor([] { return false; }, std::chrono::milliseconds(300));
    Pointer(MoveTo(place.topLeft() - QPoint(40, 40)) + QStringList{"mouseup", "1"});
    WaitFor([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(clicks.count(), 1) << "a press released away from the icon was taken for a click";
}

}  // namespace
