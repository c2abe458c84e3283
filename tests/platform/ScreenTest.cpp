// The screen cursor: the hourglass is Qt's application override cursor, kept
// balanced so that going back to crDefault leaves no override behind.
#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>

#include "platform/gui/Screen.h"
#include "tests/fixtures/QtTestApp.h"

namespace {

// Null means no override cursor is active, which the tests read as "no override left behind".
const QCursor* Override() {
    return QGuiApplication::overrideCursor();
}

class ScreenTest : public ::testing::Test {
protected:
    // The override cursor belongs to the whole application, so this reset stops a failed test from
    // leaking an override into the next one.
    void TearDown() override { Screen.SetCursor(crDefault); }
};

// Saving and restoring the cursor with Cursor() must remove the override completely, not just
// switch it to an arrow shape.
TEST_F(ScreenTest, HourglassIsTheWaitCursorOverEveryWindowUntilSetBack) {
    ASSERT_EQ(Override(), nullptr);
    const TCursor saved = Screen.Cursor();
    EXPECT_EQ(saved, crDefault);

    Screen.SetCursor(crHourGlass);
    EXPECT_EQ(Screen.Cursor(), crHourGlass);
    ASSERT_NE(Override(), nullptr);
    EXPECT_EQ(Override()->shape(), Qt::WaitCursor);

    Screen.SetCursor(saved);
    EXPECT_EQ(Screen.Cursor(), crDefault);
    EXPECT_EQ(Override(), nullptr);
}

// Repeating the same cursor must not stack a second override; otherwise one crDefault would leave
// one behind.
TEST_F(ScreenTest, SettingTheSameCursorTwiceNeedsOnlyOneRestore) {
    Screen.SetCursor(crHourGlass);
    Screen.SetCursor(crHourGlass);
    Screen.SetCursor(crDefault);
    EXPECT_EQ(Override(), nullptr);
}

// A direct change from one cursor to another must still need only one restore afterwards.
TEST_F(ScreenTest, ChangingFromOneCursorToAnotherReplacesTheOverride) {
    Screen.SetCursor(crHourGlass);
    Screen.SetCursor(crHandPoint);
    EXPECT_EQ(Screen.Cursor(), crHandPoint);
    ASSERT_NE(Override(), nullptr);
    EXPECT_EQ(Override()->shape(), Qt::PointingHandCursor);
    Screen.SetCursor(crDefault);
    EXPECT_EQ(Override(), nullptr);
}

}  // namespace
