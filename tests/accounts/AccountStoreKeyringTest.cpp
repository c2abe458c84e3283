// Accounts' passwords with a keyring running: a real GNOME Keyring on a private session bus
// (scripts/with-keyring.sh). Each account's password is in the keyring under its server and user and in no file;
// removing an account takes its password out of the keyring unless another account logs in the same way.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "accounts/AccountStore.h"
#include "platform/keyring/Keyring.h"
#include "settings/StoredSettings.h"
#include "tests/fixtures/RegistryTestSupport.h"

using namespace registry_test;

namespace {

class AccountStoreKeyringTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(std::getenv("PURLOX_TEST_KEYRING_PID"), nullptr) << "run under with-keyring.sh"; }
    void TearDown() override {
        for (const char* server : {"a.example.com", "b.example.com"}) {
            Keyring.Clear(server, "ann");
        }
    }

    static TAccount Sample(const std::string& name, const std::string& server) {
        TAccount account;
        account.Name = name;
        account.Server = server;
        account.User = "ann";
        return account;
    }

    TIsolatedXdg Xdg;
    TScopedEnv State{"XDG_STATE_HOME", Xdg.Temp.File("state")};
    TKeyring Keyring;
};

TEST_F(AccountStoreKeyringTest, EachAccountsPasswordIsInTheKeyringAndNoFile) {
    for (const auto& [name, server] : {std::pair{"first", "a.example.com"}, std::pair{"second", "b.example.com"}}) {
        TAccountStore::Save(Sample(name, server));
        TAccountStore::StorePassword(Sample(name, server), std::string(name) + "-secret");
    }
    EXPECT_EQ(Keyring.Lookup("a.example.com", "ann"), "first-secret");
    EXPECT_EQ(Keyring.Lookup("b.example.com", "ann"), "second-secret");
    EXPECT_EQ(TAccountStore::Password(*TAccountStore::Find("second")), "second-secret");
    // The window finds its account's password where it always has.
    EXPECT_EQ(ReadStoredLogin().Password, "first-secret");
    const std::string file = ReadFile(Xdg.SettingsFile());
    EXPECT_EQ(file.find("\"P\""), std::string::npos) << file;
}

TEST_F(AccountStoreKeyringTest, RemovingAnAccountForgetsItsPasswordUnlessAnotherSharesIt) {
    TAccountStore::Save(Sample("first", "a.example.com"));
    TAccountStore::Save(Sample("second", "b.example.com"));
    TAccountStore::Save(Sample("same-login", "b.example.com"));
    TAccountStore::StorePassword(Sample("second", "b.example.com"), "shared");
    TAccountStore::StorePassword(Sample("first", "a.example.com"), "own");

    ASSERT_TRUE(TAccountStore::Remove("second"));
    EXPECT_EQ(Keyring.Lookup("b.example.com", "ann"), "shared");
    EXPECT_EQ(TAccountStore::Password(*TAccountStore::Find("same-login")), "shared");
    ASSERT_TRUE(TAccountStore::Remove("same-login"));
    EXPECT_FALSE(Keyring.Lookup("b.example.com", "ann"));
    ASSERT_TRUE(TAccountStore::Remove("first"));
    EXPECT_FALSE(Keyring.Lookup("a.example.com", "ann"));
}

}  // namespace
