// The start-up entry and the menu item's check mark: the entry names this
// program exactly, and the check mark follows the user's choice whatever the
// outcome in the autostart folder.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "platform/registry/RegistryDesktopEntry.h"
#include "settings/AutoStart.h"
#include "settings/ModuleFileName.h"
#include "tests/fixtures/FakeSettingsForm.h"
#include "tests/fixtures/RegistryTestSupport.h"

using namespace registry_test;

namespace {

class AutoStartTest : public ::testing::Test {
protected:
    // A regular file where a folder of the path is expected: the autostart
    // folder can be neither created nor written, for root as for anyone.
    void TakeAwayTheRights() {
        WriteFile(Xdg.Temp.File("blocker"), "");
        NoRights.emplace("XDG_CONFIG_DIRS", Xdg.Temp.File("blocker/xdg"));
    }

    void PutEntries() const {
        mkdir(Xdg.ConfigDir.c_str(), 0755);
        mkdir(Xdg.AutostartFolder().c_str(), 0755);
        WriteFile(Xdg.EntryFile(), TRegistryDesktopEntry::Format("/old/place/purlox"));
        WriteFile(Xdg.AutostartFolder() + "/other.desktop", "[Desktop Entry]\nExec=other\n");
    }

    TIsolatedXdg Xdg;
    std::optional<TScopedEnv> NoRights;
};

TEST_F(AutoStartTest, TheProgramFileIsThisRunningProgram) {
    std::string path = GetModuleFileName();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path[0], '/');
    EXPECT_EQ(path.substr(path.rfind('/') + 1), "AutoStartTest");
}

TEST_F(AutoStartTest, EnablingWritesTheEntryForThisProgramAndTicksTheItem) {
    TFakeSettingsForm form;
    form.AutoRun = false;
    EnableAutoStart(form);
    EXPECT_TRUE(form.AutoRun);
    EXPECT_EQ(ReadFile(Xdg.EntryFile()), "[Desktop Entry]\nType=Application\nName=Purlox\nExec=" +
                                             TRegistryDesktopEntry::QuoteExecArgument(GetModuleFileName()) +
                                             "\nX-GNOME-Autostart-enabled=true\n");
}

TEST_F(AutoStartTest, EnablingReplacesAnEntryThatNamesAnotherPlace) {
    PutEntries();
    TFakeSettingsForm form;
    EnableAutoStart(form);
    EXPECT_EQ(TRegistryDesktopEntry::ProgramPath(ReadFile(Xdg.EntryFile())), GetModuleFileName());
    EXPECT_TRUE(Exists(Xdg.AutostartFolder() + "/other.desktop"));
}

TEST_F(AutoStartTest, DisablingRemovesOnlyTheEntryAndUnticksTheItem) {
    PutEntries();
    TFakeSettingsForm form;
    DisableAutoStart(form);
    EXPECT_FALSE(form.AutoRun);
    EXPECT_EQ(NamesIn(Xdg.AutostartFolder()), std::vector<std::string>{"other.desktop"});
}

TEST_F(AutoStartTest, DisablingWithNothingToRemoveIsNoError) {
    TFakeSettingsForm form;
    EXPECT_NO_THROW(DisableAutoStart(form));
    EXPECT_FALSE(form.AutoRun);
    EXPECT_FALSE(Exists(Xdg.AutostartFolder())) << "disabling creates nothing";

    mkdir(Xdg.ConfigDir.c_str(), 0755);
    mkdir(Xdg.AutostartFolder().c_str(), 0755);
    form.AutoRun = true;
    EXPECT_NO_THROW(DisableAutoStart(form));
    EXPECT_FALSE(form.AutoRun);
    EXPECT_TRUE(Exists(Xdg.AutostartFolder())) << "the key stays, also when empty";
}

// ---- the menu item's click, with and without the rights ----

struct TClickCase {
    const char* Name;
    bool CheckedBefore;
    bool Rights;
    bool CheckedAfter;
    bool EntryAfter;
};

class AutoStartClickTest : public AutoStartTest, public ::testing::WithParamInterface<TClickCase> {};

TEST_P(AutoStartClickTest, TurnsTheCheckMarkOverAndAppliesIt) {
    const TClickCase& c = GetParam();
    if (!c.Rights) {
        TakeAwayTheRights();
    } else if (c.CheckedBefore) {
        PutEntries();  // an entry naming an old place, to be removed
    }
    TFakeSettingsForm form;
    form.AutoRun = c.CheckedBefore;
    EXPECT_NO_THROW(AutorunatWindowsstartup1Click(form));
    EXPECT_EQ(form.AutoRun, c.CheckedAfter);
    EXPECT_EQ(Exists(Xdg.EntryFile()), c.EntryAfter);
    if (c.EntryAfter) {
        EXPECT_EQ(TRegistryDesktopEntry::ProgramPath(ReadFile(Xdg.EntryFile())), GetModuleFileName());
    }
    if (!c.Rights) {
        EXPECT_EQ(ReadFile(Xdg.Temp.File("blocker")), "") << "nothing changes anywhere";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AutoStartClickTest,
                         ::testing::Values(TClickCase{"TickWithRights", false, true, true, true},
                                           TClickCase{"UntickWithRights", true, true, false, false},
                                           TClickCase{"TickWithoutRights", false, false, true, false},
                                           TClickCase{"UntickWithoutRights", true, false, false, false}),
                         [](const ::testing::TestParamInfo<TClickCase>& info) { return std::string(info.param.Name); });

TEST_F(AutoStartTest, WithoutRightsEnablingIsSilentAndStillTicks) {
    TakeAwayTheRights();
    TFakeSettingsForm form;
    form.AutoRun = false;
    EXPECT_NO_THROW(EnableAutoStart(form));
    EXPECT_TRUE(form.AutoRun);
    EXPECT_EQ(form.AutoRunSettings, 1);
}

}  // namespace
