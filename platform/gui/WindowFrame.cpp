#include "platform/gui/WindowFrame.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <optional>

namespace {

// The client area's top-left corner in root coordinates, as the X server has it.
std::optional<QPoint> ClientOnX11(const QWidget& window) {
    const auto* x11 = qGuiApp == nullptr ? nullptr : qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr || !window.isVisible() || window.windowHandle() == nullptr) {
        return std::nullopt;
    }
    xcb_connection_t* connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_setup_t* setup = xcb_get_setup(connection);
    if (setup == nullptr) {
        return std::nullopt;
    }
    // Every screen of the connection has its root; the window's is the one whose
    // coordinates come back with same_screen set.
    for (xcb_screen_iterator_t screen = xcb_setup_roots_iterator(setup); screen.rem > 0; xcb_screen_next(&screen)) {
        xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, id, screen.data->root, 0, 0), nullptr);
        if (reply == nullptr) {
            continue;
        }
        const bool sameScreen = reply->same_screen != 0;
        const QPoint at(reply->dst_x, reply->dst_y);
        std::free(reply);
        if (sameScreen) {
            return at;
        }
    }
    return std::nullopt;
}

}  // namespace

QPoint TWindowFrame::Position(const QWidget& window) {
    if (const std::optional<QPoint> client = ClientOnX11(window)) {
        // X11 speaks in device pixels, Qt in its own (scaled) ones.
        const qreal ratio = window.windowHandle()->devicePixelRatio();
        const QPoint logical = ratio > 0 ? QPoint(qRound(client->x() / ratio), qRound(client->y() / ratio)) : *client;
        const QMargins margins = window.windowHandle()->frameMargins();
        return logical - QPoint(margins.left(), margins.top());
    }
    return window.frameGeometry().topLeft();
}

bool TWindowFrame::MoveTo(QWidget& window, const QPoint& frame) {
    const QPoint now = Position(window);
    if (now == frame || window.windowHandle() == nullptr) {
        return false;
    }
    const QMargins margins = window.windowHandle()->frameMargins();
    window.setGeometry(QRect(frame + QPoint(margins.left(), margins.top()), window.size()));
    return true;
}
