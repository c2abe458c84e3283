// The start-up entry and the menu item's check mark: the entry goes to the
// user's own autostart folder and names this program exactly; the check mark
// shows what is on disk after every attempt, and a refused attempt is told to
// the user once, with the reason.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/AutostartDesktopEntry.h"
#include "settings/AutoStart.h"
#include "settings/ModuleFileName.h"
#include "tests/fixtures/FakeSettingsForm.h"
#include "tests/fixtures/RegistryTestSupport.h"

using namespace registry_test;

namespace {

// The account a root test drops to: an ordinary user without any rights on root's files.
constexpr uid_t NormalUserId = 65534;
constexpr gid_t NormalGroupId = 65534;

bool RunningAsRoot() {
    return geteuid() == 0;
}

class AutoStartTest : public ::testing::Test {
protected:
    std::string UserFolder() const { return Xdg.ConfigHome + "/autostart"; }
    std::string UserEntry() const { return UserFolder() + "/Vexmar.desktop"; }
    std::string SystemEntry() const { return Xdg.EntryFile(); }

    // A regular file where a folder of the path is expected: the user's
    // autostart folder can be neither created nor written, for root as for anyone.
    void BlockTheUserFolder() {
        WriteFile(Xdg.Temp.File("blocker"), "");
        Blocked.emplace("XDG_CONFIG_HOME", Xdg.Temp.File("blocker/config"));
    }

    static void PutEntry(const std::string& folder, const std::string& program = "/old/place/purlox") {
        ASSERT_TRUE(TXdgDirsForTest::MakePath(folder));
        WriteFile(folder + "/Vexmar.desktop", TAutostartDesktopEntry::Format(program));
        WriteFile(folder + "/other.desktop", "[Desktop Entry]\nExec=other\n");
    }

    static std::optional<std::string> ProgramIn(const std::string& entry) {
        if (!Exists(entry)) {
            return std::nullopt;
        }
        return TAutostartDesktopEntry::ProgramPath(ReadFile(entry));
    }

    // A tiny mkdir -p for the fixture's own folders.
    struct TXdgDirsForTest {
        static bool MakePath(const std::string& path) {
            std::size_t pos = 0;
            while ((pos = path.find('/', pos + 1)) != std::string::npos) {
                mkdir(path.substr(0, pos).c_str(), 0755);
            }
            return mkdir(path.c_str(), 0755) == 0 || Exists(path);
        }
    };

    TIsolatedXdg Xdg;
    std::optional<TScopedEnv> Blocked;
};

TEST_F(AutoStartTest, TheProgramFileIsThisRunningProgram) {
    std::string path = GetModuleFileName();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path[0], '/');
    EXPECT_EQ(path.substr(path.rfind('/') + 1), "AutoStartTest");
}

TEST_F(AutoStartTest, EnablingWritesTheUsersOwnEntryForThisProgramAndTicksTheItem) {
    TFakeSettingsForm form;
    form.AutoRun = false;
    EnableAutoStart(form);
    EXPECT_TRUE(form.AutoRun);
    EXPECT_TRUE(form.AutoStartProblems.empty());
    EXPECT_EQ(ReadFile(UserEntry()), "[Desktop Entry]\nType=Application\nName=Purlox\nTryExec=" + GetModuleFileName() +
                                         "\nExec=" + TAutostartDesktopEntry::QuoteExecArgument(GetModuleFileName()) +
                                         "\nX-GNOME-Autostart-enabled=true\n");
    EXPECT_EQ(ModeOf(UserEntry()), 0644u);
    EXPECT_EQ(ModeOf(UserFolder()), 0700u) << "a folder it makes is the user's alone";
    EXPECT_FALSE(Exists(Xdg.AutostartFolder())) << "nothing goes to the system-wide folder";
}

TEST_F(AutoStartTest, EnablingReplacesAnEntryThatNamesAnotherPlace) {
    PutEntry(UserFolder());
    TFakeSettingsForm form;
    EnableAutoStart(form);
    EXPECT_EQ(ProgramIn(UserEntry()), GetModuleFileName());
    EXPECT_TRUE(Exists(UserFolder() + "/other.desktop"));
}

TEST_F(AutoStartTest, DisablingRemovesOnlyTheEntryAndUnticksTheItem) {
    PutEntry(UserFolder());
    TFakeSettingsForm form;
    DisableAutoStart(form);
    EXPECT_FALSE(form.AutoRun);
    EXPECT_TRUE(form.AutoStartProblems.empty());
    EXPECT_EQ(NamesIn(UserFolder()), std::vector<std::string>{"other.desktop"});
}

TEST_F(AutoStartTest, DisablingWithNothingToRemoveIsNoError) {
    TFakeSettingsForm form;
    EXPECT_NO_THROW(DisableAutoStart(form));
    EXPECT_FALSE(form.AutoRun);
    EXPECT_TRUE(form.AutoStartProblems.empty());
    EXPECT_FALSE(Exists(UserFolder())) << "disabling creates nothing";
}

TEST_F(AutoStartTest, DisablingRemovesTheEntryAnEarlierVersionLeftForAllUsersWhenItMay) {
    PutEntry(Xdg.AutostartFolder());
    TFakeSettingsForm form;
    DisableAutoStart(form);
    EXPECT_FALSE(form.AutoRun);
    EXPECT_FALSE(Exists(SystemEntry()));
    EXPECT_TRUE(Exists(Xdg.AutostartFolder() + "/other.desktop"));
}

TEST_F(AutoStartTest, EnablingLeavesTheEntryForAllUsersAlone) {
    PutEntry(Xdg.AutostartFolder());
    TFakeSettingsForm form;
    EnableAutoStart(form);
    EXPECT_EQ(ProgramIn(SystemEntry()), "/old/place/purlox");
    EXPECT_EQ(ProgramIn(UserEntry()), GetModuleFileName());
}

TEST_F(AutoStartTest, AFolderThatCannotBeMadeIsToldOnceAndLeavesTheItemUnticked) {
    BlockTheUserFolder();
    TFakeSettingsForm form;
    form.AutoRun = false;
    EXPECT_NO_THROW(AutorunatWindowsstartup1Click(form));
    EXPECT_FALSE(form.AutoRun);
    ASSERT_EQ(form.AutoStartProblems.size(), 1u);
    EXPECT_EQ(form.AutoStartProblems[0], "Purlox could not set itself to start when you log on: the folder " +
                                             Xdg.Temp.File("blocker/config/autostart") +
                                             " could not be created (Not a directory).");
    EXPECT_EQ(ReadFile(Xdg.Temp.File("blocker")), "") << "nothing changes anywhere";
}

// ---- as a normal user: written and refused, the check mark matching the disk ----

// Runs the action as an ordinary user in a child process: as root it drops to
// the unprivileged account (root ignores file modes, so only then is a refusal
// real), otherwise it runs as the user running the tests. The child's exit
// status is the action's result.
int AsNormalUser(const std::function<int()>& action) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (RunningAsRoot() &&
            (setgroups(0, nullptr) != 0 || setgid(NormalGroupId) != 0 || setuid(NormalUserId) != 0)) {
            _exit(100);
        }
        _exit(action());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// Makes a folder (and what is in it) the normal user's own.
void GiveToNormalUser(const std::string& path) {
    if (RunningAsRoot()) {
        ASSERT_EQ(chown(path.c_str(), NormalUserId, NormalGroupId), 0) << path;
    }
}

// The outcome the child reports: the check mark in bit 0, how often the user
// was told about a problem above it.
int Outcome(const TFakeSettingsForm& form) {
    return (form.AutoRun ? 1 : 0) | static_cast<int>(form.AutoStartProblems.size()) << 1;
}

struct TNormalUserCase {
    const char* Name;
    bool CheckedBefore;
    bool UserEntryBefore;
    bool UserFolderWritable;
    bool SystemEntryBefore;
    bool UserEntryAfter;
    bool Told;
};

class AutoStartAsNormalUserTest : public AutoStartTest, public ::testing::WithParamInterface<TNormalUserCase> {};

TEST_P(AutoStartAsNormalUserTest, TheCheckMarkShowsWhatIsOnDisk) {
    const TNormalUserCase& c = GetParam();
    // The temporary root and the system-wide folder stay root's (or this
    // user's, read-only); the configuration folder is the normal user's.
    ASSERT_EQ(chmod(Xdg.Temp.Path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Xdg.ConfigHome.c_str(), 0700), 0);
    GiveToNormalUser(Xdg.ConfigHome);
    ASSERT_EQ(mkdir(UserFolder().c_str(), 0755), 0);
    if (c.UserEntryBefore) {
        WriteFile(UserEntry(), TAutostartDesktopEntry::Format("/old/place/purlox"));
    }
    if (c.UserFolderWritable) {
        GiveToNormalUser(UserFolder());
    } else if (!RunningAsRoot()) {
        ASSERT_EQ(chmod(UserFolder().c_str(), 0555), 0);
    }
    if (c.SystemEntryBefore) {
        PutEntry(Xdg.AutostartFolder());
        if (!RunningAsRoot()) {
            ASSERT_EQ(chmod(Xdg.AutostartFolder().c_str(), 0555), 0);
        }
    }

    const int outcome = AsNormalUser([&c] {
        TFakeSettingsForm form;
        form.AutoRun = c.CheckedBefore;
        AutorunatWindowsstartup1Click(form);
        if (form.AutoStartProblems.size() == 1 &&
            form.AutoStartProblems[0].find("(Permission denied).") == std::string::npos) {
            return 99;
        }
        return Outcome(form);
    });
    chmod(UserFolder().c_str(), 0755);
    chmod(Xdg.AutostartFolder().c_str(), 0755);

    ASSERT_NE(outcome, 99) << "the message does not give the system's reason";
    ASSERT_GE(outcome, 0) << "the child did not end normally";
    EXPECT_EQ((outcome & 1) != 0, c.UserEntryAfter) << "the check mark does not match the disk";
    EXPECT_EQ(outcome >> 1, c.Told ? 1 : 0) << "how often the user was told";
    EXPECT_EQ(Exists(UserEntry()), c.UserEntryAfter);
    if (c.UserEntryAfter) {
        EXPECT_EQ(ProgramIn(UserEntry()), c.UserFolderWritable ? std::optional<std::string>(GetModuleFileName())
                                                               : std::optional<std::string>("/old/place/purlox"));
    }
    if (c.SystemEntryBefore) {
        EXPECT_EQ(ProgramIn(SystemEntry()), "/old/place/purlox") << "an administrator's entry stays";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AutoStartAsNormalUserTest,
    ::testing::Values(
        // name, checked before, user entry before, folder writable, system entry before, user entry after, told
        TNormalUserCase{"TickIsWritten", false, false, true, false, true, false},
        TNormalUserCase{"TickIsRefused", false, false, false, false, false, true},
        TNormalUserCase{"TickRefusedOverAnOldEntryStaysTicked", false, true, false, false, true, true},
        TNormalUserCase{"UntickRemoves", true, true, true, false, false, false},
        TNormalUserCase{"UntickIsRefused", true, true, false, false, true, true},
        TNormalUserCase{"UntickLeavesTheSystemWideEntryAloneWithoutRights", true, true, true, true, false, false}),
    [](const ::testing::TestParamInfo<TNormalUserCase>& info) { return std::string(info.param.Name); });

}  // namespace
