// The notification-area icon when the notification area itself comes and
// goes (its host restarted, as when the taskbar is re-created): the icon must
// go back into the new one. Runs under Xvfb without the usual tray host; the
// test starts and stops its own.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPixmap>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/gui/CoolTrayIcon.h"
#include "tests/fixtures/QtTestApp.h"

namespace {

// A tray host of the test's own, stopped with the object.
class TTrayHost {
public:
    TTrayHost() {
        Process.start("trayer", {"--edge", "bottom", "--align", "right", "--widthtype", "request", "--height", "32",
                                 "--SetDockType", "true"});
    }
    ~TTrayHost() {
        Process.kill();
        Process.waitForFinished(3000);
    }
    bool Started() { return Process.waitForStarted(3000); }

private:
    QProcess Process;
};

// A notification-area host reduced to what tells a program there is one: a
// window on a connection of its own owning the screen's _NET_SYSTEM_TRAY_S<n>
// selection, announced by a MANAGER message on the root window. Taking the
// selection while another host still runs is how a new panel replaces the old
// one (trayer refuses to).
class TSelectionOnlyTrayHost {
public:
    TSelectionOnlyTrayHost() : Connection(xcb_connect(nullptr, &ScreenNumber)) {
        xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(Connection));
        for (int i = 0; i < ScreenNumber && screen.rem > 0; ++i) {
            xcb_screen_next(&screen);
        }
        const xcb_window_t root = screen.data->root;
        Window = xcb_generate_id(Connection);
        xcb_create_window(Connection, XCB_COPY_FROM_PARENT, Window, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        Selection = Atom("_NET_SYSTEM_TRAY_S" + std::to_string(ScreenNumber));
        xcb_set_selection_owner(Connection, Window, Selection, XCB_CURRENT_TIME);
        xcb_client_message_event_t announce{};
        announce.response_type = XCB_CLIENT_MESSAGE;
        announce.format = 32;
        announce.window = root;
        announce.type = Atom("MANAGER");
        announce.data.data32[0] = XCB_CURRENT_TIME;
        announce.data.data32[1] = Selection;
        announce.data.data32[2] = Window;
        xcb_send_event(Connection, 0, root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&announce));
        xcb_flush(Connection);
    }
    // The window goes with the connection, as when a host ends.
    ~TSelectionOnlyTrayHost() { xcb_disconnect(Connection); }
    TSelectionOnlyTrayHost(const TSelectionOnlyTrayHost&) = delete;
    TSelectionOnlyTrayHost& operator=(const TSelectionOnlyTrayHost&) = delete;

    bool OwnsTheSelection() {
        xcb_get_selection_owner_reply_t* reply =
            xcb_get_selection_owner_reply(Connection, xcb_get_selection_owner(Connection, Selection), nullptr);
        const bool owns = reply != nullptr && reply->owner == Window;
        std::free(reply);
        return owns;
    }

private:
    xcb_atom_t Atom(const std::string& name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            Connection, xcb_intern_atom(Connection, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
        const xcb_atom_t atom = reply == nullptr ? xcb_atom_t{0} : reply->atom;
        std::free(reply);
        return atom;
    }

    int ScreenNumber = 0;
    xcb_connection_t* Connection;
    xcb_window_t Window = 0;
    xcb_atom_t Selection = 0;
};

// Counts the timer events delivered to an object and its children: each is a
// wake-up of the program.
class TTimerEventCount : public QObject {
public:
    explicit TTimerEventCount(QObject* watched) : Watched(watched) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~TTimerEventCount() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() == QEvent::Timer && IsWatchedOrBelow(receiver)) {
            ++Count;
        }
        return false;
    }
    int Count = 0;

private:
    bool IsWatchedOrBelow(QObject* object) const {
        for (; object != nullptr; object = object->parent()) {
            if (object == Watched) {
                return true;
            }
        }
        return false;
    }
    QObject* Watched;
};

// Lets the event loop run for the given time.
void RunEventsFor(std::chrono::milliseconds span) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < span.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

class CoolTrayIconRedockTest : public ::testing::Test {
protected:
    void SetUp() override {
        QPixmap image(32, 32);
        image.fill(Qt::darkGreen);
        Tray->SetIcon(QIcon(image));
        Tray->SetHint("Purlox");
        Tray->SetIconVisible(true);
        Icon = Tray->findChild<QSystemTrayIcon*>();
        ASSERT_NE(Icon, nullptr);
    }

    bool Docked() const { return !Icon->geometry().isEmpty(); }

    QWidget MainForm;
    TCoolTrayIcon* Tray = new TCoolTrayIcon(&MainForm);  // owned by MainForm
    QSystemTrayIcon* Icon = nullptr;
};

TEST_F(CoolTrayIconRedockTest, TheIconGoesIntoEachNewNotificationArea) {
    ASSERT_FALSE(TCoolTrayIcon::NotificationAreaAvailable()) << "a tray host was already running";
    EXPECT_FALSE(Docked());

    auto host = std::make_unique<TTrayHost>();
    ASSERT_TRUE(host->Started());
    EXPECT_TRUE(WaitFor([this] { return Docked(); }, std::chrono::milliseconds(5000)))
        << "a notification area that came later got no icon";

    host.reset();
    EXPECT_TRUE(WaitFor([] { return !TCoolTrayIcon::NotificationAreaAvailable(); }, std::chrono::milliseconds(5000)));
    EXPECT_TRUE(WaitFor([this] { return !Docked(); }, std::chrono::milliseconds(5000)));

    host = std::make_unique<TTrayHost>();
    ASSERT_TRUE(host->Started());
    EXPECT_TRUE(WaitFor([] { return TCoolTrayIcon::NotificationAreaAvailable(); }, std::chrono::milliseconds(5000)));
    EXPECT_TRUE(WaitFor([this] { return Docked(); }, std::chrono::milliseconds(5000)))
        << "the restarted notification area got no icon";
    EXPECT_TRUE(Tray->IconVisible());
}

TEST_F(CoolTrayIconRedockTest, AWindowHiddenInANotificationAreaThatGoesAwayComesBackMinimised) {
    auto host = std::make_unique<TTrayHost>();
    ASSERT_TRUE(host->Started());
    ASSERT_TRUE(WaitFor([] { return TCoolTrayIcon::NotificationAreaAvailable(); }, std::chrono::milliseconds(5000)));
    Tray->SetMinimizeToTray(true);
    MainForm.show();
    MainForm.showMinimized();
    ASSERT_TRUE(WaitFor([this] { return !MainForm.isVisible(); }, std::chrono::milliseconds(5000)))
        << "the window was not hidden";

    host.reset();
    EXPECT_TRUE(WaitFor([this] { return MainForm.isVisible(); }, std::chrono::milliseconds(5000)))
        << "the window is lost";
    EXPECT_TRUE(MainForm.isMinimized());
}

// The icon learns of its notification area's end from the X server; looking
// for it over and over would wake the idle program several times a second.
TEST_F(CoolTrayIconRedockTest, AWindowHiddenInANotificationAreaWaitsWithoutWakingUp) {
    auto host = std::make_unique<TTrayHost>();
    ASSERT_TRUE(host->Started());
    ASSERT_TRUE(WaitFor([] { return TCoolTrayIcon::NotificationAreaAvailable(); }, std::chrono::milliseconds(5000)));
    Tray->SetMinimizeToTray(true);
    MainForm.show();
    MainForm.showMinimized();
    ASSERT_TRUE(WaitFor([this] { return !MainForm.isVisible(); }, std::chrono::milliseconds(5000)))
        << "the window was not hidden";

    TTimerEventCount wakeUps(Tray);
    RunEventsFor(std::chrono::milliseconds(4 * TCoolTrayIcon::TrayWatchIntervalMs));
    EXPECT_EQ(wakeUps.Count, 0) << "the icon kept waking up while the window was hidden";

    host.reset();
    EXPECT_TRUE(WaitFor([this] { return MainForm.isVisible(); }, std::chrono::milliseconds(5000)))
        << "the window is lost";
}

// The first host's end is no notification area's end when another host has
// taken over; the second host's end is.
TEST_F(CoolTrayIconRedockTest, AWindowHiddenInANotificationAreaFollowsTheHostThatTookOver) {
    auto first = std::make_unique<TSelectionOnlyTrayHost>();
    ASSERT_TRUE(first->OwnsTheSelection());
    ASSERT_TRUE(WaitFor([] { return TCoolTrayIcon::NotificationAreaAvailable(); }, std::chrono::milliseconds(5000)));
    Tray->SetMinimizeToTray(true);
    MainForm.show();
    MainForm.showMinimized();
    ASSERT_TRUE(WaitFor([this] { return !MainForm.isVisible(); }, std::chrono::milliseconds(5000)))
        << "the window was not hidden";

    auto second = std::make_unique<TSelectionOnlyTrayHost>();
    ASSERT_TRUE(second->OwnsTheSelection());
    first.reset();
    EXPECT_FALSE(WaitFor([this] { return MainForm.isVisible(); }, std::chrono::milliseconds(2000)))
        << "the window came back while a notification area was there";

    second.reset();
    EXPECT_TRUE(WaitFor([this] { return MainForm.isVisible(); }, std::chrono::milliseconds(5000)))
        << "the window is lost";
    EXPECT_TRUE(MainForm.isMinimized());
}

}  // namespace
