// The tray program's idle cost with 20 scheduled accounts: the real main window (offscreen) with its scheduler of
// unattended runs on the system's clock, 20 accounts stored with schedules (every 1 to 20 hours, or daily), none due
// during the measurement. After the start has settled, every timer event the window's thread handles is counted for
// a bounded period, by the object that received it, and so is every time its event loop wakes from its wait (X11
// events, sockets and posted events wake it too); the larger count is compared with the goal: no wake-up more often
// than once a minute. Also prints the wait the scheduler asked for, and the same with one account due in 10 s (the
// floor of a minute) and with no account at all (the cap). On a display with a notification area the window is
// minimised into it first, as the tray program sits there; where the window is, at the start and at the end, is
// printed from the window itself.
//
//     build/bench/bench_tray_idle [SECONDS]   (default 130: two whole minutes after the 10 s of settling)
//     scripts/with-xvfb.sh env QT_QPA_PLATFORM=xcb build/bench/bench_tray_idle   (hidden in a notification area)

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "accounts/AccountStore.h"
#include "app/RunScheduler.h"
#include "app/Unit1.h"
#include "platform/gui/Application.h"
#include "platform/gui/CoolTrayIcon.h"
#include "tests/fixtures/TempDir.h"

namespace {

using namespace std::chrono_literals;

// Counts the timer events of the thread, by receiver, while on.
class TTimerEventCount : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (On && event->type() == QEvent::Timer && watched != Own) {
            ++Total;
            const std::string name =
                watched->objectName().isEmpty() ? std::string("(unnamed)") : watched->objectName().toStdString();
            ++ByReceiver[std::string(watched->metaObject()->className()) + " " + name];
        }
        return false;
    }
    bool On = false;
    const QObject* Own = nullptr;  // the bench's own timer, not counted
    long Total = 0;
    std::map<std::string, long> ByReceiver;
};

TSchedule::TTime Now() {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

// Twenty accounts, each run a few minutes ago, so none is due for an hour at least.
void StoreTwentyAccounts() {
    for (int i = 1; i <= 20; ++i) {
        TAccount account;
        account.Name = "account" + std::to_string(i);
        account.Server = "127.0.0.1:" + std::to_string(20000 + i);
        account.User = "user" + std::to_string(i);
        TSelection olderThan;
        olderThan.OlderThanDays = 30;
        account.Rule = TAccountRule::Choosing(olderThan);
        account.Schedule = i % 4 == 0 ? TSchedule::DailyAt((Now().time_since_epoch() / 1h + 12 + i) % 24, 0)
                                      : TSchedule::EveryHours(i);
        account.ScheduledSince = Now() - 24h * 7;
        account.LastRun = Now() - 5min;
        TAccountStore::Save(account);
        TAccountStore::RecordRun(account.Name, Now() - 5min);
    }
}

double Minutes(std::chrono::milliseconds wait) {
    return static_cast<double>(wait.count()) / 60000.0;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 130;
    if (seconds < 1 || seconds > 3600) {
        std::fprintf(stderr, "usage: bench_tray_idle [SECONDS, 1 to 3600]\n");
        return 64;
    }
    TTempDir home;
    setenv("XDG_CONFIG_HOME", (home.Path() / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home.Path() / "data").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (home.Path() / "xdg").c_str(), 1);
    setenv("XDG_STATE_HOME", (home.Path() / "state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home.Path() / "runtime").c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home.Path() / "no-bus").string()).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    QApplication app(argc, argv);
    Application.Title = "Purlox";
    QApplication::setQuitOnLastWindowClosed(false);

    {
        // The floor and the cap, on an empty store and then with one account due in 10 s.
        TForm1 probe;
        probe.Scheduler->Start();
        const auto empty = probe.Scheduler->NextWait();
        TAccount soon;
        soon.Name = "soon";
        soon.Server = "127.0.0.1:20000";
        soon.User = "soon";
        soon.Rule = TAccountRule::EveryMessage();
        soon.Schedule = TSchedule::EveryHours(1);
        soon.ScheduledSince = Now() - 1h + 10s;
        TAccountStore::Save(soon);
        probe.Scheduler->Reschedule();
        std::printf("wait asked with no account: %.1f min; with one due in 10 s: %.1f min\n", Minutes(empty),
                    Minutes(probe.Scheduler->NextWait()));
        TAccountStore::Remove("soon");
    }

    StoreTwentyAccounts();
    TForm1 form;
    Form1 = &form;
    form.show();
    // Qt learns of a notification area shortly after the start: 5 s at most.
    QElapsedTimer waited;
    waited.start();
    while (!TCoolTrayIcon::NotificationAreaAvailable() && std::getenv("DISPLAY") != nullptr &&
           waited.elapsed() < 5000) {
        app.processEvents(QEventLoop::AllEvents, 50);
    }
    if (TCoolTrayIcon::NotificationAreaAvailable()) {
        // Without a window manager the late answers to showing the window would undo a minimising made before them.
        while (form.windowHandle() != nullptr && !form.windowHandle()->isExposed() && waited.elapsed() < 10000) {
            app.processEvents(QEventLoop::AllEvents, 50);
        }
        waited.restart();
        while (waited.elapsed() < 200) {
            app.processEvents(QEventLoop::AllEvents, 50);
        }
        form.showMinimized();
        waited.restart();
        while (form.isVisible() && waited.elapsed() < 5000) {
            app.processEvents(QEventLoop::AllEvents, 50);
        }
    }
    // Said from what the window is, not from what was asked of it: a minimised window stays on the taskbar when
    // nothing handles its minimising.
    const auto where = [&] {
        return form.isVisible() ? (form.isMinimized() ? "minimised, not hidden" : "shown")
                                : "hidden in the notification area";
    };
    std::printf("notification area: %s; window %s\n", TCoolTrayIcon::NotificationAreaAvailable() ? "yes" : "none",
                where());
    form.Scheduler->Start();
    std::printf("20 accounts scheduled; the scheduler's first wait: %.1f min\n", Minutes(form.Scheduler->NextWait()));

    TTimerEventCount count;
    app.installEventFilter(&count);
    // Timer events are not the only wake-ups (X11 events, sockets, posted events): every return of the event
    // dispatcher from its wait is counted too.
    long wakeUps = 0;
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, [&] {
        if (count.On) {
            ++wakeUps;
        }
    });
    // The start's own timers (the first show's wait for a window manager's frame: 10 s without one) come first.
    QTimer settle;
    settle.setSingleShot(true);
    QObject::connect(&settle, &QTimer::timeout, [&] { count.On = true; });
    settle.start(11s);
    QTimer end;
    end.setSingleShot(true);
    count.Own = &end;
    std::string whereAtTheEnd;
    QObject::connect(&end, &QTimer::timeout, [&] {
        whereAtTheEnd = where();
        app.quit();
    });
    end.start(11s + std::chrono::seconds(seconds));
    QElapsedTimer clock;
    clock.start();
    app.exec();
    app.removeEventFilter(&count);
    --wakeUps;  // the last one was the bench's own end
    Form1 = nullptr;

    std::printf("measured %d s after 11 s of settling: %ld timer events on the window's thread (%.2f a minute)\n",
                seconds, count.Total, static_cast<double>(count.Total) * 60.0 / seconds);
    std::printf("event loop woken %ld times (%.2f a minute); window at the end: %s\n", wakeUps,
                static_cast<double>(wakeUps) * 60.0 / seconds, whereAtTheEnd.c_str());
    for (const auto& [receiver, events] : count.ByReceiver) {
        std::printf("  %6ld  %s\n", events, receiver.c_str());
    }
    std::printf("runs started: %s; goal: no wake-up more often than once a minute: %s\n",
                form.Scheduler->Running() ? "yes" : "none",
                std::max(count.Total, wakeUps) * 60 <= static_cast<long>(seconds) ? "met" : "NOT met");
    return 0;
}
