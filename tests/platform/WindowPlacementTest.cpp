// Where a window with a stored position may stand: left alone while its title
// bar can be grabbed on some screen, otherwise moved onto the nearest screen.
#include "platform/gui/WindowPlacement.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

struct TPlacementCase {
    const char* Name;
    QRect Frame;
    QList<QRect> Screens;
    QPoint Expected;
};

const QRect Laptop(0, 0, 1280, 800);
const QRect RightMonitor(1280, 0, 1920, 1080);

class WindowPlacement : public ::testing::TestWithParam<TPlacementCase> {};

TEST_P(WindowPlacement, KeepsAReachableWindowAndBringsTheOthersBack) {
    const TPlacementCase& c = GetParam();
    EXPECT_EQ(TWindowPlacement::Reachable(c.Frame, c.Screens), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowPlacement,
    ::testing::Values(
        TPlacementCase{"WhollyOnTheScreen", QRect(300, 200, 274, 300), {Laptop}, QPoint(300, 200)},
        // Mostly off the screen, but enough of the title bar to drag it back.
        TPlacementCase{"TitleBarPartlyOnTheScreen", QRect(1200, 700, 274, 300), {Laptop}, QPoint(1200, 700)},
        TPlacementCase{"OnTheSecondMonitor", QRect(2000, 500, 274, 300), {Laptop, RightMonitor}, QPoint(2000, 500)},
        // The monitor it was on has gone: onto the nearest edge of the one left.
        TPlacementCase{"MonitorRemoved", QRect(2000, 500, 274, 300), {Laptop}, QPoint(1280 - 274, 500)},
        TPlacementCase{"TooLittleOfTheTitleBarOnTheScreen", QRect(1230, 100, 274, 300), {Laptop}, QPoint(1006, 100)},
        TPlacementCase{"TitleBarAboveTheScreen", QRect(300, -10, 274, 300), {Laptop}, QPoint(300, 0)},
        TPlacementCase{"TitleBarBelowTheScreen", QRect(300, 790, 274, 300), {Laptop}, QPoint(300, 500)},
        TPlacementCase{"FarUpAndLeft", QRect(-4000, -2500, 274, 300), {Laptop, RightMonitor}, QPoint(0, 0)},
        TPlacementCase{
            "FarDownAndRight", QRect(9000, 5000, 274, 300), {Laptop, RightMonitor}, QPoint(3200 - 274, 1080 - 300)},
        // Larger than the screen: its top-left corner, so the title bar shows.
        TPlacementCase{"LargerThanTheScreen", QRect(-500, -500, 1600, 900), {Laptop}, QPoint(0, 0)},
        // A panel at the top: the available area starts below it.
        TPlacementCase{"UnderAPanel", QRect(100, 5, 274, 300), {QRect(0, 30, 1280, 770)}, QPoint(100, 30)},
        TPlacementCase{
            "ExtremeStoredNumbers", QRect(INT_MAX / 2, INT_MIN / 2, 274, 300), {Laptop}, QPoint(1280 - 274, 0)},
        TPlacementCase{"NoScreenKnown", QRect(-4000, -2500, 274, 300), {}, QPoint(-4000, -2500)}),
    [](const ::testing::TestParamInfo<TPlacementCase>& info) { return std::string(info.param.Name); });

}  // namespace
