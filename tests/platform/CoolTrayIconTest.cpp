// The notification-area icon where there is no notification area (offscreen):
// minimising must then leave the window on the taskbar, the tip is cut to its
// limit, and only a single left click counts as a click.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QWidget>

#include "platform/gui/CoolTrayIcon.h"
#include "tests/fixtures/QtTestApp.h"

namespace {

// MainForm is declared first, so it exists when Tray is built with it as parent, and its
// destruction deletes Tray.
class CoolTrayIconTest : public ::testing::Test {
protected:
    QWidget MainForm;
    TCoolTrayIcon* Tray = new TCoolTrayIcon(&MainForm);  // owned by MainForm
};

// With no notification area, minimise-to-tray must not hide the window, or nothing would be left
// to bring it back.
TEST_F(CoolTrayIconTest, WithoutANotificationAreaMinimisingLeavesTheWindowMinimisedAndShown) {
    ASSERT_FALSE(TCoolTrayIcon::NotificationAreaAvailable());
    Tray->SetMinimizeToTray(true);
    MainForm.show();
    MainForm.showMinimized();
    // Give the (queued) hiding every chance to happen.
    WaitFor([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(MainForm.isVisible());
    EXPECT_TRUE(MainForm.isMinimized());

    Tray->ShowMainForm();
    EXPECT_TRUE(MainForm.isVisible());
    EXPECT_FALSE(MainForm.isMinimized());
}

// Setting a state on a window never shown leaves it hidden. WindowActive is masked off because
// activation depends on the window system.
TEST_F(CoolTrayIconTest, ShowMainFormShowsAHiddenWindowInItsNormalState) {
    MainForm.setWindowState(Qt::WindowMinimized);
    ASSERT_FALSE(MainForm.isVisible());
    Tray->ShowMainForm();
    EXPECT_TRUE(MainForm.isVisible());
    EXPECT_EQ(MainForm.windowState() & ~Qt::WindowActive, Qt::WindowNoState);
}

struct THintCase {
    const char* Name;
    std::string Hint;
    std::string Passed;
};

class CoolTrayIconHintTest : public CoolTrayIconTest, public ::testing::WithParamInterface<THintCase> {};

// The limit is counted in UTF-16 units, not bytes.
TEST_P(CoolTrayIconHintTest, PassesAtMost127Characters) {
    Tray->SetHint(GetParam().Hint);
    EXPECT_EQ(Tray->Hint(), GetParam().Passed);
}

const std::string GClef = "\xF0\x9D\x84\x9E";  // U+1D11E, two UTF-16 units

// In NoHalfCharacterAtTheCut, 126 letters plus the two-unit clef make 128 units. Cutting at 127
// would split the clef, so the whole character goes along with the "e", leaving 126.
INSTANTIATE_TEST_SUITE_P(
    Hints, CoolTrayIconHintTest,
    ::testing::Values(THintCase{"Short", "Purlox", "Purlox"},
                      THintCase{"Exactly127", std::string(127, 'a'), std::string(127, 'a')},
                      THintCase{"Longer", std::string(200, 'b'), std::string(127, 'b')},
                      THintCase{"NonAsciiCountsCharactersNotBytes", std::string(63, 'c') + "\xC3\xA9\xC3\xA9",
                                std::string(63, 'c') + "\xC3\xA9\xC3\xA9"},
                      THintCase{"NoHalfCharacterAtTheCut", std::string(126, 'd') + GClef + "e", std::string(126, 'd')}),
    [](const ::testing::TestParamInfo<THintCase>& info) { return std::string(info.param.Name); });

struct TActivationCase {
    const char* Name;
    QSystemTrayIcon::ActivationReason Reason;
    int Clicks;
};

class CoolTrayIconClickTest : public CoolTrayIconTest, public ::testing::WithParamInterface<TActivationCase> {};

// The icon's activated signal is emitted by hand, so each reason is tested without a real click.
TEST_P(CoolTrayIconClickTest, OnlyTheSingleLeftClickIsAClick) {
    QSignalSpy clicks(Tray, &TCoolTrayIcon::Click);
    auto* icon = Tray->findChild<QSystemTrayIcon*>();
    ASSERT_NE(icon, nullptr);
    emit icon->activated(GetParam().Reason);
    EXPECT_EQ(clicks.count(), GetParam().Clicks);
}

// Only Trigger, the single left click, gives one Click; double, middle and context activations
// give none.
INSTANTIATE_TEST_SUITE_P(Reasons, CoolTrayIconClickTest,
                         ::testing::Values(TActivationCase{"Left", QSystemTrayIcon::Trigger, 1},
                                           TActivationCase{"DoubleClick", QSystemTrayIcon::DoubleClick, 0},
                                           TActivationCase{"Middle", QSystemTrayIcon::MiddleClick, 0},
                                           TActivationCase{"Right", QSystemTrayIcon::Context, 0}),
                         [](const ::testing::TestParamInfo<TActivationCase>& info) {
                             return std::string(info.param.Name);
                         });

}  // namespace
