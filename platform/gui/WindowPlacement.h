#pragma once

#include <QList>
#include <QPoint>
#include <QRect>

// Where a top-level window may stand so that the user can still grab it. A
// stored position can point off every screen (a monitor removed, another
// scale factor); such a window would open where nobody can reach it.
class TWindowPlacement {
public:
    // The height of a title bar, as far as a window can tell before its frame
    // exists.
    static constexpr int TitleBarHeight = 24;
    // The part of the title bar, in pixels across, that must lie on one screen
    // for the window to be dragged (the whole bar when the window is narrower).
    static constexpr int UsableTitleBarWidth = 64;

    // True when the title bar of `frame` (its top TitleBarHeight pixels) has a
    // usable part on one of `screens` (their available areas).
    static bool TitleBarReachable(const QRect& frame, const QList<QRect>& screens);

    // The top-left corner for `frame`: its own when its title bar is
    // reachable, otherwise the nearest one that puts the frame on the screen
    // nearest to it (its top-left corner on it when the frame is larger).
    // Without screens the frame stays where it is.
    static QPoint Reachable(const QRect& frame, const QList<QRect>& screens);
};
