#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <cstdint>
#include <vector>

// Tells, without polling, when the X11 window that hosts the notification area
// goes away: the owner of each screen's _NET_SYSTEM_TRAY_S<n> selection (the
// freedesktop System Tray protocol) is watched for its DestroyNotify on the
// connection Qt already has. Where there is no such source of events (not on
// X11, or no host window at the moment), Start() says so and the caller has to
// look by other means. Throws nothing.
class TTrayHostWatch : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit TTrayHostWatch(QObject* parent = nullptr);
    ~TTrayHostWatch() override;
    TTrayHostWatch(const TTrayHostWatch&) = delete;
    TTrayHostWatch& operator=(const TTrayHostWatch&) = delete;

    // Watches the current host windows (watching anew if already on); false
    // when there is none to watch or no X11 connection, and then nothing is watched.
    bool Start();
    void Stop();
    bool Watching() const { return !Hosts.empty(); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    // A watched host window was destroyed. Emitted while Qt is still handling
    // that event, so Qt's own view of the notification area may not have caught
    // up yet: connect with Qt::QueuedConnection before asking it.
    void HostGone();

private:
    std::vector<std::uint32_t> Hosts;  // the host windows watched (xcb_window_t)
    bool Filtering = false;
};
