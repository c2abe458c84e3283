// The machine-wide Run key as the system-wide autostart folder: each value is
// a desktop entry whose Exec= starts exactly the stored program path.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "platform/files/AutostartDesktopEntry.h"
#include "platform/files/XdgDirs.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryBatch.h"
#include "tests/fixtures/RegistryTestSupport.h"

using namespace registry_test;

namespace {

// The only key TRegistry maps to the system autostart folder under HKEY_LOCAL_MACHINE.
constexpr const char* RunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// ---- quoting of the program path in Exec= ----

struct TQuoteCase {
    // The program path, and the Exec= value as it stands in the file; the C++ literals escape it
    // once more. For the Quote case the file holds a double backslash before the quote: one escape
    // for the quoted argument, doubled by the desktop-entry string escaping.
    const char* Name;
    std::string Path;
    std::string ExecValue;
};

class DesktopEntryQuotingTest : public ::testing::TestWithParam<TQuoteCase> {};

// Checks quoting, unquoting, and the round trip through a whole formatted entry.
TEST_P(DesktopEntryQuotingTest, QuotesAsTheDesktopEntryRulesRequireAndReadsBackTheSamePath) {
    const TQuoteCase& c = GetParam();
    EXPECT_EQ(TAutostartDesktopEntry::QuoteExecArgument(c.Path), c.ExecValue);
    EXPECT_EQ(TAutostartDesktopEntry::UnquoteExecArgument(c.ExecValue), c.Path);
    EXPECT_EQ(TAutostartDesktopEntry::ProgramPath(TAutostartDesktopEntry::Format(c.Path)), c.Path);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, DesktopEntryQuotingTest,
    ::testing::Values(TQuoteCase{"Plain", "/usr/bin/purlox", "\"/usr/bin/purlox\""},
                      TQuoteCase{"Spaces", "/opt/my mail tools/purlox", "\"/opt/my mail tools/purlox\""},
                      TQuoteCase{"Quote", "/opt/a\"b/purlox", "\"/opt/a\\\\\"b/purlox\""},
                      TQuoteCase{"Dollar", "/opt/$HOME/purlox", "\"/opt/\\\\$HOME/purlox\""},
                      TQuoteCase{"Backtick", "/opt/`id`/purlox", "\"/opt/\\\\`id\\\\`/purlox\""},
                      TQuoteCase{"Backslash", "/opt/a\\b/purlox", "\"/opt/a\\\\\\\\b/purlox\""},
                      TQuoteCase{"Percent", "/opt/100%f/purlox", "\"/opt/100%%f/purlox\""},
                      TQuoteCase{"LineBreakAndTab", "/opt/a\nb\tc/purlox", "\"/opt/a\\nb\\tc/purlox\""},
                      TQuoteCase{"Reserved", "/opt/x;y|z&(w)<v>'u'*?#~/p", "\"/opt/x;y|z&(w)<v>'u'*?#~/p\""}),
    [](const ::testing::TestParamInfo<TQuoteCase>& info) { return std::string(info.param.Name); });

TEST(DesktopEntryTest, UnquotingRefusesWhatAShellWouldSplitOrExpand) {
    // In turn: an unclosed quote, a second argument after the quote, an unquoted space, a dollar
    // under only one backslash, an escape outside quotes, and an unquoted field code; a plain path
    // without quotes is accepted.
    for (const char* value : {"\"/opt/a", "\"/opt/a\" --evil", "/opt/a b", "\"/opt/\\$x\"", "\\q", "/opt/%f"}) {
        EXPECT_FALSE(TAutostartDesktopEntry::UnquoteExecArgument(value)) << value;
    }
    EXPECT_EQ(TAutostartDesktopEntry::UnquoteExecArgument("/usr/bin/purlox"), "/usr/bin/purlox");
}

// ---- the Run key through TRegistry ----

class RunKeyTest : public ::testing::Test {
protected:
    TIsolatedXdg Xdg;
};

TEST_F(RunKeyTest, AWrittenValueIsADesktopEntryInTheFirstSystemConfigFolder) {
    // Space, apostrophe, quotes and dollar together exercise the quoting end to end.
    const std::string path = "/opt/Mail Tools/it's \"$5\"/purlox";
    {
        // Scoped so this TRegistry is destroyed before the file is checked.
        TRegistry registry(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(registry.OpenKey(RunKey, true));
        registry.WriteString("Vexmar", path);
    }
    // TryExec carries the path as it is; only Exec is quoted and escaped.
    EXPECT_EQ(ReadFile(Xdg.EntryFile()),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Purlox\n"
              "TryExec=/opt/Mail Tools/it's \"$5\"/purlox\n"
              "Exec=\"/opt/Mail Tools/it's \\\\\"\\\\$5\\\\\"/purlox\"\n"
              "X-GNOME-Autostart-enabled=true\n");
    EXPECT_EQ(ModeOf(Xdg.EntryFile()), 0644u);
    EXPECT_FALSE(Exists(Xdg.Temp.File("xdg-second/autostart"))) << "only the first folder of XDG_CONFIG_DIRS";

    // Read back through a fresh TRegistry, the value is the original, unquoted path.
    TRegistry registry(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey(RunKey, false));
    ASSERT_TRUE(registry.ValueExists("Vexmar"));
    EXPECT_EQ(registry.ReadString("Vexmar"), path);
}

TEST_F(RunKeyTest, CreatingTheKeyCreatesMissingFoldersButOpeningDoesNot) {
    TRegistry registry(HKEY_LOCAL_MACHINE);
    // Opening without create fails on a missing folder and must not create it.
    EXPECT_FALSE(registry.OpenKey(RunKey, false));
    EXPECT_FALSE(Exists(Xdg.AutostartFolder()));
    EXPECT_TRUE(registry.OpenKey(RunKey, true));
    struct stat info {};
    ASSERT_EQ(stat(Xdg.AutostartFolder().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
}

TEST_F(RunKeyTest, DeletingAValueRemovesItsFileOnly) {
    // The folders are made by hand so opening without create succeeds; other.desktop must outlive
    // the delete.
    mkdir(Xdg.ConfigDir.c_str(), 0755);
    mkdir(Xdg.AutostartFolder().c_str(), 0755);
    WriteFile(Xdg.AutostartFolder() + "/other.desktop", "[Desktop Entry]\nExec=other\n");
    TRegistry registry(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey(RunKey, false));
    registry.WriteString("Vexmar", "/usr/bin/purlox");
    EXPECT_TRUE(registry.DeleteValue("Vexmar"));
    EXPECT_FALSE(registry.DeleteValue("Vexmar")) << "nothing left to remove";
    EXPECT_EQ(NamesIn(Xdg.AutostartFolder()), std::vector<std::string>{"other.desktop"});
}

// Each value is a file of its own here: a batch writes and removes them in turn.
TEST_F(RunKeyTest, ABatchWritesAndRemovesEntries) {
    mkdir(Xdg.ConfigDir.c_str(), 0755);
    mkdir(Xdg.AutostartFolder().c_str(), 0755);
    // The file of value "Old" is its name plus .desktop.
    WriteFile(Xdg.AutostartFolder() + "/Old.desktop", TAutostartDesktopEntry::Format("/old/purlox"));
    TRegistryBatch batch(RunKey);
    batch.WriteString("Vexmar", "/usr/bin/purlox");
    batch.DeleteValue("Old");
    // Deleting an absent value is no error in a batch: the commit below must not throw.
    batch.DeleteValue("NeverThere");
    TRegistry registry(HKEY_LOCAL_MACHINE);
    registry.Commit(batch);
    EXPECT_EQ(NamesIn(Xdg.AutostartFolder()), std::vector<std::string>{"Vexmar.desktop"});
    EXPECT_EQ(TAutostartDesktopEntry::ProgramPath(ReadFile(Xdg.EntryFile())), "/usr/bin/purlox");

    TRegistryBatch refused(RunKey);
    refused.WriteInteger("Vexmar", 1);
    EXPECT_THROW(registry.Commit(refused), ERegistryException) << "only texts are start-up entries";
}

TEST_F(RunKeyTest, NoOtherKeyAndNoOtherPlaceCanBeReached) {
    TRegistry registry(HKEY_LOCAL_MACHINE);
    // Both the parent key and a subkey are refused even with create, while the Run key's name
    // matches without case and with a leading backslash.
    EXPECT_FALSE(registry.OpenKey("Software\\Microsoft", true));
    EXPECT_FALSE(registry.OpenKey("Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Sub", true));
    ASSERT_TRUE(registry.OpenKey("\\software\\microsoft\\windows\\currentversion\\run", true));
    // Names that would leave the folder, nest, hide the file or be empty all throw, and nothing is
    // written anywhere.
    for (const char* name : {"../../escape", "sub/entry", ".hidden", ""}) {
        EXPECT_THROW(registry.WriteString(name, "/usr/bin/purlox"), ERegistryException) << name;
    }
    EXPECT_THROW(registry.WriteInteger("Vexmar", 1), ERegistryException) << "only texts are start-up entries";
    EXPECT_EQ(NamesIn(Xdg.AutostartFolder()), std::vector<std::string>{});
    EXPECT_FALSE(Exists(Xdg.Temp.File("escape.desktop")));
}

// A regular file where a folder of the path is expected stops root as well as
// any other user: the folder can neither be created nor written.
TEST_F(RunKeyTest, WithoutRightsOnTheFolderTheKeyCannotBeOpened) {
    const std::string blocker = Xdg.Temp.File("blocker");
    WriteFile(blocker, "");
    // The configured folder lies beneath a regular file, so it can be neither created nor opened.
    TScopedEnv dirs("XDG_CONFIG_DIRS", blocker + "/xdg");
    TRegistry registry(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(registry.OpenKey(RunKey, true));
    EXPECT_FALSE(registry.OpenKey(RunKey, false));
    EXPECT_THROW(registry.WriteString("Vexmar", "/usr/bin/purlox"), ERegistryException);
    EXPECT_EQ(ReadFile(blocker), "");
}

// ---- where the folders are ----

struct TXdgCase {
    // Environment values to set, and the three folders expected back.
    const char* Name;
    const char* ConfigHome;
    const char* DataHome;
    const char* ConfigDirs;
    std::string ExpectedConfigHome;
    std::string ExpectedDataHome;
    std::string ExpectedFirstConfigDir;
};

class XdgDirsTest : public ::testing::TestWithParam<TXdgCase> {};

TEST_P(XdgDirsTest, FollowTheBaseDirectoryRules) {
    const TXdgCase& c = GetParam();
    // A fixed HOME makes the default folders predictable.
    TScopedEnv home("HOME", "/home/tester");
    TScopedEnv config("XDG_CONFIG_HOME", c.ConfigHome);
    TScopedEnv data("XDG_DATA_HOME", c.DataHome);
    TScopedEnv dirs("XDG_CONFIG_DIRS", c.ConfigDirs);
    EXPECT_EQ(TXdgDirs::ConfigHome(), c.ExpectedConfigHome);
    EXPECT_EQ(TXdgDirs::DataHome(), c.ExpectedDataHome);
    EXPECT_EQ(TXdgDirs::FirstConfigDir(), c.ExpectedFirstConfigDir);
}

// Set values are used as they are; empty ones fall back to HOME-based defaults and /etc/xdg;
// relative values count as unset and relative entries of the list are passed over, as are empty
// list entries.
INSTANTIATE_TEST_SUITE_P(Variables, XdgDirsTest,
                         ::testing::Values(TXdgCase{"Set", "/c", "/d", "/x1:/x2", "/c", "/d", "/x1"},
                                           TXdgCase{"Empty", "", "", "", "/home/tester/.config",
                                                    "/home/tester/.local/share", "/etc/xdg"},
                                           TXdgCase{"RelativeIsIgnored", "rel/c", "rel/d", "rel:/x2",
                                                    "/home/tester/.config", "/home/tester/.local/share", "/x2"},
                                           TXdgCase{"EmptyEntriesAreSkipped", "/c", "/d", "::/x3:", "/c", "/d", "/x3"}),
                         [](const ::testing::TestParamInfo<TXdgCase>& info) { return std::string(info.param.Name); });

}  // namespace
