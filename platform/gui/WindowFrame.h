#pragma once

#include <QPoint>

class QWidget;

// Where a shown top-level window's frame really is, and putting it there.
// Qt's own idea of it can be stale on X11: a window placed with move() before
// it was shown has its client area put at that point by the window manager,
// the frame above and left of it, while Qt goes on reporting the point asked
// for; storing frameGeometry() and restoring it with move() lets the window
// creep by the title bar's height at every start.
class TWindowFrame {
public:
    // The frame's top-left corner on the screen: on X11 asked of the X server
    // (the client area's place, less the frame's margins); elsewhere, or when
    // the window is not shown, Qt's frameGeometry(). Throws nothing.
    static QPoint Position(const QWidget& window);

    // Moves a shown window so that its frame's top-left corner is at `frame`
    // (through its client area, whose place the window manager keeps). True
    // when the frame was elsewhere and the window was moved.
    static bool MoveTo(QWidget& window, const QPoint& frame);
};
