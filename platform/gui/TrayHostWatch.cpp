#include "platform/gui/TrayHostWatch.h"

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr xcb_atom_t NoAtom = XCB_ATOM_NONE;
constexpr xcb_window_t NoWindow = XCB_WINDOW_NONE;

struct TFreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using TReply = std::unique_ptr<T, TFreeReply>;

// A host window destroyed between the look-up and the request to hear of it
// would never be heard of; the look-up is repeated this many times at most.
constexpr int MaxWatchAttempts = 3;

xcb_connection_t* X11Connection() {
    const auto* x11 = qGuiApp == nullptr ? nullptr : qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 == nullptr ? nullptr : x11->connection();
}

xcb_atom_t TraySelection(xcb_connection_t* connection, int screenNumber) {
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber);
    TReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.c_str()), nullptr));
    return reply == nullptr ? NoAtom : reply->atom;
}

xcb_window_t SelectionOwner(xcb_connection_t* connection, xcb_atom_t selection) {
    TReply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr));
    return reply == nullptr ? NoWindow : reply->owner;
}

// Adds StructureNotify to the events this connection hears from the window,
// keeping what it already asked for there (Qt may listen to the same window).
void HearStructureOf(xcb_connection_t* connection, xcb_window_t window) {
    // A window gone in the meantime is no error for Qt to report: the errors
    // are taken here, for this request and the next.
    xcb_generic_error_t* error = nullptr;
    TReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), &error));
    std::free(error);
    if (attributes == nullptr) {
        return;  // already gone
    }
    const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    std::free(xcb_request_check(connection,
                                xcb_change_window_attributes_checked(connection, window, XCB_CW_EVENT_MASK, &mask)));
}

// The host window of the selection, heard from: none when there is no host or
// it kept going away while being looked up. The selection's owner falls back
// to none when its window is destroyed, so an owner still in place after the
// request to hear from it will be heard of when it goes.
xcb_window_t WatchOwner(xcb_connection_t* connection, xcb_atom_t selection) {
    for (int attempt = 0; attempt < MaxWatchAttempts; ++attempt) {
        const xcb_window_t owner = SelectionOwner(connection, selection);
        if (owner == XCB_WINDOW_NONE) {
            return XCB_WINDOW_NONE;
        }
        HearStructureOf(connection, owner);
        if (SelectionOwner(connection, selection) == owner) {
            return owner;
        }
    }
    return XCB_WINDOW_NONE;
}

}  // namespace

TTrayHostWatch::TTrayHostWatch(QObject* parent) : QObject(parent) {}

TTrayHostWatch::~TTrayHostWatch() {
    Stop();
}

bool TTrayHostWatch::Start() {
    Stop();
    xcb_connection_t* connection = X11Connection();
    if (connection == nullptr) {
        return false;
    }
    int screenNumber = 0;
    for (xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection)); screen.rem > 0;
         xcb_screen_next(&screen), ++screenNumber) {
        const xcb_atom_t selection = TraySelection(connection, screenNumber);
        const xcb_window_t host = selection == NoAtom ? NoWindow : WatchOwner(connection, selection);
        if (host != XCB_WINDOW_NONE) {
            Hosts.push_back(host);
        }
    }
    if (!Hosts.empty()) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        Filtering = true;
    }
    return !Hosts.empty();
}

void TTrayHostWatch::Stop() {
    // The StructureNotify asked for stays: Qt may be listening to the same
    // window, and events nobody filters for cost nothing here.
    Hosts.clear();
    if (Filtering && QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
    Filtering = false;
}

bool TTrayHostWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/) {
    if (eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & ~0x80) != XCB_DESTROY_NOTIFY) {
        return false;
    }
    const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
    if (std::find(Hosts.begin(), Hosts.end(), destroyed->window) != Hosts.end()) {
        emit HostGone();
    }
    return false;  // Qt keeps its own view of the notification area from the same event
}
