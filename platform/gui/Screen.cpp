#include "platform/gui/Screen.h"

#include <QCursor>
#include <QGuiApplication>

TScreen Screen;

namespace {

Qt::CursorShape ShapeOf(TCursor cursor) {
    switch (cursor) {
        case crHourGlass:
            return Qt::WaitCursor;
        case crAppStart:
            return Qt::BusyCursor;
        case crIBeam:
            return Qt::IBeamCursor;
        case crHandPoint:
            return Qt::PointingHandCursor;
        default:
            return Qt::ArrowCursor;
    }
}

}  // namespace

// At most one override cursor of ours is on Qt's stack at any time, so that
// setting crDefault always takes the program back to the windows' own cursors.
void TScreen::SetCursor(TCursor cursor) {
    if (cursor == Current) {
        return;
    }
    const bool haveGui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    if (haveGui) {
        if (Current != crDefault) {
            QGuiApplication::restoreOverrideCursor();
        }
        if (cursor != crDefault) {
            QGuiApplication::setOverrideCursor(QCursor(ShapeOf(cursor)));
        }
    }
    Current = cursor;
}
