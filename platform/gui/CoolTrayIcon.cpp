#include "platform/gui/CoolTrayIcon.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QSystemTrayIcon>
#include <QTimer>

#include "platform/gui/Application.h"
#include "platform/gui/DesktopNotice.h"
#include "platform/gui/TrayHostWatch.h"

namespace {

// Cuts the tip to at most MaxHintLength UTF-16 units without splitting a
// character that takes two of them.
QString CutHint(const QString& hint) {
    if (hint.size() <= TCoolTrayIcon::MaxHintLength) {
        return hint;
    }
    qsizetype length = TCoolTrayIcon::MaxHintLength;
    if (hint.at(length - 1).isHighSurrogate()) {
        --length;
    }
    return hint.left(length);
}

}  // namespace

TCoolTrayIcon::TCoolTrayIcon(QWidget* mainForm)
    : QObject(mainForm),
      MainForm(mainForm),
      Icon(new QSystemTrayIcon(this)),
      HostWatch(new TTrayHostWatch(this)),
      TrayWatch(new QTimer(this)) {
    // Only Trigger (the single left click) counts: a double click reports
    // DoubleClick instead of a second Trigger; the right button opens the
    // popup menu (Qt shows it itself) and the middle one does nothing.
    connect(Icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) {
            LeftButtonPressed();
        }
    });
    if (mainForm != nullptr) {
        mainForm->installEventFilter(this);
    }
    TrayWatch->setObjectName(QStringLiteral("TrayWatch"));  // names its wake-ups in bench_tray_idle
    TrayWatch->setInterval(TrayWatchIntervalMs);
    connect(TrayWatch, &QTimer::timeout, this, &TCoolTrayIcon::ShowIfNotificationAreaGone);
    // Queued: the host's end reaches this before Qt's own view of the area.
    connect(HostWatch, &TTrayHostWatch::HostGone, this, &TCoolTrayIcon::ShowIfNotificationAreaGone,
            Qt::QueuedConnection);
}

void TCoolTrayIcon::SetIcon(const QIcon& icon) {
    Icon->setIcon(icon);
}

void TCoolTrayIcon::SetHint(const std::string& hint) {
    Icon->setToolTip(CutHint(QString::fromStdString(hint)));
}

std::string TCoolTrayIcon::Hint() const {
    return Icon->toolTip().toStdString();
}

void TCoolTrayIcon::SetIconVisible(bool visible) {
    Icon->setVisible(visible);
}

bool TCoolTrayIcon::IconVisible() const {
    return Icon->isVisible();
}

void TCoolTrayIcon::SetPopupMenu(QMenu* menu) {
    Icon->setContextMenu(menu);
}

void TCoolTrayIcon::ShowNotice(const std::string& title, const std::string& text) {
    TDesktopNotice::Show(title, text, Icon);
}

bool TCoolTrayIcon::NotificationAreaAvailable() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TCoolTrayIcon::ShowMainForm() {
    if (Application.Minimized()) {
        Application.Restore();
    }
    if (MainForm == nullptr) {
        return;
    }
    if (MainForm->isMinimized()) {
        MainForm->setWindowState(Qt::WindowNoState);
    }
    Application.BringToFront(MainForm);
}

// Some notification areas report the click when the button goes down; the
// click counts only once it is released over the icon.
void TCoolTrayIcon::LeftButtonPressed() {
    if (!QGuiApplication::mouseButtons().testFlag(Qt::LeftButton)) {
        emit Click();  // reported on release already
        return;
    }
    if (!AwaitingRelease) {
        AwaitingRelease = true;
        qApp->installEventFilter(this);
    }
}

bool TCoolTrayIcon::IsReleaseOfThePress(QEvent* event) {
    if (!AwaitingRelease || event->type() != QEvent::MouseButtonRelease) {
        return false;
    }
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) {
        return false;
    }
    AwaitingRelease = false;
    qApp->removeEventFilter(this);
    // Where the platform does not tell the icon's place, any release counts.
    const QRect place = Icon->geometry();
    return place.isEmpty() || place.contains(mouse->globalPosition().toPoint());
}

bool TCoolTrayIcon::eventFilter(QObject* watched, QEvent* event) {
    if (IsReleaseOfThePress(event)) {
        emit Click();
    }
    if (watched == MainForm && event->type() == QEvent::WindowStateChange && MainForm->isMinimized()) {
        // Hiding a window from inside its own state change confuses some
        // platforms; hide it once the change has been dealt with.
        QMetaObject::invokeMethod(this, &TCoolTrayIcon::HideIntoTrayIfMinimized, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void TCoolTrayIcon::HideIntoTrayIfMinimized() {
    if (MinimizeToTray && MainForm != nullptr && MainForm->isMinimized() && NotificationAreaAvailable()) {
        MainForm->hide();
        WatchNotificationArea();
    }
}

void TCoolTrayIcon::WatchNotificationArea() {
    if (!HostWatch->Start()) {
        TrayWatch->start();
    }
}

void TCoolTrayIcon::StopWatchingNotificationArea() {
    HostWatch->Stop();
    TrayWatch->stop();
}

// A window hidden in a notification area that goes away (its host ended)
// would be lost: it goes back onto the taskbar, still minimised. While the
// area is still there (another host took over, or the look found no host to
// hear from), the watch starts again on what is there now.
void TCoolTrayIcon::ShowIfNotificationAreaGone() {
    StopWatchingNotificationArea();
    if (MainForm == nullptr || MainForm->isVisible()) {
        return;
    }
    if (!NotificationAreaAvailable()) {
        MainForm->showMinimized();
        return;
    }
    WatchNotificationArea();
}
