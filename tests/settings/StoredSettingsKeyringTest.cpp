// The remembered password with a keyring running: a real GNOME Keyring on a
// private session bus (scripts/with-keyring.sh). The password is found in the
// keyring and in no file; one kept in the file moves to the keyring at the
// next save; loading prefers the keyring; the keyring follows the file
// (unticked, another account, a save that failed); a keyring that does not
// answer leaves the password in the file, as without one.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/keyring/Keyring.h"
#include "platform/protection/DataProtection.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryTextFormat.h"
#include "platform/registry/RegistryTree.h"
#include "settings/StoredSettings.h"
#include "tests/fixtures/FakeSettingsForm.h"
#include "tests/fixtures/RegistryTestSupport.h"

using namespace registry_test;

namespace {

constexpr const char* SettingsKey = "\\Software\\Quorvel\\Vexmar\\Setup";

class KeyringSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* pid = std::getenv("PURLOX_TEST_KEYRING_PID");
        ASSERT_NE(pid, nullptr) << "run under scripts/with-keyring.sh";
        DaemonPid = static_cast<pid_t>(std::atoi(pid));
        // Each test its own server name, so that no item of another test is found.
        Server = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".example.com";
    }

    void TearDown() override {
        kill(DaemonPid, SIGCONT);
        for (const std::string& server : {Server, "other-" + Server}) {
            for (const char* user : {"ann", "bob"}) {
                Keyring.Clear(server, user);
            }
        }
    }

    void Seed(const std::function<void(TRegistry&)>& seed) {
        TRegistry registry(HKEY_CURRENT_USER);
        ASSERT_TRUE(registry.OpenKey(SettingsKey, true));
        seed(registry);
    }

    // The window as it was when closed with a remembered password.
    TFakeSettingsForm Remembering(const std::string& password) const {
        TFakeSettingsForm form;
        form.Server = Server;
        form.UserId = "ann";
        form.Remember = true;
        form.Password = password;
        return form;
    }

    bool FileHoldsPassword() const {
        TRegistry registry(HKEY_CURRENT_USER);
        return registry.OpenKey(SettingsKey, false) && registry.ValueExists("P");
    }

    // Every file of the test's configuration and data folders holding the
    // bytes (the settings file, the protection key, anything else written).
    std::vector<std::string> FilesHolding(const std::string& text) const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Xdg.Temp.Path())) {
            if (entry.is_regular_file() && ReadFile(entry.path().string()).find(text) != std::string::npos) {
                found.push_back(entry.path().string());
            }
        }
        return found;
    }

    TIsolatedXdg Xdg;
    TKeyring Keyring;
    pid_t DaemonPid = 0;
    std::string Server;
};

TEST_F(KeyringSettingsTest, TheRememberedPasswordIsInTheKeyringAndInNoFile) {
    const std::string password = "k3yring \xc3\xb6nly \"secret\"";
    TFakeSettingsForm form = Remembering(password);
    SaveSettings(form);

    EXPECT_EQ(Keyring.Lookup(Server, "ann"), std::optional<std::string>(password));
    EXPECT_FALSE(FileHoldsPassword());
    EXPECT_EQ(FilesHolding(password), std::vector<std::string>{});
    EXPECT_EQ(form.PasswordPlaces, std::vector<std::string>{PasswordInKeyringText});

    TFakeSettingsForm loaded;
    LoadSettings(loaded);
    EXPECT_TRUE(loaded.Remember);
    EXPECT_EQ(loaded.Password, password);
    EXPECT_EQ(loaded.PasswordPlaces, std::vector<std::string>{PasswordInKeyringText});

    const TStoredLogin login = ReadStoredLogin();
    EXPECT_EQ(login.Server, Server);
    EXPECT_EQ(login.UserId, "ann");
    EXPECT_EQ(login.Password, password);
}

// As an older version, or a save without a keyring, left it.
TEST_F(KeyringSettingsTest, APasswordInTheFileMovesToTheKeyringAtTheNextSave) {
    struct TCase {
        const char* Name;
        std::function<void(TRegistry&)> Password;
    };
    const TCase cases[] = {
        {"Protected", [](TRegistry& r) { r.WriteBinaryData("P", TDataProtection::Protect("moving-secret")); }},
        {"PlainText", [](TRegistry& r) { r.WriteString("P", "moving-secret"); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Seed([&](TRegistry& r) {
            r.WriteString("H", Server);
            r.WriteString("I", "ann");
            r.WriteBool("S", true);
            c.Password(r);
        });
        TFakeSettingsForm form;
        LoadSettings(form);
        ASSERT_EQ(form.Password, "moving-secret") << "read from the file while the keyring has none";
        EXPECT_EQ(Keyring.Lookup(Server, "ann"), std::nullopt) << "loading moves nothing";

        SaveSettings(form);
        EXPECT_EQ(Keyring.Lookup(Server, "ann"), std::optional<std::string>("moving-secret"));
        EXPECT_FALSE(FileHoldsPassword());
        EXPECT_EQ(FilesHolding("moving-secret"), std::vector<std::string>{});
        ASSERT_TRUE(Keyring.Clear(Server, "ann"));
    }
}

TEST_F(KeyringSettingsTest, LoadingPrefersTheKeyringToTheFile) {
    Seed([&](TRegistry& r) {
        r.WriteString("H", Server);
        r.WriteString("I", "ann");
        r.WriteBool("S", true);
        r.WriteBinaryData("P", TDataProtection::Protect("file-copy"));
    });
    Keyring.Store(Server, "ann", "keyring-copy");
    TFakeSettingsForm form;
    LoadSettings(form);
    EXPECT_EQ(form.Password, "keyring-copy");
    EXPECT_EQ(ReadStoredLogin().Password, "keyring-copy");

    // Not remembered: neither copy is read.
    Seed([](TRegistry& r) { r.WriteBool("S", false); });
    TFakeSettingsForm unticked;
    LoadSettings(unticked);
    EXPECT_EQ(unticked.Password, "");
    EXPECT_EQ(unticked.PasswordPlaces, std::vector<std::string>{PasswordInKeyringText}) << "what ticking would do";
    EXPECT_EQ(ReadStoredLogin().Password, "");
}

struct TForgetCase {
    const char* Name;
    std::function<void(TFakeSettingsForm&)> Change;
    std::optional<std::string> NewServer;  // where the password is stored after the save; nothing: nowhere
    std::string NewUser;
};

class KeyringForgetTest : public KeyringSettingsTest, public ::testing::WithParamInterface<TForgetCase> {};

// The keyring keeps the password of the account the file names, and only it.
TEST_P(KeyringForgetTest, ThePreviousAccountsPasswordLeavesTheKeyring) {
    const TForgetCase& c = GetParam();
    TFakeSettingsForm form = Remembering("first");
    SaveSettings(form);
    ASSERT_EQ(Keyring.Lookup(Server, "ann"), std::optional<std::string>("first"));

    c.Change(form);
    SaveSettings(form);
    EXPECT_EQ(Keyring.Lookup(Server, "ann"), std::nullopt);
    if (c.NewServer) {
        EXPECT_EQ(Keyring.Lookup(*c.NewServer + Server, c.NewUser), std::optional<std::string>("first"));
    }
    EXPECT_FALSE(FileHoldsPassword());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyringForgetTest,
    ::testing::Values(TForgetCase{"Unticked", [](TFakeSettingsForm& f) { f.Remember = false; }, std::nullopt, ""},
                      TForgetCase{"OtherServer", [](TFakeSettingsForm& f) { f.Server = "other-" + f.Server; },
                                  std::string("other-"), "ann"},
                      TForgetCase{"OtherUser", [](TFakeSettingsForm& f) { f.UserId = "bob"; }, std::string(""), "bob"}),
    [](const ::testing::TestParamInfo<TForgetCase>& info) { return std::string(info.param.Name); });

// The file and the keyring cannot change in one step: a save whose file is not
// replaced must not lose the password the whole previous file still names.
TEST_F(KeyringSettingsTest, ASaveThatFailsKeepsThePasswordTheFileStillNames) {
    TFakeSettingsForm form = Remembering("first");
    SaveSettings(form);
    const std::string before = ReadFile(Xdg.SettingsFile());
    unlink((Xdg.SettingsFile() + ".lock").c_str());
    ASSERT_EQ(mkdir((Xdg.SettingsFile() + ".lock").c_str(), 0700), 0);

    form.Remember = false;
    EXPECT_NO_THROW(SaveSettings(form));
    EXPECT_EQ(ReadFile(Xdg.SettingsFile()), before);
    EXPECT_EQ(Keyring.Lookup(Server, "ann"), std::optional<std::string>("first"));

    form.Remember = true;
    form.Password = "second";
    form.PasswordPlaces.clear();
    EXPECT_NO_THROW(SaveSettings(form));
    EXPECT_EQ(ReadFile(Xdg.SettingsFile()), before);
    EXPECT_EQ(form.PasswordPlaces, std::vector<std::string>{}) << "nothing was saved, so nothing is told";
    TFakeSettingsForm loaded;
    LoadSettings(loaded);
    EXPECT_EQ(loaded.Password, "second") << "the keyring, written first, already holds the new one";
}

// A stopped daemon keeps its name on the bus and never answers.
TEST_F(KeyringSettingsTest, AKeyringThatDoesNotAnswerLeavesThePasswordInTheFile) {
    ASSERT_EQ(kill(DaemonPid, SIGSTOP), 0);
    TFakeSettingsForm form = Remembering("unanswered");
    SaveSettings(form);
    EXPECT_EQ(form.PasswordPlaces, std::vector<std::string>{PasswordInFileText});
    TRegistry registry(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKey(SettingsKey, false));
    const TRegistryValue stored = registry.ReadData("P");
    EXPECT_EQ(stored.Type, REG_BINARY);
    EXPECT_EQ(TDataProtection::Unprotect(stored.Data), "unanswered");
    EXPECT_EQ(FilesHolding("unanswered"), std::vector<std::string>{}) << "protected, never in the clear";

    TFakeSettingsForm loaded;
    LoadSettings(loaded);
    EXPECT_EQ(loaded.Password, "unanswered");
    EXPECT_EQ(loaded.PasswordPlaces, std::vector<std::string>{PasswordInFileText});
    ASSERT_EQ(kill(DaemonPid, SIGCONT), 0);
}

}  // namespace
