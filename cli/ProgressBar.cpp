/*
 * Builds the one-line progress text from counts and elapsed time, with no state and no output of
 * its own. Line puts together the counts, the rate and the time left. It then puts the bar in
 * front only when the columns leave at least MinBar for it, and cuts the line to fit. Duration
 * formats the seconds left.
 */
#include "cli/ProgressBar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/core/Amounts.h"
#include "platform/core/Translation.h"

namespace {

std::string Rate(double perSecond) {
    // One decimal below 10 per second and none above, so a slow rate such as 2.5/s is still shown
    // as 2.5.
    return DecimalNumber(perSecond, perSecond < 10 ? 1 : 0) + "/s";
}

std::string Bar(int64_t done, int64_t total, int width) {
    // Done 1234 of total 10000 at width 20 gives 1234*20/10000 = 2 filled. A total of 0 shows the
    // bar full.
    const int64_t filled = total > 0 ? std::clamp<int64_t>(done * width / total, 0, width) : width;
    return "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(width - filled), '.') +
           "]";
}

std::string TimeLeft(const std::string& duration) {
    // TRANSLATORS: the time the deletions still need, as 1:05 or 1:02:03 (or --:-- before it is known).
    return TrFormat("{0} left", duration);
}

}  // namespace

std::string TProgressBar::Duration(std::chrono::seconds time) {
    // A negative time is shown as 0:00.
    const int64_t total = std::max<int64_t>(time.count(), 0);
    const int64_t hours = total / 3600;
    const int64_t minutes = total / 60 % 60;
    const int64_t seconds = total % 60;
    char text[48];
    if (hours > 0) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(hours),
                      static_cast<long long>(minutes), static_cast<long long>(seconds));
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(minutes),
                      static_cast<long long>(seconds));
    }
    return text;
}

std::string TProgressBar::Line(int64_t done, int64_t total, std::chrono::milliseconds elapsed, int columns) {
    std::string text = std::to_string(done) + "/" + std::to_string(total);
    if (elapsed >= MinElapsed && done > 0) {
        // 1234 done in 2410 ms gives about 512.03 per second.
        const double perSecond = static_cast<double>(done) * 1000.0 / static_cast<double>(elapsed.count());
        const int64_t left = std::max<int64_t>(total - done, 0);
        // Rounded up, so that "0:00 left" means done.
        const auto secondsLeft = static_cast<int64_t>(std::ceil(static_cast<double>(left) / perSecond));
        text += "  " + Rate(perSecond) + "  " + TimeLeft(Duration(std::chrono::seconds(secondsLeft)));
    } else {
        text += "  --/s  " + TimeLeft("--:--");
    }
    const int room = columns - 1;
    // The 4 covers both brackets and the two blanks that join the bar to the text.
    const int barWidth = room - static_cast<int>(text.size()) - 4;  // brackets and two blanks
    if (barWidth >= MinBar) {
        text = Bar(done, total, barWidth) + "  " + text;
    }
    // When room is below zero the line is cut to empty.
    if (static_cast<int>(text.size()) > room) {
        text.resize(static_cast<size_t>(std::max(room, 0)));
    }
    return text;
}
