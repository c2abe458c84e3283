/*
 * Keeps the accounts in the user's settings store under HKEY_CURRENT_USER: one key per account,
 * plus a comma-joined list of names whose order decides which account is first. The first
 * account's server, user, folder for copies, login method and token command live in the window's
 * own keys (SettingsKey and LoginKey), so ReadAccount and WriteAccount take a flag choosing that
 * layout. Passwords go to the keyring under server and user, or else are encrypted into a value
 * "P". The last run and the last notified failure go through TAccountState. Each public call reads
 * the name list afresh, so nothing is cached between calls.
 */
#include "accounts/AccountStore.h"

#include <algorithm>
#include <charconv>

#include "accounts/AccountState.h"
#include "platform/core/Translation.h"
#include "platform/keyring/Keyring.h"
#include "platform/keyring/KeyringUnavailable.h"
#include "platform/protection/DataProtection.h"
#include "platform/protection/DataProtectionError.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryBatch.h"
#include "settings/SettingsKey.h"

namespace {

constexpr const char* AccountsKey = "\\Software\\Quorvel\\Vexmar\\Accounts";
constexpr const char* LoginKey = "\\Software\\Quorvel\\Vexmar\\Login";
// Names cannot hold it (TAccount::CheckName).
constexpr char NameSeparator = ',';

// Every value an account's own key may hold, so that removing one leaves nothing behind.
const char* const AccountValues[] = {"Server", "User", "Auth", "TokenCommand", "Archive", "PasswordCommand",
                                     "ArchiveFormat", "AllowPlaintext", "Fingerprint", "Rule", "OlderThan",
                                     "LargerThan", "From", "Subject", "KeepNewest", "Schedule", "ScheduledSince", "P"};

// The name becomes one part of the key path; CheckName keeps backslashes out of it.
std::string AccountKey(std::string_view name) {
    return std::string(AccountsKey) + "\\" + std::string(name);
}

// The values of one key; a missing key or value reads as empty.
class TKeyValues {
public:
    // Open stays false when the key cannot be opened, and then every read below answers as for a
    // missing value.
    explicit TKeyValues(const std::string& key) { Open = Registry.OpenKey(key, false); }

    bool Has(const std::string& name) { return Open && Registry.ValueExists(name); }
    std::string Text(const std::string& name) { return Has(name) ? Registry.ReadString(name) : std::string(); }
    bool Flag(const std::string& name) { return Has(name) && Registry.ReadBool(name); }
    // The whole text must be a decimal integer: "30" gives 30 and "-2" gives -2, while "", "30d"
    // or a number beyond int64_t give nothing.
    std::optional<int64_t> Number(const std::string& name) {
        const std::string text = Text(name);
        int64_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
            return std::nullopt;
        }
        return value;
    }
    // A string value is returned as it is; only binary data goes through
    // TDataProtection::Unprotect.
    std::optional<std::string> Protected(const std::string& name) {
        if (!Has(name)) {
            return std::nullopt;
        }
        const TRegistryValue value = Registry.ReadData(name);
        if (value.Type != REG_BINARY) {
            return Registry.ReadString(name);
        }
        try {
            return TDataProtection::Unprotect(value.Data);
        } catch (const EDataProtectionError&) {
            // Stored under another account or damaged: as if none were kept.
            return std::nullopt;
        }
    }

private:
    TRegistry Registry{HKEY_CURRENT_USER};
    bool Open = false;
};

// A missing number deletes the value, which Number then reads back as nothing.
void WriteNumber(TRegistryBatch& batch, const std::string& name, const std::optional<int64_t>& number) {
    if (number) {
        batch.WriteString(name, std::to_string(*number));
    } else {
        batch.DeleteValue(name);
    }
}

// An empty text deletes the value; since Text reads a missing value as empty, both come back the
// same.
void WriteText(TRegistryBatch& batch, const std::string& name, const std::string& text) {
    if (text.empty()) {
        batch.DeleteValue(name);
    } else {
        batch.WriteString(name, text);
    }
}

// Seconds and TimeOf undo each other: a time is kept as its whole seconds since the epoch.
std::optional<int64_t> Seconds(const std::optional<TSchedule::TTime>& time) {
    if (!time) {
        return std::nullopt;
    }
    return time->time_since_epoch().count();
}

std::optional<TSchedule::TTime> TimeOf(const std::optional<int64_t>& seconds) {
    if (!seconds) {
        return std::nullopt;
    }
    return TSchedule::TTime(std::chrono::seconds(*seconds));
}

// ReadAccount compares against these words; "none", or any other word, reads back as the default
// TAccountRule::None.
const char* RuleName(TAccountRule::TKind kind) {
    switch (kind) {
    case TAccountRule::TKind::Selection:
        return "selection";
    case TAccountRule::TKind::EveryMessage:
        return "every";
    case TAccountRule::TKind::None:
        break;
    }
    return "none";
}

// The accounts' names in order. Without a list of its own, a store that
// holds a server in the window's settings holds one account: the window's
// own settings.
std::vector<std::string> StoredNames() {
    std::vector<std::string> names;
    TKeyValues list(AccountsKey);
    const std::string joined = list.Text("Names");
    size_t start = 0;
    // Empty pieces are skipped, so "a,,b," gives a and b.
    while (start < joined.size()) {
        size_t end = joined.find(NameSeparator, start);
        if (end == std::string::npos) {
            end = joined.size();
        }
        if (end > start) {
            names.push_back(joined.substr(start, end - start));
        }
        start = end + 1;
    }
    // The window's server only decides when the list gives no names. Remove writes an empty server
    // when it removes the last account, so this fallback does not bring that account back.
    if (names.empty() && !TKeyValues(SettingsKey).Text("H").empty()) {
        names.push_back(TAccountStore::FirstAccountName);
    }
    return names;
}

void StoreNames(const std::vector<std::string>& names) {
    std::string joined;
    for (const std::string& name : names) {
        // Names cannot hold the separator, so StoredNames splits this back into the same list.
        joined += (joined.empty() ? "" : std::string(1, NameSeparator)) + name;
    }
    TRegistryBatch batch(AccountsKey);
    batch.WriteString("Names", joined);
    TRegistry(HKEY_CURRENT_USER).Commit(batch);
}

// Returns the first name matching without regard to case.
std::optional<size_t> IndexOf(const std::vector<std::string>& names, std::string_view name) {
    for (size_t i = 0; i < names.size(); ++i) {
        if (TAccount::SameName(names[i], name)) {
            return i;
        }
    }
    return std::nullopt;
}

TAccount ReadAccount(const std::string& name, bool first) {
    TAccount account;
    account.Name = name;
    TKeyValues own(AccountKey(name));
    // The window's account takes these five values from the window's keys and ignores its own key
    // for them.
    if (first) {
        TKeyValues window(SettingsKey);
        TKeyValues login(LoginKey);
        account.Server = window.Text("H");
        account.User = window.Text("I");
        account.ArchivePath = window.Text("K");
        account.Auth = login.Text("Method");
        account.TokenCommand = login.Text("TokenCommand");
    } else {
        account.Server = own.Text("Server");
        account.User = own.Text("User");
        account.ArchivePath = own.Text("Archive");
        account.Auth = own.Text("Auth");
        account.TokenCommand = own.Text("TokenCommand");
    }
    account.PasswordCommand = own.Text("PasswordCommand");
    // Without a stored format, the member's default "maildir" stays.
    if (own.Has("ArchiveFormat")) {
        account.ArchiveFormat = own.Text("ArchiveFormat");
    }
    account.AllowPlaintext = own.Flag("AllowPlaintext");
    account.TrustFingerprint = own.Text("Fingerprint");
    const std::string rule = own.Text("Rule");
    if (rule == "every") {
        account.Rule = TAccountRule::EveryMessage();
    } else if (rule == "selection") {
        TSelection selection;
        selection.OlderThanDays = own.Number("OlderThan");
        selection.LargerThan = own.Number("LargerThan");
        selection.FromContains = own.Text("From");
        selection.SubjectContains = own.Text("Subject");
        selection.KeepNewest = own.Number("KeepNewest");
        account.Rule = TAccountRule::Choosing(selection);
    }
    try {
        // A missing schedule reads as "off".
        account.Schedule = TSchedule::Parse(own.Has("Schedule") ? own.Text("Schedule") : "off");
    } catch (const EScheduleError&) {
        // Written by hand and unreadable: never run unattended on a guess.
        account.Schedule = TSchedule::Off();
    }
    account.ScheduledSince = TimeOf(own.Number("ScheduledSince"));
    // The last run comes from the state file, not from the settings store.
    account.LastRun = TAccountState::Read(name).LastRun;
    return account;
}

void WriteAccount(const TAccount& account, bool first) {
    TRegistryBatch own(AccountKey(account.Name));
    if (first) {
        TRegistryBatch window(SettingsKey);
        // Server and user are written even when empty, which is how Remove empties the window. The
        // folder for copies is deleted when empty.
        window.WriteString("H", account.Server);
        window.WriteString("I", account.User);
        WriteText(window, "K", account.ArchivePath);
        TRegistryBatch login(LoginKey);
        login.WriteString("Method", account.Auth);
        login.WriteString("TokenCommand", account.TokenCommand);
        // Each batch changes its one key in a single commit; the window's two keys are committed
        // before the account's own key.
        TRegistry(HKEY_CURRENT_USER).Commit(window);
        TRegistry(HKEY_CURRENT_USER).Commit(login);
        // Copies kept in the own key while this account was not first are deleted, so only the
        // window's values remain.
        for (const char* name : {"Server", "User", "Archive", "Auth", "TokenCommand"}) {
            own.DeleteValue(name);
        }
    } else {
        own.WriteString("Server", account.Server);
        own.WriteString("User", account.User);
        WriteText(own, "Archive", account.ArchivePath);
        WriteText(own, "Auth", account.Auth);
        WriteText(own, "TokenCommand", account.TokenCommand);
    }
    WriteText(own, "PasswordCommand", account.PasswordCommand);
    own.WriteString("ArchiveFormat", account.ArchiveFormat);
    own.WriteBool("AllowPlaintext", account.AllowPlaintext);
    WriteText(own, "Fingerprint", account.TrustFingerprint);
    own.WriteString("Rule", RuleName(account.Rule.Kind));
    const TSelection& selection = account.Rule.Selection;
    // When the rule is not a selection, its five values are deleted, so no earlier selection's
    // values stay in the key.
    const bool choosing = account.Rule.Kind == TAccountRule::TKind::Selection;
    WriteNumber(own, "OlderThan", choosing ? selection.OlderThanDays : std::nullopt);
    WriteNumber(own, "LargerThan", choosing ? selection.LargerThan : std::nullopt);
    WriteText(own, "From", choosing ? selection.FromContains : std::string());
    WriteText(own, "Subject", choosing ? selection.SubjectContains : std::string());
    WriteNumber(own, "KeepNewest", choosing ? selection.KeepNewest : std::nullopt);
    own.WriteString("Schedule", account.Schedule.Text());
    // LastRun is not written here; Save passes it to RecordRun.
    WriteNumber(own, "ScheduledSince", Seconds(account.ScheduledSince));
    TRegistry(HKEY_CURRENT_USER).Commit(own);
}

// Accounts with the same server and user share one keyring item, since items are keyed by those
// two; the account itself is skipped by name.
bool SharesLogin(const std::vector<TAccount>& accounts, const TAccount& account) {
    return std::any_of(accounts.begin(), accounts.end(), [&account](const TAccount& other) {
        return !TAccount::SameName(other.Name, account.Name) && other.Server == account.Server &&
               other.User == account.User;
    });
}

// Reads the list again, so the answer follows the order as stored right now.
bool IsFirst(std::string_view name) {
    const std::vector<std::string> names = StoredNames();
    return !names.empty() && TAccount::SameName(names.front(), name);
}

// The window's password, as it keeps it: "S" set, and the keyring or "P".
void StoreFirstPassword(const TAccount& account, const std::optional<std::string>& password) {
    TRegistryBatch window(SettingsKey);
    // "S" records whether a password is kept, and the old encrypted "P" is always deleted first.
    // After a keyring store no file copy is left; with no password the keyring is left untouched.
    window.WriteBool("S", password.has_value());
    window.DeleteValue("P");
    if (password) {
        try {
            TKeyring().Store(account.Server, account.User, *password);
        } catch (const EKeyringUnavailable&) {
            window.WriteBinaryData("P", TDataProtection::Protect(*password));
        }
    }
    TRegistry(HKEY_CURRENT_USER).Commit(window);
}

void ForgetInKeyring(const TAccount& account) {
    try {
        // A keyring that cannot be reached is passed over: the removal goes on.
        TKeyring().Clear(account.Server, account.User);
    } catch (const EKeyringUnavailable&) {
        // Unreachable now: the item stays, nothing else is lost.
    }
}

void ClearOwnKey(std::string_view name) {
    // All the account's values go in one commit.
    TRegistryBatch own(AccountKey(name));
    for (const char* value : AccountValues) {
        own.DeleteValue(value);
    }
    TRegistry(HKEY_CURRENT_USER).Commit(own);
}

}  // namespace

std::vector<TAccount> TAccountStore::Load() {
    std::vector<TAccount> accounts;
    const std::vector<std::string> names = StoredNames();
    for (size_t i = 0; i < names.size(); ++i) {
        // Index 0 is read with the window's layout.
        accounts.push_back(ReadAccount(names[i], i == 0));
    }
    return accounts;
}

std::optional<TAccount> TAccountStore::Find(std::string_view name) {
    const std::vector<std::string> names = StoredNames();
    const std::optional<size_t> index = IndexOf(names, name);
    if (!index) {
        return std::nullopt;
    }
    return ReadAccount(names[*index], *index == 0);
}

void TAccountStore::Save(const TAccount& account) {
    // An invalid name throws before anything is read or written.
    TAccount::CheckName(account.Name);
    std::vector<std::string> names = StoredNames();
    const std::optional<size_t> index = IndexOf(names, account.Name);
    TAccount stored = account;
    if (index) {
        // An existing account keeps the spelling its name was first stored with, so saving "WORK"
        // over "work" writes under "work".
        stored.Name = names[*index];
    } else {
        names.push_back(account.Name);
    }
    // The account's values first, the list last: an account half written is
    // one nobody sees.
    WriteAccount(stored, TAccount::SameName(names.front(), stored.Name));
    StoreNames(names);
    // Without a LastRun the state file is left alone, so the stored last run stays.
    if (stored.LastRun) {
        RecordRun(stored.Name, *stored.LastRun);
    }
}

bool TAccountStore::Remove(std::string_view name) {
    std::vector<std::string> names = StoredNames();
    const std::optional<size_t> index = IndexOf(names, name);
    if (!index) {
        return false;
    }
    // Load follows the same order as names, so accounts[*index] is the account being removed.
    const std::vector<TAccount> accounts = Load();
    const TAccount removed = accounts[*index];
    if (*index == 0) {
        if (accounts.size() > 1) {
            // The next account becomes the window's, its password with it.
            const TAccount next = accounts[1];
            // The password is read while next is not yet first, so Password looks in next's own
            // key; once the list changes, it would look at the window's.
            const std::optional<std::string> password = Password(next);
            WriteAccount(next, true);
            StoreFirstPassword(next, password);
        } else {
            // With no account left, a blank account with the removed name empties the window's
            // server and user and clears its password. The empty server also stops StoredNames
            // from making up the "default" account again.
            TAccount blank;
            blank.Name = removed.Name;
            WriteAccount(blank, true);
            StoreFirstPassword(removed, std::nullopt);
        }
    }
    // The list is rewritten only after the window's keys change; then the removed account's own
    // key and state file go.
    names.erase(names.begin() + static_cast<std::ptrdiff_t>(*index));
    StoreNames(names);
    ClearOwnKey(removed.Name);
    TAccountState::Forget(removed.Name);
    // accounts still holds the removed account, which SharesLogin skips by name.
    if (!SharesLogin(accounts, removed)) {
        ForgetInKeyring(removed);
    }
    return true;
}

void TAccountStore::StorePassword(const TAccount& account, const std::string& password) {
    // Only an account already in the store can take a password.
    if (!Find(account.Name)) {
        throw EAccountError(TrFormat("There is no account named '{0}'.", account.Name));
    }
    if (IsFirst(account.Name)) {
        StoreFirstPassword(account, password);
        return;
    }
    TRegistryBatch own(AccountKey(account.Name));
    try {
        TKeyring().Store(account.Server, account.User, password);
        // The keyring took the password, so any encrypted copy left in the file is deleted in the
        // same commit.
        own.DeleteValue("P");
    } catch (const EKeyringUnavailable&) {
        own.WriteBinaryData("P", TDataProtection::Protect(password));
    }
    TRegistry(HKEY_CURRENT_USER).Commit(own);
}

std::optional<std::string> TAccountStore::Password(const TAccount& account) {
    const bool first = IsFirst(account.Name);
    // For the window's account, a cleared "S" means no password, even when the keyring still holds
    // one.
    if (first && !TKeyValues(SettingsKey).Flag("S")) {
        return std::nullopt;
    }
    try {
        // A keyring that answers without an item also falls through to the file's copy.
        if (std::optional<std::string> stored = TKeyring().Lookup(account.Server, account.User)) {
            return stored;
        }
    } catch (const EKeyringUnavailable&) {
        // No keyring now: the file's copy, if any, is all there is.
    }
    std::optional<std::string> kept = TKeyValues(first ? std::string(SettingsKey) : AccountKey(account.Name))
                                          .Protected("P");
    // An empty stored password counts as none.
    if (kept && kept->empty()) {
        return std::nullopt;
    }
    return kept;
}

void TAccountStore::RecordRun(std::string_view name, TSchedule::TTime when) {
    // Read, change one field, write back: two runs outside the run lock could each drop the
    // other's change.
    TAccountState state = TAccountState::Read(name);
    state.LastRun = when;
    TAccountState::Write(name, state);
}

std::optional<std::string> TAccountStore::NotifiedFailure(std::string_view name) {
    return TAccountState::Read(name).NotifiedFailure;
}

void TAccountStore::SetNotifiedFailure(std::string_view name, const std::optional<std::string>& failure) {
    // The same read, change and write as RecordRun, keeping the last run untouched.
    TAccountState state = TAccountState::Read(name);
    state.NotifiedFailure = failure;
    TAccountState::Write(name, state);
}
