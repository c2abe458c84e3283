// The notification-area icon where there is no notification area (offscreen):
// minimising must then leave the window on the taskbar, the tip is cut to its
// limit, and only a single left click counts as a click.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QWidget>

#include "platform/gui/CoolTrayIcon.h"
#include "tests/platform/QtTestApp.h"

namespace {

class CoolTrayIconTest : public ::testing::Test {
protected:
    QWidget MainForm;
    TCoolTrayIcon* Tray = new TCoolTrayIcon(&MainForm);  // owned by MainForm
};

TEST_F(CoolTrayIconTest, WithoutANotificationAreaMinimisingLeavesTheWindowMinimisedAndShown) {
    ASSERT_FALSE(TCoolTrayIcon::NotificationAreaAvailable());
    Tray->SetMinimizeToTray(true);
    MainForm.show();
    MainForm.showMinimized();
    // Give the (queued) hiding every chance to happen.
    WaitFor([] { return false; }, 200);
    EXPECT_TRUE(MainForm.isVisible());
    EXPECT_TRUE(MainForm.isMinimized());

    Tray->ShowMainForm();
    EXPECT_TRUE(MainForm.isVisible());
    EXPECT_FALSE(MainForm.isMinimized());
}

TEST_F(CoolTrayIconTest, ShowMainFormShowsAHiddenWindowInItsNormalState) {
    MainForm.setWindowState(Qt::WindowMinimized);
    ASSERT_FALSE(MainForm.isVisible());
    Tray->ShowMainForm();
    EXPECT_TRUE(MainForm.isVisible());
    EXPECT_EQ(MainForm.windowState() & ~Qt::WindowActive, Qt::WindowNoState);
}

struct HintCase {
    const char* Name;
    std::string Hint;
    std::string Passed;
};

class CoolTrayIconHintTest : public CoolTrayIconTest, public ::testing::WithParamInterface<HintCase> {};

TEST_P(CoolTrayIconHintTest, PassesAtMost127Characters) {
    Tray->SetHint(GetParam().Hint);
    EXPECT_EQ(Tray->Hint(), GetParam().Passed);
}

const std::string GClef = "\xF0\x9D\x84\x9E";  // U+1D11E, two UTF-16 units

INSTANTIATE_TEST_SUITE_P(
    Hints, CoolTrayIconHintTest,
    ::testing::Values(HintCase{"Short", "Purlox", "Purlox"},
                      HintCase{"Exactly127", std::string(127, 'a'), std::string(127, 'a')},
                      HintCase{"Longer", std::string(200, 'b'), std::string(127, 'b')},
                      HintCase{"NonAsciiCountsCharactersNotBytes", std::string(63, 'c') + "\xC3\xA9\xC3\xA9",
                               std::string(63, 'c') + "\xC3\xA9\xC3\xA9"},
                      HintCase{"NoHalfCharacterAtTheCut", std::string(126, 'd') + GClef + "e", std::string(126, 'd')}),
    [](const ::testing::TestParamInfo<HintCase>& info) { return std::string(info.param.Name); });

struct ActivationCase {
    const char* Name;
    QSystemTrayIcon::ActivationReason Reason;
    int Clicks;
};

class CoolTrayIconClickTest : public CoolTrayIconTest, public ::testing::WithParamInterface<ActivationCase> {};

TEST_P(CoolTrayIconClickTest, OnlyTheSingleLeftClickIsAClick) {
    QSignalSpy clicks(Tray, &TCoolTrayIcon::Click);
    auto* icon = Tray->findChild<QSystemTrayIcon*>();
    ASSERT_NE(icon, nullptr);
    emit icon->activated(GetParam().Reason);
    EXPECT_EQ(clicks.count(), GetParam().Clicks);
}

INSTANTIATE_TEST_SUITE_P(Reasons, CoolTrayIconClickTest,
                         ::testing::Values(ActivationCase{"Left", QSystemTrayIcon::Trigger, 1},
                                           ActivationCase{"DoubleClick", QSystemTrayIcon::DoubleClick, 0},
                                           ActivationCase{"Middle", QSystemTrayIcon::MiddleClick, 0},
                                           ActivationCase{"Right", QSystemTrayIcon::Context, 0}),
                         [](const ::testing::TestParamInfo<ActivationCase>& info) {
                             return std::string(info.param.Name);
                         });

}  // namespace
