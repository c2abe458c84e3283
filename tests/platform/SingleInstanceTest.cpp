// One copy per user: the socket's place, a later start handing over to the
// first copy (which is asked to come forward), and a socket file left behind
// by a copy that was killed, which the next start takes over.
#include "platform/gui/SingleInstance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QSignalSpy>
#include <cstring>
#include <future>

#include "tests/fixtures/QtTestApp.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/TempDir.h"

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    TTempDir Runtime{"purlox-single-instance"};
    TScopedEnv RuntimeDir{"XDG_RUNTIME_DIR", Runtime.Path().string()};
};

TEST_F(SingleInstanceTest, TheSocketIsTheUsersOwn) {
    EXPECT_EQ(TSingleInstance::SocketPath(QStringLiteral("purlox")).toStdString(), Runtime.File("purlox.socket"));
    const TScopedEnv unset("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_EQ(TSingleInstance::SocketPath(QStringLiteral("purlox")),
              QDir::tempPath() + QStringLiteral("/purlox-") + QString::number(::getuid()) + QStringLiteral(".socket"));
}

TEST_F(SingleInstanceTest, ALaterStartHandsOverAndTheFirstComesForward) {
    TSingleInstance first(QStringLiteral("purlox"));
    ASSERT_FALSE(first.HandOverToRunningCopy()) << "nothing runs yet: this is the first copy";
    QSignalSpy forward(&first, &TSingleInstance::ComeForward);

    // The later start blocks while it asks; the first copy answers from its event loop.
    auto later = std::async(std::launch::async, [] {
        TSingleInstance second(QStringLiteral("purlox"));
        return second.HandOverToRunningCopy();
    });
    EXPECT_TRUE(WaitFor([&] { return forward.count() == 1; }, std::chrono::seconds(20)));
    ASSERT_EQ(later.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(later.get()) << "the later start did not see the first copy";
}

TEST_F(SingleInstanceTest, ASocketLeftByAKilledCopyIsTakenOver) {
    // A bound socket whose process is gone: the file stays, nobody listens.
    const std::string path = Runtime.File("purlox.socket");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);

    TSingleInstance next(QStringLiteral("purlox"));
    EXPECT_FALSE(next.HandOverToRunningCopy()) << "the left-over socket stopped the start";
    QSignalSpy forward(&next, &TSingleInstance::ComeForward);
    auto later = std::async(std::launch::async,
                            [] { return TSingleInstance(QStringLiteral("purlox")).HandOverToRunningCopy(); });
    EXPECT_TRUE(WaitFor([&] { return forward.count() == 1; }, std::chrono::seconds(20))) << "it does not listen";
    EXPECT_TRUE(later.get());
}

}  // namespace
