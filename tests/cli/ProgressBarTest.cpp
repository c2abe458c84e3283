// The progress line's arithmetic and layout, without a terminal.

#include "cli/ProgressBar.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::chrono_literals;

// Under an hour a duration is m:ss, and from an hour it is h:mm:ss. For example, 754 s is 12 min
// 34 s and 3723 s is 1 h 2 min 3 s. A negative duration shows as 0:00.
TEST(ProgressBar, DurationsInMinutesAndHours) {
    EXPECT_EQ(TProgressBar::Duration(0s), "0:00");
    EXPECT_EQ(TProgressBar::Duration(5s), "0:05");
    EXPECT_EQ(TProgressBar::Duration(754s), "12:34");
    EXPECT_EQ(TProgressBar::Duration(3723s), "1:02:03");
    EXPECT_EQ(TProgressBar::Duration(-3s), "0:00");
}

// One line to draw: Done of Total after Elapsed, on a terminal Columns wide, with the exact text
// expected.
struct TLineCase {
    const char* Name;
    int64_t Done;
    int64_t Total;
    std::chrono::milliseconds Elapsed;
    int Columns;
    std::string Expected;
};

class ProgressBarLine : public ::testing::TestWithParam<TLineCase> {};

TEST_P(ProgressBarLine, ShowsCountRateAndTimeLeft) {
    const TLineCase& c = GetParam();
    const std::string line = TProgressBar::Line(c.Done, c.Total, c.Elapsed, c.Columns);
    EXPECT_EQ(line, c.Expected);
    // At any width the line takes at most Columns - 1 characters, so zero or fewer columns must
    // give an empty line.
    EXPECT_LE(static_cast<int>(line.size()), std::max(c.Columns - 1, 0)) << "never into the last column";
}

// Each case's Name becomes its test name. A total of zero draws a full bar with no rate or time
// left. At 40 columns the quarter-done text drops the bar but keeps its text whole.
INSTANTIATE_TEST_SUITE_P(Cases, ProgressBarLine,
                         ::testing::Values(
                             // 2500 of 10000 in 5 s: 500/s, 7500 left take 15 s; the bar is a quarter full.
                             TLineCase{"AQuarterDone", 2500, 10000, 5000ms, 61,
                                       "[#######.....................]  2500/10000  500/s  0:15 left"},
                             TLineCase{"RateAndTimeUnknownAtFirst", 0, 10000, 0ms, 61,
                                       "[...............................]  0/10000  --/s  --:-- left"},
                             TLineCase{"TooEarlyForARate", 3, 10, 150ms, 40, "[###..........]  3/10  --/s  --:-- left"},
                             // 7 in 2 s is 3.5/s; 3 left take 0.86 s, shown rounded up.
                             TLineCase{"SlowRateHasADecimal", 7, 10, 2000ms, 30, "7/10  3.5/s  0:01 left"},
                             TLineCase{"AllDone", 10, 10, 1000ms, 45, "[##################]  10/10  10/s  0:00 left"},
                             TLineCase{"NothingToDelete", 0, 0, 1000ms, 40, "[##############]  0/0  --/s  --:-- left"},
                             // Narrow terminals lose the bar, then the end of the text.
                             TLineCase{"NoRoomForTheBar", 2500, 10000, 5000ms, 40, "2500/10000  500/s  0:15 left"},
                             TLineCase{"CutAtTheLastColumnButOne", 2500, 10000, 5000ms, 12, "2500/10000 "}),
                         [](const ::testing::TestParamInfo<TLineCase>& info) { return std::string(info.param.Name); });

}  // namespace
