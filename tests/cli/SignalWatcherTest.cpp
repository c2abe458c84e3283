// SIGINT and SIGTERM handed to a thread, counted, and the mask given back.

#include "cli/SignalWatcher.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

bool Blocked(int signal) {
    sigset_t current;
    pthread_sigmask(SIG_BLOCK, nullptr, &current);
    return sigismember(&current, signal) == 1;
}

TEST(SignalWatcher, HandsEachSignalToTheHandlerWithItsCount) {
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<std::pair<int, int>> seen;
    std::thread::id handlerThread;
    {
        TSignalWatcher watcher([&](int signal, int count) {
            std::lock_guard<std::mutex> guard(lock);
            seen.emplace_back(signal, count);
            handlerThread = std::this_thread::get_id();
            arrived.notify_all();
        });
        EXPECT_TRUE(Blocked(SIGINT));
        EXPECT_TRUE(Blocked(SIGTERM));
        for (int signal : {SIGINT, SIGTERM, SIGINT}) {
            std::unique_lock<std::mutex> guard(lock);
            const size_t before = seen.size();
            // To the process, as a terminal or `kill` sends them, not to this thread.
            ASSERT_EQ(::kill(::getpid(), signal), 0);
            ASSERT_TRUE(arrived.wait_for(guard, 5s, [&] { return seen.size() > before; }));
        }
    }
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{SIGINT, 1}, {SIGTERM, 2}, {SIGINT, 3}}));
    EXPECT_NE(handlerThread, std::this_thread::get_id());
    EXPECT_FALSE(Blocked(SIGINT)) << "the mask is given back";
    EXPECT_FALSE(Blocked(SIGTERM));
}

TEST(SignalWatcher, ASignalLeftUnhandledAtTheEndIsDropped) {
    {
        TSignalWatcher watcher([](int, int) { std::this_thread::sleep_for(200ms); });
        ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
        ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    }
    // Reaching this line is the check: a signal delivered after the mask came back would have ended the test.
    EXPECT_FALSE(Blocked(SIGINT));
}

TEST(SignalWatcherDeathTest, EndByEndsTheProcessAsTheSignalWould) {
    EXPECT_EXIT(
        {
            TSignalWatcher watcher([](int signal, int) { TSignalWatcher::EndBy(signal); });
            ::kill(::getpid(), SIGTERM);
            std::this_thread::sleep_for(5s);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
