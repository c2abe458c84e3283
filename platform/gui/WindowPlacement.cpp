#include "platform/gui/WindowPlacement.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

// Squared distance from a point to a rectangle (0 inside it); 64-bit, since
// a stored position can be any 32-bit number.
int64_t DistanceSquared(const QPoint& point, const QRect& area) {
    const int64_t dx = std::max<int64_t>({int64_t{area.left()} - point.x(), 0, int64_t{point.x()} - area.right()});
    const int64_t dy = std::max<int64_t>({int64_t{area.top()} - point.y(), 0, int64_t{point.y()} - area.bottom()});
    return dx * dx + dy * dy;
}

const QRect& NearestScreen(const QRect& frame, const QList<QRect>& screens) {
    const QRect* nearest = &screens.front();
    int64_t best = std::numeric_limits<int64_t>::max();
    for (const QRect& screen : screens) {
        const int64_t distance = DistanceSquared(frame.topLeft(), screen);
        if (distance < best) {
            best = distance;
            nearest = &screen;
        }
    }
    return *nearest;
}

// The nearest start of a span of `length` inside [low, low + room), or low
// when it does not fit.
int Clamp(int start, int length, int low, int room) {
    return std::max(low, std::min(start, low + room - length));
}

}  // namespace

bool TWindowPlacement::TitleBarReachable(const QRect& frame, const QList<QRect>& screens) {
    const QRect titleBar(frame.left(), frame.top(), frame.width(), TitleBarHeight);
    const int neededWidth = std::min(UsableTitleBarWidth, frame.width());
    return std::any_of(screens.begin(), screens.end(), [&](const QRect& screen) {
        const QRect onScreen = titleBar.intersected(screen);
        return onScreen.width() >= neededWidth && onScreen.height() >= TitleBarHeight;
    });
}

QPoint TWindowPlacement::Reachable(const QRect& frame, const QList<QRect>& screens) {
    if (screens.isEmpty() || TitleBarReachable(frame, screens)) {
        return frame.topLeft();
    }
    const QRect& screen = NearestScreen(frame, screens);
    return {Clamp(frame.left(), frame.width(), screen.left(), screen.width()),
            Clamp(frame.top(), frame.height(), screen.top(), screen.height())};
}
