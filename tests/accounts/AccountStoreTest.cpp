// The accounts in the settings store: what a store written before there were
// accounts reads as, every field kept, the window's account, names, removal
// and passwords without a keyring.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accounts/AccountStore.h"
#include "platform/protection/DataProtection.h"
#include "platform/registry/Registry.h"
#include "settings/KeptCopiesSetting.h"
#include "settings/LoginMethod.h"
#include "settings/StoredSettings.h"
#include "tests/fixtures/RegistryTestSupport.h"

using namespace registry_test;

namespace {

// The key the window's own settings are kept in; writing to it directly shows what the accounts
// read from it.
constexpr const char* WindowKey = "\\Software\\Quorvel\\Vexmar\\Setup";

TAccount Sample(const std::string& name, const std::string& server, const std::string& user) {
    TAccount account;
    account.Name = name;
    account.Server = server;
    account.User = user;
    return account;
}

// What the window stores today, before any account was made.
void SeedWindowSettings(const std::string& server, const std::string& user, const std::string& password) {
    // Writes the values as the window would without a keyring, the password protected in "P", with
    // no account made.
    TRegistry registry(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKey(WindowKey, true));
    registry.WriteInteger("top", 10);
    registry.WriteString("H", server);
    registry.WriteString("I", user);
    registry.WriteBool("S", true);
    registry.WriteBinaryData("P", TDataProtection::Protect(password));
    // The kept-copies path and login method written here come back as the first account's
    // ArchivePath and Auth.
    TKeptCopiesSetting::Store("/home/you/Mail/kept");
    TLoginMethod{"SCRAM-SHA-256", ""}.Save();
}

std::vector<std::string> NamesOf(const std::vector<TAccount>& accounts) {
    std::vector<std::string> names;
    for (const TAccount& account : accounts) {
        names.push_back(account.Name);
    }
    return names;
}

// Each case gets isolated XDG folders, with XDG_STATE_HOME inside them too; the last run and
// notified failure are kept there, not in the settings file.
class AccountStoreTest : public ::testing::Test {
protected:
    TIsolatedXdg Xdg;
    TScopedEnv State{"XDG_STATE_HOME", Xdg.Temp.File("state")};
};

// An empty store has no account, and removing one that is not there answers false.
TEST_F(AccountStoreTest, NothingStoredIsNoAccount) {
    EXPECT_TRUE(TAccountStore::Load().empty());
    EXPECT_FALSE(TAccountStore::Find("default"));
    EXPECT_FALSE(TAccountStore::Remove("default"));
}

TEST_F(AccountStoreTest, WindowSettingsReadAsTheFirstAccountUnchanged) {
    SeedWindowSettings("pop.example.com:995", "you@example.com", "s3cret");
    // A copy of the file before loading, to show that reading the window's settings as an account
    // writes nothing.
    const std::string before = ReadFile(Xdg.SettingsFile());

    const std::vector<TAccount> accounts = TAccountStore::Load();
    ASSERT_EQ(accounts.size(), 1U);
    const TAccount& first = accounts.front();
    // The window's settings read as an account named "default", with no rule and no schedule.
    EXPECT_EQ(first.Name, "default");
    EXPECT_EQ(first.Server, "pop.example.com:995");
    EXPECT_EQ(first.User, "you@example.com");
    EXPECT_EQ(first.Auth, "SCRAM-SHA-256");
    EXPECT_EQ(first.ArchivePath, "/home/you/Mail/kept");
    EXPECT_EQ(first.Rule.Kind, TAccountRule::TKind::None);
    EXPECT_EQ(first.Schedule.Kind(), TSchedule::TKind::Off);
    EXPECT_EQ(TAccountStore::Password(first), "s3cret");
    // Reading wrote nothing.
    EXPECT_EQ(ReadFile(Xdg.SettingsFile()), before);
}

TEST_F(AccountStoreTest, EveryFieldComesBackAsSaved) {
    TSelection selection;
    selection.OlderThanDays = 30;
    // 5 << 40 is 5,497,558,138,880 bytes, beyond 32 bits, so the stored size must keep all 64.
    selection.LargerThan = int64_t{5} << 40;
    selection.FromContains = "news@";
    // Non-ASCII letters, a comma and quotes check that text is escaped and read back whole.
    selection.SubjectContains = "Grüße, \"all\"";
    selection.KeepNewest = 100;
    // A scheme, a bracketed IPv6 address and a port in one server field.
    TAccount full = Sample("work", "pop3s://[2001:db8::1]:995", "me");
    full.Auth = "PLAIN";
    full.PasswordCommand = "pass show 'mail/work'";
    full.ArchivePath = "/tmp/kept.mbox";
    full.ArchiveFormat = "mbox";
    full.AllowPlaintext = true;
    // 32 * 3 - 1 = 95 characters, as long as 32 two-digit bytes joined by 31 colons.
    full.TrustFingerprint = std::string(32 * 3 - 1, 'A');
    full.Rule = TAccountRule::Choosing(selection);
    full.Schedule = TSchedule::DailyAt(7, 30);
    // Times are given as whole seconds since the epoch.
    full.ScheduledSince = TSchedule::TTime(std::chrono::seconds(1797465600));
    full.LastRun = TSchedule::TTime(std::chrono::seconds(1797500000));
    TAccount token = Sample("family", "mail.example.net", "us");
    token.TokenCommand = "oama access us@example.net";
    token.Rule = TAccountRule::EveryMessage();
    token.Schedule = TSchedule::AtLogOn();
    const TAccount bare = Sample("shop", "pop.example.org", "orders");

    // Saved first, "default" takes the window's place; the others are added after it, and Load
    // lists all of them in the order saved.
    TAccountStore::Save(Sample("default", "first.example.com", "first"));
    for (const TAccount& account : {full, token, bare}) {
        TAccountStore::Save(account);
    }
    const std::vector<TAccount> accounts = TAccountStore::Load();
    EXPECT_EQ(NamesOf(accounts), (std::vector<std::string>{"default", "work", "family", "shop"}));
    for (const TAccount& saved : {full, token, bare}) {
        SCOPED_TRACE(saved.Name);
        const std::optional<TAccount> found = TAccountStore::Find(saved.Name);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->Server, saved.Server);
        EXPECT_EQ(found->User, saved.User);
        EXPECT_EQ(found->Auth, saved.Auth);
        EXPECT_EQ(found->PasswordCommand, saved.PasswordCommand);
        EXPECT_EQ(found->TokenCommand, saved.TokenCommand);
        EXPECT_EQ(found->ArchivePath, saved.ArchivePath);
        EXPECT_EQ(found->ArchiveFormat, saved.ArchiveFormat);
        EXPECT_EQ(found->AllowPlaintext, saved.AllowPlaintext);
        EXPECT_EQ(found->TrustFingerprint, saved.TrustFingerprint);
        // The rule is compared by kind, by its description and by the 64-bit size, rather than
        // member by member.
        EXPECT_EQ(found->Rule.Kind, saved.Rule.Kind);
        EXPECT_EQ(found->Rule.Describe(), saved.Rule.Describe());
        EXPECT_EQ(found->Rule.Selection.LargerThan, saved.Rule.Selection.LargerThan);
        EXPECT_EQ(found->Schedule, saved.Schedule);
        EXPECT_EQ(found->ScheduledSince, saved.ScheduledSince);
        EXPECT_EQ(found->LastRun, saved.LastRun);
    }
}

// The first account saved is the window's: its server, user, login method and kept-copies path are
// what the window's own readers return.
TEST_F(AccountStoreTest, FirstAccountIsTheWindowsOwnSettings) {
    TAccount first = Sample("home", "pop.example.com", "you");
    first.Auth = "APOP";
    first.ArchivePath = "/home/you/kept";
    TAccountStore::Save(first);
    TAccountStore::Save(Sample("work", "pop.work.example", "me"));

    // What the window and purlox-cli --stored read.
    EXPECT_EQ(ReadStoredLogin().Server, "pop.example.com");
    EXPECT_EQ(ReadStoredLogin().UserId, "you");
    EXPECT_EQ(TLoginMethod::Load().Method, "APOP");
    EXPECT_EQ(TKeptCopiesSetting::Read(), "/home/you/kept");

    // A change of the window's fields is a change of the first account.
    TRegistry registry(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKey(WindowKey, false));
    // Writing "H" straight into the window's key changes what Find returns for the first account
    // and leaves the second alone, so the first account is read from the window's values rather
    // than kept as a copy.
    registry.WriteString("H", "other.example.com");
    EXPECT_EQ(TAccountStore::Find("home")->Server, "other.example.com");
    EXPECT_EQ(TAccountStore::Find("work")->Server, "pop.work.example");
}

// Saving "WORK" replaces "Work", since names match in any case, yet the name stays as first saved
// and only the server changes.
TEST_F(AccountStoreTest, NamesAreMatchedInAnyCaseAndKeptAsFirstTyped) {
    TAccountStore::Save(Sample("Work", "a.example.com", "me"));
    TAccount renamed = Sample("WORK", "b.example.com", "me");
    TAccountStore::Save(renamed);
    const std::vector<TAccount> accounts = TAccountStore::Load();
    ASSERT_EQ(accounts.size(), 1U);
    EXPECT_EQ(accounts.front().Name, "Work");
    EXPECT_EQ(accounts.front().Server, "b.example.com");
    EXPECT_TRUE(TAccountStore::Find("work"));
}

TEST_F(AccountStoreTest, NamesThatCannotBeStoredAreRefused) {
    // Refused: empty, a leading dash, space, comma, backslash, a non-ASCII letter, brackets,
    // slash, "." and "..", and 65 characters; each throws EAccountError and stores nothing.
    for (const std::string& name : std::vector<std::string>{"", "-x", "a b", "a,b", "a\\b", "ü", "[x]", "a/b", ".", "..",
                                   std::string(65, 'a')}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(TAccountStore::Save(Sample(name, "pop.example.com", "u")), EAccountError);
    }
    EXPECT_TRUE(TAccountStore::Load().empty());
    // 64 characters is the longest name taken; letters, digits and "@", ".", "+", "_" and "-" are
    // allowed.
    TAccountStore::Save(Sample(std::string(64, 'a'), "pop.example.com", "u"));
    TAccountStore::Save(Sample("me@home.example+1_2-3", "pop.example.com", "u"));
    EXPECT_EQ(TAccountStore::Load().size(), 2U);
}

TEST_F(AccountStoreTest, RemovingAnAccountLeavesTheOthersAsTheyWere) {
    TAccountStore::Save(Sample("a", "a.example.com", "ua"));
    TAccount b = Sample("b", "b.example.com", "ub");
    b.Rule = TAccountRule::EveryMessage();
    TAccountStore::Save(b);
    TAccountStore::Save(Sample("c", "c.example.com", "uc"));

    // Remove matches "B" to "b" in any case; the second call answers false because it is already
    // gone.
    EXPECT_TRUE(TAccountStore::Remove("B"));
    EXPECT_FALSE(TAccountStore::Remove("b"));
    EXPECT_EQ(NamesOf(TAccountStore::Load()), (std::vector<std::string>{"a", "c"}));
    // With "b" gone, "a" is still the first account and so still the window's.
    EXPECT_EQ(ReadStoredLogin().Server, "a.example.com");
    // Added again, nothing of the old one comes back with it.
    TAccountStore::Save(Sample("b", "new.example.com", "ub"));
    // A name saved again starts afresh: the removed account's rule does not return.
    EXPECT_EQ(TAccountStore::Find("b")->Rule.Kind, TAccountRule::TKind::None);
}

TEST_F(AccountStoreTest, RemovingTheWindowsAccountHandsTheWindowToTheNext) {
    SeedWindowSettings("old.example.com", "old", "old-pw");
    TAccount next = Sample("next", "next.example.com", "nu");
    next.ArchivePath = "/kept/next";
    TAccountStore::Save(next);
    TAccountStore::StorePassword(next, "next-pw");

    // Removing the window's account moves the next one into the window's values: server, user,
    // password and kept-copies path.
    EXPECT_TRUE(TAccountStore::Remove("default"));
    EXPECT_EQ(NamesOf(TAccountStore::Load()), (std::vector<std::string>{"next"}));
    const TStoredLogin window = ReadStoredLogin();
    EXPECT_EQ(window.Server, "next.example.com");
    EXPECT_EQ(window.UserId, "nu");
    EXPECT_EQ(window.Password, "next-pw");
    EXPECT_EQ(TKeptCopiesSetting::Read(), "/kept/next");

    EXPECT_TRUE(TAccountStore::Remove("next"));
    EXPECT_TRUE(TAccountStore::Load().empty());
    // With no account left, the window's login reads as empty.
    EXPECT_EQ(ReadStoredLogin().Server, "");
    EXPECT_EQ(ReadStoredLogin().Password, "");
}

TEST_F(AccountStoreTest, PasswordsWithoutKeyringAreKeptEncryptedPerAccount) {
    TAccountStore::Save(Sample("a", "a.example.com", "ua"));
    TAccountStore::Save(Sample("b", "b.example.com", "ub"));
    // An account with no password stored answers none at all (an empty optional), not an empty
    // password.
    EXPECT_FALSE(TAccountStore::Password(*TAccountStore::Find("b")));
    TAccountStore::StorePassword(*TAccountStore::Find("a"), "first-secret");
    TAccountStore::StorePassword(*TAccountStore::Find("b"), "second-secret");
    EXPECT_EQ(TAccountStore::Password(*TAccountStore::Find("a")), "first-secret");
    EXPECT_EQ(TAccountStore::Password(*TAccountStore::Find("b")), "second-secret");
    // The first account's password is also the window's.
    EXPECT_EQ(ReadStoredLogin().Password, "first-secret");
    const std::string file = ReadFile(Xdg.SettingsFile());
    // Neither password is in the file as plain text.
    EXPECT_EQ(file.find("secret"), std::string::npos);
    // A password for an account never saved is refused.
    EXPECT_THROW(TAccountStore::StorePassword(Sample("c", "c.example.com", "uc"), "x"), EAccountError);
}

TEST_F(AccountStoreTest, LastRunAndNotifiedFailureAreKeptPerAccount) {
    TAccountStore::Save(Sample("a", "a.example.com", "ua"));
    TAccountStore::Save(Sample("b", "b.example.com", "ub"));
    const TSchedule::TTime when(std::chrono::seconds(1797465600));
    // Recorded as "A", the run lands on "a": names match in any case.
    TAccountStore::RecordRun("A", when);
    EXPECT_EQ(TAccountStore::Find("a")->LastRun, when);
    EXPECT_FALSE(TAccountStore::Find("b")->LastRun);

    EXPECT_FALSE(TAccountStore::NotifiedFailure("a"));
    TAccountStore::SetNotifiedFailure("a", "The login was refused.");
    EXPECT_EQ(TAccountStore::NotifiedFailure("a"), "The login was refused.");
    EXPECT_FALSE(TAccountStore::NotifiedFailure("b"));
    // Kept out of the settings file, which people keep with their dotfiles.
    const std::string settings = ReadFile(Xdg.SettingsFile());
    EXPECT_EQ(settings.find("refused"), std::string::npos);
    EXPECT_EQ(settings.find("1797465600"), std::string::npos);
    // Saving the account again keeps both; removing it forgets them.
    TAccountStore::Save(Sample("a", "a2.example.com", "ua"));
    // Saved again without LastRun in the new copy, the account keeps the run and the failure
    // already recorded.
    EXPECT_EQ(TAccountStore::Find("a")->LastRun, when);
    EXPECT_EQ(TAccountStore::NotifiedFailure("a"), "The login was refused.");
    // Clearing the failure with nullopt leaves the last run alone.
    TAccountStore::SetNotifiedFailure("a", std::nullopt);
    EXPECT_FALSE(TAccountStore::NotifiedFailure("a"));
    EXPECT_EQ(TAccountStore::Find("a")->LastRun, when);
    // Removing and adding "a" again starts without a last run.
    TAccountStore::Remove("a");
    TAccountStore::Save(Sample("a", "a.example.com", "ua"));
    EXPECT_FALSE(TAccountStore::Find("a")->LastRun);
}

}  // namespace
