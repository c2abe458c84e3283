#pragma once

#include <string>
#include <vector>

class QSystemTrayIcon;

// A short message for a user who cannot see the program's window (it is
// hidden in the notification area, or it is gone because the program ends).
// It goes to the desktop's notification service (org.freedesktop.Notifications
// on the session bus), which keeps showing it after the program has ended;
// without that service, the notification-area icon shows it as its own
// message. Every notice is recorded, so a test can read back what the user was
// told. Throws nothing.
struct TShownNotice {
    std::string Title, Text;
    bool ByService = false;  // false: shown by the icon (or nowhere: no service and no icon)
};

class TDesktopNotice {
public:
    // How long the program waits for the notification service to take a notice.
    static constexpr int ServiceTimeoutMs = 3000;

    static void Show(const std::string& title, const std::string& text, QSystemTrayIcon* fallback);

    // Test seam: the notices shown, in order.
    static std::vector<TShownNotice> Shown();
    static void Clear();

private:
    static bool SendToService(const std::string& title, const std::string& text);
};
