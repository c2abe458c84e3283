// Loading and saving the stored settings against a fake main window: every
// value's default, type rule and failure, in the order the load applies them.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/AutostartDesktopEntry.h"
#include "platform/protection/DataProtection.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryFileDamaged.h"
#include "platform/registry/RegistryTextFormat.h"
#include "platform/registry/RegistryTree.h"
#include "settings/ModuleFileName.h"
#include "settings/StoredSettings.h"
#include "tests/fixtures/PrivateMounts.h"
#include "tests/fixtures/FakeSettingsForm.h"
#include "tests/fixtures/RegistryTestSupport.h"

using namespace registry_test;

namespace {

// The key every test seeds and the load and save use, under HKEY_CURRENT_USER; StoredValues looks
// the same path up lowercased and without the leading backslash, as the parsed tree's key map
// holds it.
constexpr const char* SettingsKey = "\\Software\\Quorvel\\Vexmar\\Setup";

using TSeed = std::function<void(TRegistry&)>;

// Builds a string value whose data is the text's bytes plus one terminating zero byte, so
// Text("ab") carries 3 bytes and Text("") carries a lone zero; the type defaults to REG_SZ, and
// REG_EXPAND_SZ is passed in for the unexpanded cases.
TRegistryValue Text(const std::string& text, TRegDataType type = REG_SZ) {
    TRegistryValue value{type, std::vector<std::uint8_t>(text.begin(), text.end())};
    value.Data.push_back(0);
    return value;
}

// Stores the number's two's complement bits as four little-endian bytes, e.g. Dword(-7) gives bits
// 0xFFFFFFF9 and data {0xF9, 0xFF, 0xFF, 0xFF}, and Dword(300) gives {0x2C, 0x01, 0x00, 0x00}.
TRegistryValue Dword(std::int32_t number) {
    auto bits = static_cast<std::uint32_t>(number);
    return {REG_DWORD,
            {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
             static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)}};
}

// The seed captures the list by value, so it can run after the braced argument is gone; it writes
// the pairs in order through WriteData. Values({}) still opens and creates the key, which is how
// EmptyKey differs from a null seed that leaves no key at all.
TSeed Values(std::vector<std::pair<std::string, TRegistryValue>> values) {
    return [values](TRegistry& registry) {
        for (const auto& [name, value] : values) {
            registry.WriteData(name, value);
        }
    };
}

class SettingsTest : public ::testing::Test {
protected:
    // Opens the settings key with creation allowed and hands it to the seed; the tests read the
    // settings file straight after Seed returns, so they rely on the writes having reached the
    // file once the local registry object goes out of scope.
    void Seed(const TSeed& seed) {
        TRegistry registry(HKEY_CURRENT_USER);
        ASSERT_TRUE(registry.OpenKey(SettingsKey, true));
        seed(registry);
    }

    // The user's own start-up entry, naming another place.
    void PutStartUpEntry() {
        // Return values are ignored so that folders already made by an earlier Seed are fine; the
        // two calls go parent first because mkdir makes one level only.
        mkdir(Xdg.ConfigHome.c_str(), 0700);
        mkdir(UserEntryFolder().c_str(), 0700);
        // The entry names "/old/place/purlox", so the load test can tell an untouched entry from
        // one written again with GetModuleFileName().
        WriteFile(UserEntryFile(), TAutostartDesktopEntry::Format("/old/place/purlox"));
    }

    // The load's outcome: the exception's message, or empty.
    std::string Load(TSettingsForm& form) {
        // Only registry exceptions become a message; anything else escapes and fails the test. The
        // empty string therefore means the load finished, which is why cases expect "" for
        // success.
        try {
            LoadSettings(form);
        } catch (const ERegistryException& error) {
            return error.what();
        }
        return {};
    }

    // Parses the settings file's text directly instead of going through TRegistry, so the map
    // shows exactly what reached the disk; a file without the settings key gives an empty map.
    std::map<std::string, TRegistryValue> StoredValues() const {
        TRegistryTree tree =
            TRegistryTextFormat::Parse(ReadFile(Xdg.SettingsFile()), "HKEY_CURRENT_USER", Xdg.SettingsFile());
        std::map<std::string, TRegistryValue> values;
        auto key = tree.Keys().find("software\\quorvel\\vexmar\\setup");
        if (key != tree.Keys().end()) {
            for (const auto& entry : key->second.Values()) {
                values[entry.Name] = entry.Value;
            }
        }
        return values;
    }

    std::string UserEntryFolder() const { return Xdg.ConfigHome + "/autostart"; }
    std::string UserEntryFile() const { return UserEntryFolder() + "/Vexmar.desktop"; }

    // No desktop entry file gives nullopt; otherwise the program path is parsed out of the entry's
    // text.
    std::optional<std::string> EntryProgram() const {
        if (!Exists(UserEntryFile())) {
            return std::nullopt;
        }
        return TAutostartDesktopEntry::ProgramPath(ReadFile(UserEntryFile()));
    }

    // gtest builds a new fixture for each test, so every test gets its own XDG folders and starts
    // without a settings file.
    TIsolatedXdg Xdg;
};

// ---- loading ----

struct TLoadCase {
    const char* Name;
    // A null seed means no key is created, unlike Values({}), which makes an empty key.
    TSeed Stored;  // nothing: no settings key at all
    bool EntryBefore;
    // The expected exception message, or "" when the load must succeed.
    std::string Error;
    // The expected position: 0 when the key holds no "top", the form's design value when the load
    // stopped before reaching it.
    int Top;
    int Left;
    // Stays the design server when no "H" is stored, and becomes "" when "H" is empty or has no
    // data.
    std::string Server;
    std::string UserId;
    bool Remember;
    std::string Password;
    // True whenever no "Run" is stored; any stored number other than 0 also means on.
    bool AutoRun;
    int AutoRunSettings;  // 0: neither EnableAutoStart nor DisableAutoStart ran
};

class LoadSettingsTest : public SettingsTest, public ::testing::WithParamInterface<TLoadCase> {};

// Each case seeds, optionally places an old start-up entry, loads, then checks every form field
// and what happened to the entry.
TEST_P(LoadSettingsTest, AppliesTheStoredValuesInOrder) {
    const TLoadCase& c = GetParam();
    if (c.Stored) {
        Seed(c.Stored);
    }
    if (c.EntryBefore) {
        PutStartUpEntry();
    }
    // Taken after seeding, so FirstStart, which has no file, checks that loading does not create
    // one.
    const bool fileBefore = Exists(Xdg.SettingsFile());
    TFakeSettingsForm form;

    EXPECT_EQ(Load(form), c.Error);
    EXPECT_EQ(form.TopValue, c.Top);
    EXPECT_EQ(form.LeftValue, c.Left);
    EXPECT_EQ(form.Server, c.Server);
    EXPECT_EQ(form.UserId, c.UserId);
    EXPECT_EQ(form.Remember, c.Remember);
    EXPECT_EQ(form.Password, c.Password);
    EXPECT_EQ(form.AutoRun, c.AutoRun);
    EXPECT_EQ(form.AutoRunSettings, c.AutoRunSettings);
    EXPECT_EQ(Exists(Xdg.SettingsFile()), fileBefore) << "loading creates nothing";

    // Three outcomes: the load never reached "Run", so the old entry must be untouched; auto-run
    // is on, so the entry is rewritten with this program's path even over the old one; or auto-run
    // is off, so the entry is gone, as RunStoredAsZero shows with EntryBefore set.
    if (c.AutoRunSettings == 0) {
        EXPECT_EQ(EntryProgram(), c.EntryBefore ? std::optional<std::string>("/old/place/purlox") : std::nullopt)
            << "the start-up entry is not touched";
    } else if (c.AutoRun) {
        EXPECT_EQ(EntryProgram(), GetModuleFileName()) << "written again at every start";
    } else {
        EXPECT_EQ(EntryProgram(), std::nullopt);
    }
}

// The fake form's design values are what a load leaves in place for every value it never reached.
const std::string DesignServer = TFakeSettingsForm::DesignServer;
const std::string DesignUser = TFakeSettingsForm::DesignUserId;
constexpr int DesignTop = TFakeSettingsForm::DesignTop;
constexpr int DesignLeft = TFakeSettingsForm::DesignLeft;

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadSettingsTest,
    ::testing::
        Values(
            TLoadCase{"FirstStart", nullptr, false, "", 0, 0, DesignServer, DesignUser, false, "", true, 1},
            TLoadCase{"EmptyKey", Values({}), false, "", 0, 0, DesignServer, DesignUser, false, "", true, 1},
            TLoadCase{"AllValues",
                      Values({{"top", Dword(10)},
                              {"left", Dword(20)},
                              {"Run", Dword(1)},
                              {"H", Text("mail.example.org")},
                              {"I", Text("alice")},
                              {"S", Dword(0)}}),
                      false, "", 10, 20, "mail.example.org", "alice", false, "", true, 1},
            TLoadCase{"RunStoredAsZero", Values({{"Run", Dword(0)}}), true, "", 0, 0, DesignServer, DesignUser, false,
                      "", false, 1},
            TLoadCase{"RunAnyOtherNumberIsOn", Values({{"Run", Dword(-7)}}), false, "", 0, 0, DesignServer, DesignUser,
                      false, "", true, 1},
            TLoadCase{"NegativePosition", Values({{"top", Dword(-20)}, {"left", Dword(-1280)}}), false, "", -20, -1280,
                      DesignServer, DesignUser, false, "", true, 1},
            TLoadCase{"EmptyServer", Values({{"H", Text("")}}), false, "", 0, 0, "", DesignUser, false, "", true, 1},
            TLoadCase{"ServerWithoutData",
                      Values({{"H", {REG_BINARY, {}}}}), false, "", 0, 0, "", DesignUser, false, "", true, 1},
            TLoadCase{
                "ServerUnexpanded",
                Values({{"H", Text("%HOST%", REG_EXPAND_SZ)}}), false, "", 0, 0, "%HOST%", DesignUser, false, "", true,
                1},
            TLoadCase{"RememberWithoutPassword",
                      Values({{"S", Dword(1)}}), false, "", 0, 0, DesignServer, DesignUser, true, "", true, 1},
            TLoadCase{"PlainTextPassword",
                      Values({{"S", Dword(1)}, {"P", Text("pl@in")}}), false, "", 0, 0, DesignServer, DesignUser, true,
                      "pl@in", true, 1},
            TLoadCase{
                "ExpandTextPassword", Values({{"S", Dword(1)}, {"P", Text("%PW%", REG_EXPAND_SZ)}}), false, "", 0, 0,
                DesignServer, DesignUser, true, "%PW%", true, 1},
            TLoadCase{
                "ProtectedPassword",
                [](TRegistry& r) {
                    // "S" goes through WriteBool and "P" is the binary form from
                    // TDataProtection::Protect, so the load must unprotect it back to "s3cret".
                    r.WriteBool("S", true);
                    r.WriteBinaryData("P", TDataProtection::Protect("s3cret"));
                },
                false, "", 0, 0, DesignServer, DesignUser, true, "s3cret", true, 1},
            TLoadCase{"PasswordNotRemembered", Values({{"S", Dword(0)}, {"P", Text("x")}}), false, "", 0, 0,
                      DesignServer, DesignUser, false, "", true, 1},
            TLoadCase{"PasswordWithoutRememberValue", Values({{"P", Text("x")}}), false, "", 0, 0, DesignServer,
                      DesignUser, false, "", true, 1},
            TLoadCase{"PasswordWithoutDataOfAnyType", Values({{"S", Dword(1)}, {"P", {REG_DWORD, {}}}}), false, "", 0,
                      0, DesignServer, DesignUser, true, "", true, 1},
            TLoadCase{"PasswordThatCannotBeUnprotected",
                      Values({{"S", Dword(1)}, {"P", {REG_BINARY, std::vector<std::uint8_t>(40, 1)}}}), false, "", 0, 0,
                      DesignServer, DesignUser, true, "", true, 1},
            TLoadCase{"PasswordOfAnotherType", Values({{"S", Dword(1)}, {"P", Dword(5)}}), false,
                      "Invalid data type for 'P'", 0, 0, DesignServer, DesignUser, true, "", true, 1},
            TLoadCase{"TopAsALongText", Values({{"top", Text("123456789")}, {"left", Dword(5)}, {"H", Text("h")}}),
                      false, "Failed to get data for 'top'", DesignTop, DesignLeft, DesignServer, DesignUser, false, "",
                      true, 0},
            TLoadCase{"LeftAsAShortText", Values({{"top", Dword(7)}, {"left", Text("12")}, {"Run", Dword(0)}}), true,
                      "Invalid data type for 'left'", 7, DesignLeft, DesignServer, DesignUser, false, "", true, 0},
            TLoadCase{"RunAsAText", Values({{"Run", Text("1")}, {"H", Text("h")}}), true, "Invalid data type for 'Run'",
                      0, 0, DesignServer, DesignUser, false, "", true, 0},
            TLoadCase{"ServerAsANumber", Values({{"Run", Dword(0)}, {"H", Dword(1)}, {"I", Text("bob")}}), false,
                      "Invalid data type for 'H'", 0, 0, DesignServer, DesignUser, false, "", false, 1},
            TLoadCase{"RememberAsBytes",
                      Values({{"I", Text("bob")}, {"S", {REG_BINARY, {1, 2, 3, 4, 5}}}, {"P", Text("x")}}), false,
                      "Failed to get data for 'S'", 0, 0, DesignServer, "bob", false, "", true, 1}),
    [](const ::testing::TestParamInfo<TLoadCase>& info) { return std::string(info.param.Name); });

// The appended line breaks the file after a valid "top"=1, yet TopValue keeps its design value, so
// the whole file is parsed before any value is applied.
TEST_F(SettingsTest, ADamagedSettingsFileIsReportedAndNothingIsApplied) {
    Seed(Values({{"top", Dword(1)}}));
    WriteFile(Xdg.SettingsFile(), ReadFile(Xdg.SettingsFile()) + "\"left\"=dword:xyz\n");
    TFakeSettingsForm form;
    try {
        LoadSettings(form);
        ADD_FAILURE() << "a damaged file must be reported";
    } catch (const ERegistryFileDamaged& error) {
        // The damaged-file message must name the settings file's path; what() is streamed as well,
        // so a failure shows the full message.
        EXPECT_NE(std::string(error.what()).find(Xdg.SettingsFile()), std::string::npos) << error.what();
    }
    EXPECT_EQ(form.TopValue, DesignTop);
    EXPECT_EQ(form.AutoRunSettings, 0);
}

// A store that exists but cannot be read is reported like a damaged one:
// nothing is applied, and the close leaves it alone.
TEST_F(SettingsTest, ASettingsFileThatCannotBeReadIsReportedAndLeftAlone) {
    // Making the settings file's own path a folder gives a store that exists but cannot be read;
    // the parents come first because mkdir makes one level only.
    ASSERT_EQ(mkdir(Xdg.ConfigHome.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(Xdg.SettingsFolder().c_str(), 0700), 0);
    ASSERT_EQ(mkdir(Xdg.SettingsFile().c_str(), 0700), 0);
    TFakeSettingsForm form;
    EXPECT_EQ(Load(form), "The registry file '" + Xdg.SettingsFile() +
                              "' cannot be read: it is a folder, not a file. The file has been left unchanged.");
    EXPECT_EQ(form.TopValue, DesignTop);
    EXPECT_EQ(form.AutoRunSettings, 0);

    // The save must neither throw nor write into that folder: NamesIn lists its entries and must
    // find none.
    EXPECT_NO_THROW(SaveSettings(form));
    EXPECT_EQ(NamesIn(Xdg.SettingsFile()), std::vector<std::string>{});
}

// ---- saving ----

struct TSaveCase {
    const char* Name;
    TSeed Stored;
    // Even when the load reports this error, the case goes on to change and save the form.
    std::string LoadError;                           // the window opens all the same, and closes
    std::function<void(TFakeSettingsForm&)> Change;  // what the user did before closing
    // "P" is left out of this map because protected bytes are not compared literally.
    std::map<std::string, TRegistryValue> Expected;  // "P" is checked by its protected text below
    // nullopt means the save must leave no "P"; an empty string means a "P" protecting "".
    std::optional<std::string> Password;             // the text "P" must protect, or no "P"
};

class SaveSettingsTest : public SettingsTest, public ::testing::WithParamInterface<TSaveCase> {};

// "P" is taken out of the stored map before comparing, then checked on its own by type and by
// unprotecting it.
TEST_P(SaveSettingsTest, StoresTheWindowsState) {
    const TSaveCase& c = GetParam();
    if (c.Stored) {
        Seed(c.Stored);
    }
    TFakeSettingsForm form;
    ASSERT_EQ(Load(form), c.LoadError);
    c.Change(form);
    SaveSettings(form);

    std::map<std::string, TRegistryValue> stored = StoredValues();
    std::optional<TRegistryValue> password;
    if (auto it = stored.find("P"); it != stored.end()) {
        password = it->second;
        stored.erase(it);
    }
    EXPECT_EQ(stored, c.Expected);
    ASSERT_EQ(password.has_value(), c.Password.has_value());
    if (c.Password) {
        EXPECT_EQ(password->Type, REG_BINARY);
        EXPECT_EQ(TDataProtection::Unprotect(password->Data), *c.Password);
        // Skipped for an empty password, because find("") matches at position 0 in any file.
        if (!c.Password->empty()) {
            EXPECT_EQ(ReadFile(Xdg.SettingsFile()).find(*c.Password), std::string::npos) << "never in the clear";
        }
    }
}

// The six values every save writes, with the types the load accepts: DWORDs for the position and
// for the two flags as 1 or 0, and zero-terminated text for "H" and "I"; e.g. Saved(0, 0, true,
// ...) holds "Run" as Dword(1) and "S" as Dword(0).
std::map<std::string, TRegistryValue> Saved(int top, int left, bool run, const std::string& server,
                                            const std::string& user, bool remember) {
    return {{"top", Dword(top)}, {"left", Dword(left)}, {"Run", Dword(run ? 1 : 0)},
            {"H", Text(server)}, {"I", Text(user)},     {"S", Dword(remember ? 1 : 0)}};
}

// Across the cases, plain-text "P" becomes binary, "P" is removed whenever "S" ends at 0, and a
// remembered empty password still gets a "P". In the last case the load stops at "Run"
// (Text("yes"), 4 bytes), so the binary "H" is never read, and the save replaces both with values
// of the proper types.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveSettingsTest,
    ::testing::Values(
        TSaveCase{"FirstClose", nullptr, "", [](TFakeSettingsForm&) {},
                  Saved(0, 0, true, DesignServer, DesignUser, false), std::nullopt},
        TSaveCase{"TypedValues", nullptr, "",
                  [](TFakeSettingsForm& f) {
                      f.TopValue = 300;
                      f.LeftValue = 40;
                      f.Server = "pop.m\xc3\xbcller.de";
                      // An empty user id is still written, as Text("") with its lone zero byte,
                      // not dropped.
                      f.UserId = "";
                      f.AutoRun = false;
                  },
                  Saved(300, 40, false, "pop.m\xc3\xbcller.de", "", false), std::nullopt},
        TSaveCase{"NegativePosition", nullptr, "",
                  [](TFakeSettingsForm& f) {
                      // Negative positions go out as two's complement DWORDs, e.g. -20 is stored
                      // as {0xEC, 0xFF, 0xFF, 0xFF}.
                      f.TopValue = -20;
                      f.LeftValue = -1280;
                  },
                  Saved(-20, -1280, true, DesignServer, DesignUser, false), std::nullopt},
        TSaveCase{"RememberedEmptyPassword", Values({{"S", Dword(1)}}), "", [](TFakeSettingsForm&) {},
                  Saved(0, 0, true, DesignServer, DesignUser, true), ""},
        TSaveCase{"PlainPasswordIsReplacedByItsProtectedForm", Values({{"S", Dword(1)}, {"P", Text("plain-secret")}}),
                  "", [](TFakeSettingsForm&) {}, Saved(0, 0, true, DesignServer, DesignUser, true), "plain-secret"},
        TSaveCase{"TypedPassword", nullptr, "",
                  [](TFakeSettingsForm& f) {
                      f.Remember = true;
                      // Quotes and a backslash must come back byte for byte after protection, and
                      // must not show up in the file's raw text.
                      f.Password = "typed \"pass\" \\ word";
                  },
                  Saved(0, 0, true, DesignServer, DesignUser, true), "typed \"pass\" \\ word"},
        TSaveCase{"PasswordIsDeletedWhenNotRemembered", Values({{"S", Dword(0)}, {"P", Text("old-secret")}}), "",
                  [](TFakeSettingsForm&) {}, Saved(0, 0, true, DesignServer, DesignUser, false), std::nullopt},
        TSaveCase{"UntickingDeletesThePassword", Values({{"S", Dword(1)}, {"P", Text("old-secret")}}), "",
                  [](TFakeSettingsForm& f) { f.Remember = false; }, Saved(0, 0, true, DesignServer, DesignUser, false),
                  std::nullopt},
        TSaveCase{"ValuesOfOtherTypesAreReplaced", Values({{"H", {REG_BINARY, {1}}}, {"Run", Text("yes")}}),
                  "Invalid data type for 'Run'", [](TFakeSettingsForm& f) { f.Server = "s"; },
                  Saved(0, 0, true, "s", DesignUser, false), std::nullopt}),
    [](const ::testing::TestParamInfo<TSaveCase>& info) { return std::string(info.param.Name); });

// A full round trip through the file with two separate forms, so nothing can carry over in memory.
TEST_F(SettingsTest, WhatIsSavedIsLoadedAgain) {
    TFakeSettingsForm first;
    ASSERT_EQ(Load(first), "");
    first.TopValue = -5;
    first.LeftValue = 77;
    first.Server = "pop.example.net";
    first.UserId = "carol";
    first.Remember = true;
    first.Password = "pa55 w0rd";
    first.AutoRun = false;
    SaveSettings(first);

    TFakeSettingsForm second;
    ASSERT_EQ(Load(second), "");
    EXPECT_EQ(second.TopValue, -5);
    EXPECT_EQ(second.LeftValue, 77);
    EXPECT_EQ(second.Server, "pop.example.net");
    EXPECT_EQ(second.UserId, "carol");
    EXPECT_TRUE(second.Remember);
    EXPECT_EQ(second.Password, "pa55 w0rd");
    EXPECT_FALSE(second.AutoRun) << "the choice stays off across restarts";
}

// These tests run without a keyring (the session bus points at nothing; the
// keyring's own cases are StoredSettingsKeyringTest): the password stays in
// the file as "P", and the window is told so at each load and save.
TEST_F(SettingsTest, WithoutAKeyringThePasswordStaysInTheFileAndTheWindowIsToldSo) {
    // Even with no password kept, the load tells the window once where a ticked password would go.
    TFakeSettingsForm unticked;
    ASSERT_EQ(Load(unticked), "");
    EXPECT_EQ(unticked.PasswordPlaces, std::vector<std::string>{PasswordInFileText}) << "what ticking would do";
    SaveSettings(unticked);
    // Saving with Remember off adds no second notice, so the list still holds exactly one entry.
    EXPECT_EQ(unticked.PasswordPlaces, std::vector<std::string>{PasswordInFileText})
        << "no password kept, nothing told";

    TFakeSettingsForm form;
    form.Remember = true;
    form.Password = "file-kept";
    // This form was never loaded, so its single notice comes from the save alone.
    SaveSettings(form);
    EXPECT_EQ(form.PasswordPlaces, std::vector<std::string>{PasswordInFileText});
    EXPECT_EQ(TDataProtection::Unprotect(StoredValues()["P"].Data), "file-kept");

    TFakeSettingsForm loaded;
    ASSERT_EQ(Load(loaded), "");
    EXPECT_EQ(loaded.Password, "file-kept");
    EXPECT_EQ(loaded.PasswordPlaces, std::vector<std::string>{PasswordInFileText});
}

// A folder where the lock file belongs stops every write, for root too.
TEST_F(SettingsTest, AKeyThatCannotBeWrittenAtCloseKeepsThePreviousValuesSilently) {
    Seed(Values({{"top", Dword(1)}, {"H", Text("old.example.com")}}));
    const std::string before = ReadFile(Xdg.SettingsFile());
    // Seed leaves the lock file next to the settings file, so it is removed first, or mkdir would
    // fail with EEXIST.
    unlink((Xdg.SettingsFile() + ".lock").c_str());
    ASSERT_EQ(mkdir((Xdg.SettingsFile() + ".lock").c_str(), 0700), 0);
    TFakeSettingsForm form;
    form.TopValue = 999;
    form.Server = "new.example.com";
    // The save must swallow the failed lock and leave the earlier file byte for byte.
    EXPECT_NO_THROW(SaveSettings(form));
    EXPECT_EQ(ReadFile(Xdg.SettingsFile()), before);
}

// The save reads the existing file first; when that file is damaged, it keeps those bytes exactly
// and raises nothing.
TEST_F(SettingsTest, ADamagedFileIsNotReplacedAtClose) {
    Seed(Values({{"top", Dword(1)}}));
    const std::string damaged = ReadFile(Xdg.SettingsFile()) + "not a registry line\n";
    WriteFile(Xdg.SettingsFile(), damaged);
    TFakeSettingsForm form;
    EXPECT_NO_THROW(SaveSettings(form));
    EXPECT_EQ(ReadFile(Xdg.SettingsFile()), damaged);
}

// ---- a save is one replacement: all of it or none of it ----

struct TOneReplacementCase {
    const char* Name;
    TSeed Stored;  // nothing: the first save ever
    std::function<void(TFakeSettingsForm&)> Change;
    // Expected in std::map order, which is byte-wise, so the uppercase names come before "left"
    // and "top".
    std::vector<std::string> Names;
};

class SaveInOneStepTest : public SettingsTest, public ::testing::WithParamInterface<TOneReplacementCase> {};

// Watched from the kernel's side: one rename over the settings file per save,
// so that no reader and no failure can ever meet half of a save.
TEST_P(SaveInOneStepTest, ReplacesTheFileOnceWithEveryValue) {
    const TOneReplacementCase& c = GetParam();
    if (c.Stored) {
        Seed(c.Stored);
    } else {
        // Without a seed the folder does not exist yet, and it must exist before TReplacementCount
        // can watch it.
        ASSERT_EQ(mkdir(Xdg.ConfigHome.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(Xdg.SettingsFolder().c_str(), 0700), 0);
    }
    TFakeSettingsForm form;
    form.TopValue = 31;
    form.Server = "pop.example.org";
    c.Change(form);
    // Started after seeding, so the seed's own writes are not counted; exactly one replacement of
    // the file must follow.
    TReplacementCount replacements(Xdg.SettingsFolder());
    SaveSettings(form);
    EXPECT_EQ(replacements.Of("HKEY_CURRENT_USER.reg"), 1);
    std::vector<std::string> names;
    for (const auto& [name, value] : StoredValues()) {
        names.push_back(name);
    }
    EXPECT_EQ(names, c.Names);
    EXPECT_EQ(StoredValues()["top"], Dword(31));
    EXPECT_EQ(StoredValues()["H"], Text("pop.example.org"));
}

// In PasswordDropped, the value "X", which the save itself never writes, must survive while "P" is
// removed, so a save keeps a key's other values.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveInOneStepTest,
    ::testing::Values(
        TOneReplacementCase{"FirstSave", nullptr, [](TFakeSettingsForm&) {}, {"H", "I", "Run", "S", "left", "top"}},
        TOneReplacementCase{"RememberedPassword",
                            Values({{"top", Dword(1)}}),
                            [](TFakeSettingsForm& f) {
                                f.Remember = true;
                                f.Password = "secret";
                            },
                            {"H", "I", "P", "Run", "S", "left", "top"}},
        TOneReplacementCase{"PasswordDropped",
                            Values({{"S", Dword(1)}, {"P", Text("old")}, {"X", Text("kept")}}),
                            [](TFakeSettingsForm& f) { f.Remember = false; },
                            {"H", "I", "Run", "S", "X", "left", "top"}}),
    [](const ::testing::TestParamInfo<TOneReplacementCase>& info) { return std::string(info.param.Name); });

struct THalfFailedSaveCase {
    const char* Name;
    // Makes the save fail part-way through its values; what it returns undoes that.
    std::function<std::shared_ptr<void>(TIsolatedXdg&, TFakeSettingsForm&)> Fault;
};

class HalfFailedSaveTest : public SettingsTest, public ::testing::WithParamInterface<THalfFailedSaveCase> {};

// Each fault strikes after "top", "left" and "Run" could have been stored on
// their own; the earlier file must come through byte for byte all the same.
TEST_P(HalfFailedSaveTest, LeavesThePreviousFileWholeSilently) {
    // "P" and "S"=1 are seeded so the earlier file holds a password the failed save must not lose;
    // the form is not loaded, so its values all come from the assignments below.
    Seed(Values({{"top", Dword(1)}, {"H", Text("old.example.com")}, {"S", Dword(1)}, {"P", Text("old")}}));
    const std::string before = ReadFile(Xdg.SettingsFile());
    TFakeSettingsForm form;
    form.TopValue = 999;
    form.LeftValue = -12;
    form.Server = "new.example.com";
    {
        // The fault's undo runs when the shared_ptr leaves this block, before the file is read
        // back, and shared_ptr<void> still calls the destructor of the type it was made with.
        std::shared_ptr<void> fault = GetParam().Fault(Xdg, form);
        EXPECT_NO_THROW(SaveSettings(form));
    }
    EXPECT_EQ(ReadFile(Xdg.SettingsFile()), before);
    // Sorted because no order is assumed from NamesIn; only the settings file and its lock may
    // remain.
    std::vector<std::string> names = NamesIn(Xdg.SettingsFolder());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"HKEY_CURRENT_USER.reg", "HKEY_CURRENT_USER.reg.lock"}))
        << "no temporary file may be left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, HalfFailedSaveTest,
    ::testing::Values(
        // The file may not grow past what "top", "left" and "Run" need: the long server is too much.
        THalfFailedSaveCase{"FileTooLargeAtTheServer",
                            [](TIsolatedXdg&, TFakeSettingsForm& form) -> std::shared_ptr<void> {
                                // A 2000-byte server cannot fit under the 1024-byte limit the
                                // returned object sets up for its lifetime.
                                form.Server = std::string(2000, 's');
                                return std::make_shared<TFileSizeLimit>(1024);
                            }},
        // The key protecting the password cannot be made: a file stands where its folder belongs.
        THalfFailedSaveCase{"PasswordCannotBeProtected",
                            [](TIsolatedXdg& xdg, TFakeSettingsForm& form) -> std::shared_ptr<void> {
                                form.Remember = true;
                                form.Password = "new-secret";
                                // The blocker is a regular file, so nothing can be created under
                                // XDG_DATA_HOME, which points beneath it, while the returned
                                // object holds that setting.
                                const std::string blocker = xdg.Temp.File("blocker");
                                WriteFile(blocker, "");
                                return std::make_shared<TScopedEnv>("XDG_DATA_HOME", blocker + "/data");
                            }}),
    [](const ::testing::TestParamInfo<THalfFailedSaveCase>& info) { return std::string(info.param.Name); });

// How the save on a full disk ended, as the child process that ran it exits.
enum TDiskOutcome : int {
    // The child reports through its exit status; 0 is the only outcome the test accepts.
    DiskKeptTheFile = 0,
    DiskFileChanged = 1,
    DiskNoRoomToPrepare = 2,
    DiskTemporaryLeft = 3,
    DiskSmallSaveFailed = 4,
    // The parent skips the test on this code instead of failing it.
    DiskNoMountNamespace = 77,
};

// Gives the failure message for each exit code; unknown codes are shown as their number.
std::string DiskOutcomeText(int outcome) {
    switch (outcome) {
        case DiskFileChanged:
            return "the settings file changed on the full disk";
        case DiskNoRoomToPrepare:
            return "the small disk could not be prepared";
        case DiskTemporaryLeft:
            return "a temporary file was left on the full disk";
        case DiskSmallSaveFailed:
            return "a save of the usual size failed on the disk too, so the fault was not the size";
        default:
            return "outcome " + std::to_string(outcome);
    }
}

// Fills the disk at `folder` but for one page: room for a settings file of
// the usual size to be replaced, not for a larger one.
bool FillButOnePage(const std::string& folder) {
    // Writes 4096-byte pages until a write fails or 100000 pages are written; it counts as full
    // only when the stop came with ENOSPC after at least one page. It then truncates to one whole
    // page below what fit, so 12 pages written (49152 bytes) end at 45056, freeing one page plus
    // any partial write.
    const int fd = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const std::string page(4096, 'f');
    off_t size = 0;
    for (int i = 0; i < 100000; ++i) {
        const ssize_t written = write(fd, page.data(), page.size());
        if (written <= 0) {
            break;
        }
        size += written;
    }
    const bool full = errno == ENOSPC && size >= 4096;
    const bool freed = ftruncate(fd, (size / 4096 - 1) * 4096) == 0;
    close(fd);
    return full && freed;
}

// Runs in a child process: the settings folder on a 64 KiB disk of its own.
TDiskOutcome SaveOnAFullDisk(const std::string& disk) {
    // The tmpfs is mounted in a private mount namespace, so only this child sees the 64 KiB disk;
    // failing to enter one or to mount gives the skip code.
    if (!EnterPrivateMounts() || mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
        return DiskNoMountNamespace;
    }
    // Moves the settings onto the small disk; the settings folder and file are expected at the
    // paths below.
    setenv("XDG_CONFIG_HOME", disk.c_str(), 1);
    const std::string folder = disk + "/purlox";
    const std::string file = folder + "/HKEY_CURRENT_USER.reg";
    TFakeSettingsForm form;
    form.Server = "old.example.com";
    // A first save of the usual size creates the file before the disk is filled, so there is an
    // earlier file to protect.
    SaveSettings(form);
    if (!Exists(file) || !FillButOnePage(disk)) {
        return DiskNoRoomToPrepare;
    }
    const std::string before = ReadFile(file);

    form.TopValue = 999;
    // Three pages of server text (12288 bytes) cannot fit in the single free page, so the
    // replacement file cannot be written.
    form.Server = std::string(3 * 4096, 's');
    SaveSettings(form);
    if (ReadFile(file) != before) {
        return DiskFileChanged;
    }
    // Only the settings file and its lock may be in the folder; any third name is a leftover
    // temporary file.
    if (NamesIn(folder).size() != 2) {
        return DiskTemporaryLeft;
    }
    // The disk had room for a save of the usual size: it was the larger file that did not fit.
    form.Server = "new.example.com";
    SaveSettings(form);
    return ReadFile(file).find("new.example.com") != std::string::npos ? DiskKeptTheFile : DiskSmallSaveFailed;
}

TEST_F(SettingsTest, ADiskFullAtTheReplacementLeavesThePreviousFileWhole) {
    const std::string disk = Xdg.Temp.File("disk");
    ASSERT_EQ(mkdir(disk.c_str(), 0700), 0);
    // The mount namespace and environment change stay in the child. _exit ends it without running
    // the copied process's atexit handlers or static destructors, and catch(...) turns any
    // exception into an exit code instead of unwinding through gtest.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int outcome = DiskNoRoomToPrepare;
        try {
            outcome = SaveOnAFullDisk(disk);
        } catch (...) {
        }
        _exit(outcome);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    // DiskNoMountNamespace means the environment could not build the disk, so the test is skipped
    // rather than failed.
    if (WEXITSTATUS(status) == DiskNoMountNamespace) {
        GTEST_SKIP() << "no private mount namespace here (neither root nor user namespaces)";
    }
    EXPECT_EQ(WEXITSTATUS(status), DiskKeptTheFile) << DiskOutcomeText(WEXITSTATUS(status));
}

// ---- the login a program without the window reads ----

TEST_F(SettingsTest, TheStoredLoginIsWhatTheWindowSavedAndTouchesNothingElse) {
    TFakeSettingsForm form;
    form.Server = "pop3s://pop.example.net";
    form.UserId = "carol";
    form.Remember = true;
    form.Password = "pa55 w0rd";
    form.AutoRun = false;
    SaveSettings(form);
    const std::string before = ReadFile(Xdg.SettingsFile());

    // Reads server, user and password without a form. The file must stay byte for byte, and no
    // start-up entry may appear even though AutoRun was saved as off.
    const TStoredLogin login = ReadStoredLogin();
    EXPECT_EQ(login.Server, "pop3s://pop.example.net");
    EXPECT_EQ(login.UserId, "carol");
    EXPECT_EQ(login.Password, "pa55 w0rd");
    EXPECT_EQ(ReadFile(Xdg.SettingsFile()), before);
    EXPECT_EQ(EntryProgram(), std::nullopt) << "the start-up entry is not applied";
}

// Cases share one key: after each one "H", "S" and "P" are deleted, which covers every name the
// cases write, and SCOPED_TRACE tags failures with the case name.
TEST_F(SettingsTest, TheStoredLoginHasNoPasswordUnlessItWasRemembered) {
    struct TCase {
        const char* Name;
        TSeed Stored;
        std::string Password;
    };
    // As in the load, "P" counts only when "S" is 1: plain text is used as is, and binary that
    // cannot be unprotected gives "".
    const TCase cases[] = {
        {"NotRemembered", Values({{"H", Text("h")}, {"S", Dword(0)}, {"P", Text("left over")}}), ""},
        {"NoChoiceStored", Values({{"H", Text("h")}, {"P", Text("left over")}}), ""},
        {"OlderPlainText", Values({{"H", Text("h")}, {"S", Dword(1)}, {"P", Text("plain")}}), "plain"},
        {"ProtectedUnderAnotherKey", Values({{"H", Text("h")}, {"S", Dword(1)}, {"P", {REG_BINARY, {1, 2, 3, 4}}}}),
         ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Seed(c.Stored);
        const TStoredLogin login = ReadStoredLogin();
        EXPECT_EQ(login.Server, "h");
        EXPECT_EQ(login.Password, c.Password);
        Seed([](TRegistry& registry) {
            for (const char* name : {"H", "S", "P"}) {
                registry.DeleteValue(name);
            }
        });
    }
}

TEST_F(SettingsTest, NoStoredSettingsIsAnEmptyLoginAndADamagedStoreIsReported) {
    // With no settings file at all, the login is empty in all three fields and nothing is thrown.
    const TStoredLogin none = ReadStoredLogin();
    EXPECT_EQ(none.Server, "");
    EXPECT_EQ(none.UserId, "");
    EXPECT_EQ(none.Password, "");

    Seed(Values({{"H", Text("h")}}));
    WriteFile(Xdg.SettingsFile(), ReadFile(Xdg.SettingsFile()) + "\"I\"=dword:xyz\n");
    // Unlike Load in this fixture, nothing catches here, so the damaged store must surface as
    // ERegistryFileDamaged.
    EXPECT_THROW(ReadStoredLogin(), ERegistryFileDamaged);
}

}  // namespace
