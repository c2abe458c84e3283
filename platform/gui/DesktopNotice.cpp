/*
 * Delivers a short notice through the session bus's notification service, falling back to the tray
 * icon's own balloon when the service is absent or does not answer. Show tries the service through
 * SendToService first, uses the fallback only if that failed and the icon is visible, and then
 * records the outcome. The record can be read back or emptied by tests under one mutex.
 */
#include "platform/gui/DesktopNotice.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSystemTrayIcon>
#include <QVariantMap>
#include <mutex>

namespace {

const char* const Service = "org.freedesktop.Notifications";
const char* const Path = "/org/freedesktop/Notifications";

// Guards the record, which Show appends to and Shown and Clear read or empty.
std::mutex SeamLock;
std::vector<TShownNotice>& Notices() {
    static std::vector<TShownNotice> notices;
    return notices;
}

}  // namespace

void TDesktopNotice::Show(const std::string& title, const std::string& text, QSystemTrayIcon* fallback) {
    bool byService = false;
    try {
        byService = SendToService(title, text);
        if (!byService && fallback != nullptr && fallback->isVisible()) {
            fallback->showMessage(QString::fromStdString(title), QString::fromStdString(text),
                                  QSystemTrayIcon::Information);
        }
    } catch (...) {
        // A notice is a courtesy: a failure to show it must not end a handler.
    }
    // Runs after the try block, so every call is recorded even when nothing could be shown;
    // ByService then stays false.
    std::lock_guard<std::mutex> guard(SeamLock);
    Notices().push_back({title, text, byService});
}

// The call waits for the service's answer, so that a notice given just before
// the program ends is not lost with the program's connection.
bool TDesktopNotice::SendToService(const std::string& title, const std::string& text) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // No bus, no bus interface or no registered service gives false, which sends Show to the icon.
    if (!bus.isConnected() || bus.interface() == nullptr ||
        !bus.interface()->isServiceRegistered(QString::fromLatin1(Service)).value()) {
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(Service), QString::fromLatin1(Path),
                                                       QString::fromLatin1(Service), QStringLiteral("Notify"));
    // Notify's arguments in order: application name, replaces-id 0 for a new notice, icon name,
    // summary, body, no actions, no hints, expiry -1 for the server's default.
    call << QStringLiteral("Purlox") << 0u << QStringLiteral("purlox") << QString::fromStdString(title)
         << QString::fromStdString(text) << QStringList() << QVariantMap() << -1;
    // An error reply or a timeout after ServiceTimeoutMs leaves a type other than ReplyMessage, so
    // the result is false.
    const QDBusMessage reply = bus.call(call, QDBus::Block, ServiceTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

std::vector<TShownNotice> TDesktopNotice::Shown() {
    std::lock_guard<std::mutex> guard(SeamLock);
    // Hands back a copy taken while the lock is held.
    return Notices();
}

void TDesktopNotice::Clear() {
    std::lock_guard<std::mutex> guard(SeamLock);
    Notices().clear();
}
