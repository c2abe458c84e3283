// One run per account at a time: a second lock on the same account is refused
// at once, in any case of its name, and the lock goes with its holder.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "accounts/AccountRunLock.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/TempDir.h"

namespace {

// Each case points XDG_RUNTIME_DIR at its own temporary folder, so its locks live apart from any
// real run's; the lock folder follows from that variable.
class AccountRunLockTest : public ::testing::Test {
protected:
    TTempDir Temp{"purlox-lock-test"};
    TScopedEnv Runtime{"XDG_RUNTIME_DIR", Temp.File("runtime")};
};

// Empty when the lock could be taken, and it is released again at the end of this scope; otherwise
// the refusal's text.
std::optional<std::string> BusyText(const std::string& name) {
    try {
        TAccountRunLock lock(name);
        return std::nullopt;
    } catch (const EAccountBusy& e) {
        return std::string(e.what());
    }
}

TEST_F(AccountRunLockTest, SecondRunOfTheSameAccountIsRefused) {
    const TAccountRunLock held("Work");
    EXPECT_EQ(BusyText("Work"), "Another run of the account Work is going.");
    // While "Work" is held, "work" is refused too, and the text repeats the name as it was asked
    // for.
    EXPECT_EQ(BusyText("work"), "Another run of the account work is going.");
    EXPECT_EQ(BusyText("home"), std::nullopt);
    EXPECT_EQ(TAccountRunLock::Folder(), Temp.File("runtime") + "/purlox/accounts");
}

TEST_F(AccountRunLockTest, LockGoesWithItsHolder) {
    { const TAccountRunLock first("home"); }
    EXPECT_EQ(BusyText("home"), std::nullopt);

    // Another program holds it, then is killed.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // A separate process holds the lock; the byte on the pipe tells the parent it holds it before
    // the parent checks.
    if (child == 0) {
        const TAccountRunLock other("home");
        const char byte = 1;
        (void)!write(ready[1], &byte, 1);
        pause();
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    EXPECT_EQ(BusyText("home"), "Another run of the account home is going.");
    // SIGKILL runs no destructor, so the lock can only be freed by the process ending; waitpid
    // makes sure it has ended before the last check.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(BusyText("home"), std::nullopt);
}

TEST_F(AccountRunLockTest, WithoutRuntimeFolderTheStateFolderHoldsTheLocks) {
    // With XDG_RUNTIME_DIR unset, the locks move under XDG_STATE_HOME.
    const TScopedEnv noRuntime("XDG_RUNTIME_DIR", std::nullopt);
    const TScopedEnv state("XDG_STATE_HOME", Temp.File("state"));
    EXPECT_EQ(TAccountRunLock::Folder(), Temp.File("state") + "/purlox/accounts");
    const TAccountRunLock held("a");
    EXPECT_EQ(BusyText("a"), "Another run of the account a is going.");
}

}  // namespace
