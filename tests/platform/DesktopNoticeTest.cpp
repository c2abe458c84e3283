// Desktop notices on a private session bus (the test runs under
// dbus-run-session): with a notification service on the bus the notice goes
// to it, summary and body as given; without one it is still recorded, as
// shown by the icon.
#include "platform/gui/DesktopNotice.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>
#include <QSemaphore>
#include <QStringList>
#include <QThread>
#include <QVariantMap>
#include <mutex>
#include <vector>

#include "tests/fixtures/QtTestApp.h"

namespace {

const char* const Service = "org.freedesktop.Notifications";

// The notification service as a desktop runs it, reduced to Notify; it
// records what it was asked to show.
class TFakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct TReceived {
        QString App, Summary, Body;
    };
    std::vector<TReceived> Received() {
        std::lock_guard<std::mutex> guard(Lock);
        return Log;
    }

public slots:
    uint Notify(const QString& app, uint, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap&, int) {
        std::lock_guard<std::mutex> guard(Lock);
        Log.push_back({app, summary, body});
        return static_cast<uint>(Log.size());
    }

private:
    std::mutex Lock;
    std::vector<TReceived> Log;
};

// The service on a connection of its own, served by a thread of its own, so
// that the program's blocking call from this thread is answered.
class TServiceThread : public QThread {
public:
    explicit TServiceThread(TFakeNotifications& fake) : Fake(fake) {}
    QSemaphore Registered;
    bool Ok = false;

protected:
    void run() override {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake"));
        Ok = bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &Fake,
                                QDBusConnection::ExportAllSlots) &&
             bus.registerService(QString::fromLatin1(Service));
        Registered.release();
        exec();
        bus.unregisterService(QString::fromLatin1(Service));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake"));
    }

private:
    TFakeNotifications& Fake;
};

TEST(DesktopNoticeTest, GoesToTheNotificationServiceWhenThereIsOneAndIsRecordedEitherWay) {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "no session bus: run under dbus-run-session";
    TDesktopNotice::Clear();

    TDesktopNotice::Show("Purlox", "Nobody listens.", nullptr);
    auto shown = TDesktopNotice::Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_FALSE(shown[0].ByService);
    EXPECT_EQ(shown[0].Text, "Nobody listens.");

    TFakeNotifications fake;
    TServiceThread service(fake);
    fake.moveToThread(&service);
    service.start();
    service.Registered.acquire();
    ASSERT_TRUE(service.Ok) << "the fake service could not take its name";

    TDesktopNotice::Show("Purlox", "Cancelled: 1 messages have been removed from your inbox, 4 remain on the server.",
                         nullptr);
    shown = TDesktopNotice::Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(shown[1].ByService);
    const auto received = fake.Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].App.toStdString(), "Purlox");
    EXPECT_EQ(received[0].Summary.toStdString(), "Purlox");
    EXPECT_EQ(received[0].Body.toStdString(),
              "Cancelled: 1 messages have been removed from your inbox, 4 remain on the server.");

    service.quit();
    service.wait();
}

}  // namespace

#include "DesktopNoticeTest.moc"
