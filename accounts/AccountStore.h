#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/Account.h"

// The accounts, kept in the settings store (platform/registry) beside the
// window's own settings.
//
// The first account is the window's: its server, user, remembered password,
// login method, token command and folder for copies are the values the
// window already keeps (key "\Software\Quorvel\Vexmar\Setup" values "H",
// "I", "S"/"P" and "K"; key "...\Login" values "Method" and
// "TokenCommand"), so a store written before accounts existed reads as one
// account, named "default", and saving the first account changes what the
// window shows. What the window has no field for (the rule, the schedule, a
// password command...) and every other account live under
// "\Software\Quorvel\Vexmar\Accounts\NAME"; the order of the accounts is the
// value "Names" of "\Software\Quorvel\Vexmar\Accounts" (one name a line).
//
// Passwords are kept as the window keeps its own: in the desktop's keyring
// under the account's server and user, or, when no keyring answers,
// encrypted in the account's key ("P"; for the first account, the window's
// "P" with "S" set).
//
// Reads raise ERegistryException when the store cannot be read; writes raise
// it when the store cannot be written (nothing is then half written: each
// key's values change in one step). Names that cannot be stored raise
// EAccountError.
class TAccountStore {
public:
    // The name a store without "Names" gives the window's account.
    static constexpr const char* FirstAccountName = "default";

    // Every account, the first one first. Empty when nothing is stored (no
    // server in the window's settings and no other account).
    static std::vector<TAccount> Load();
    // The account so named (any case), or nothing.
    static std::optional<TAccount> Find(std::string_view name);

    // Adds the account at the end, or replaces the one of the same name
    // where it stands (its last run is kept unless the account gives one). The first account added to an empty store becomes
    // the window's.
    static void Save(const TAccount& account);
    // Removes the account, and its password from the keyring when no other
    // account uses the same server and user. Removing the window's account
    // makes the next one the window's (or clears the window's server and
    // user when it was the only one). False when there was no such account.
    static bool Remove(std::string_view name);

    // Keeps the account's password (keyring first, else encrypted in the
    // settings file). Raises EAccountError when there is no such account.
    static void StorePassword(const TAccount& account, const std::string& password);
    // The stored password; nothing when none is.
    static std::optional<std::string> Password(const TAccount& account);

    // Records when a run of the account started (for its schedule), in the
    // account's state file (TAccountState), not in the settings file. Raises
    // Exception when it cannot be written. This and SetNotifiedFailure read
    // and rewrite that file: call them under the account's TAccountRunLock.
    static void RecordRun(std::string_view name, TSchedule::TTime when);

    // The failure last told in a desktop notice for the account; nothing
    // when the last notice was of a success (or there was none). Kept so
    // that a failure repeated by every scheduled run is told only once. In
    // the account's state file too.
    static std::optional<std::string> NotifiedFailure(std::string_view name);
    static void SetNotifiedFailure(std::string_view name, const std::optional<std::string>& failure);
};
