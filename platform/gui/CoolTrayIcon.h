#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <string>

class QMenu;
class QSystemTrayIcon;
class QTimer;
class TTrayHostWatch;

// The program's icon in the notification area (a QSystemTrayIcon inside),
// with its tip, the click that brings the main window back, its right-click
// menu, notices for a user who cannot see the window, and minimising the main
// window into the notification area. Throws nothing.
class TCoolTrayIcon : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxHintLength = 127;  // the longest tip passed on
    // How soon a hidden window sees the notification area go where no event
    // tells it (not on X11): it looks this often.
    static constexpr int TrayWatchIntervalMs = 500;

    // mainForm: the window it hides and shows; it also owns the icon.
    explicit TCoolTrayIcon(QWidget* mainForm);

    void SetIcon(const QIcon& icon);
    // Passes at most MaxHintLength characters of the hint on as the tip.
    void SetHint(const std::string& hint);
    std::string Hint() const;  // the tip as passed on
    void SetIconVisible(bool visible);
    bool IconVisible() const;

    // While on, minimising the main window hides it, and with it its taskbar
    // entry, but only when there is a notification area to bring it back from;
    // without one the window stays minimised on the taskbar, and when the
    // notification area goes away later the window goes back there.
    void SetMinimizeToTray(bool on) { MinimizeToTray = on; }

    // Brings the main window back: un-minimises the application, sets the
    // window's state to normal, shows it and brings it to the front.
    void ShowMainForm();

    // The menu the right button opens on the icon (owned by the caller).
    void SetPopupMenu(QMenu* menu);

    // Tells the user something while the window cannot be seen: through the
    // desktop's notification service, else as the icon's own message.
    void ShowNotice(const std::string& title, const std::string& text);

    static bool NotificationAreaAvailable();

signals:
    // The left button was released over the icon after being pressed on it;
    // a double click gives one Click.
    void Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void HideIntoTrayIfMinimized();
    void WatchNotificationArea();
    void StopWatchingNotificationArea();
    void ShowIfNotificationAreaGone();
    void LeftButtonPressed();
    bool IsReleaseOfThePress(QEvent* event);

    QPointer<QWidget> MainForm;
    QSystemTrayIcon* Icon;
    // While the main window is hidden in the notification area, one of these
    // watches for the area going: the host's own end where X11 tells it, else
    // a look every TrayWatchIntervalMs.
    TTrayHostWatch* HostWatch;
    QTimer* TrayWatch;
    bool MinimizeToTray = false;
    bool AwaitingRelease = false;  // a left press on the icon waits for its release
};
