/*
 * Carries out `account add`, `list`, `show` and `remove`. Run picks the action by its name and
 * turns a registry failure from any of them into one error line and IoError. Add builds the
 * account from the options, turns name, server and schedule errors into usage errors, saves it,
 * stores any password it obtained, and reads the account back to report it. Show and Remove go
 * through Existing first, so an unknown name is a usage error before anything is printed or
 * changed. All output goes to the console given to the constructor.
 */
#include "cli/AccountCommands.h"

#include <chrono>

#include "accounts/AccountStore.h"
#include "cli/AccountOptions.h"
#include "cli/Console.h"
#include "cli/PasswordSource.h"
#include "cli/UsageError.h"
#include "net/ServerAddress.h"
#include "platform/core/SysUtils.h"
#include "platform/core/Translation.h"
#include "platform/registry/RegistryException.h"

namespace {

// The system clock's current time, truncated to whole seconds.
TSchedule::TTime ClockNow() {
    return std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
}

// Returns a copy of the stored account. An unknown name throws EUsageError, which points at
// `account list`.
TAccount Existing(const std::string& name) {
    std::optional<TAccount> account = TAccountStore::Find(name);
    if (!account) {
        throw EUsageError(TrFormat("there is no account named '{0}' (purlox-cli account list shows them)", name));
    }
    return *account;
}

// The checks run in a fixed order: a token command wins over a password command, and only then is
// the store asked for a password. For example, an account with both commands reports its token
// command.
std::string PasswordPlace(const TAccount& account) {
    if (!account.TokenCommand.empty()) {
        return TrFormat("token from the command {0}", account.TokenCommand);
    }
    if (!account.PasswordCommand.empty()) {
        return TrFormat("password from the command {0}", account.PasswordCommand);
    }
    return TAccountStore::Password(account) ? Tr("password stored") : Tr("no password stored");
}

}  // namespace

// Every action other than add, list and show falls through to Remove. The parser lets only add,
// list, show and remove through, and it sets Account for show and remove, so that value is
// dereferenced without a check.
TExitCode TAccountCommands::Run(const TCliOptions& options) {
    try {
        if (options.AccountAction == "add") {
            return Add(options);
        }
        if (options.AccountAction == "list") {
            return List();
        }
        if (options.AccountAction == "show") {
            return Show(*options.Account);
        }
        return Remove(*options.Account);
    } catch (const ERegistryException& e) {
        Console.Err("purlox-cli: " + TrFormat("the accounts cannot be kept in the settings file: {0}", e.what()) +
                    "\n");
        return TExitCode::IoError;
    }
}

TExitCode TAccountCommands::Add(const TCliOptions& options) {
    // AccountOf only copies fields; all checking happens in the try block below.
    TAccount account = TAccountOptions::AccountOf(options);
    try {
        // The three checks throw three different exception types. Each is rethrown as EUsageError,
        // and the schedule message gets the option name in front of it.
        TAccount::CheckName(account.Name);
        TServerAddress::Parse(account.Server);
        if (options.Schedule) {
            account.Schedule = TSchedule::Parse(*options.Schedule);
        }
    } catch (const EAccountError& e) {
        throw EUsageError(e.Message);
    } catch (const EInvalidServerAddress& e) {
        throw EUsageError(e.what());
    } catch (const EScheduleError& e) {
        throw EUsageError("--schedule: " + e.Message);
    }
    // Only a schedule that is not Off records when it took effect; an Off schedule leaves
    // ScheduledSince as AccountOf left it.
    if (account.Schedule.Kind() != TSchedule::TKind::Off) {
        account.ScheduledSince = ClockNow();
    }
    std::optional<std::string> password;
    std::string warnings;
    // A password is read when a file or stdin is named. With no source at all, it is prompted for
    // when input is a terminal. With a password or token command, no password is read, and only
    // the command is kept.
    if (options.PasswordFile || options.PasswordStdin) {
        password = ObtainPassword(options, account.User, Console, std::string(), warnings);
    } else if (!options.PasswordCommand && !options.TokenCommand && Console.InputIsTerminal()) {
        password = ObtainPassword(options, account.User, Console, std::string(), warnings);
    }
    // Warnings from reading the password are shown, but the add still goes on.
    if (!warnings.empty()) {
        Console.Err("purlox-cli: " + warnings);
    }
    // Looked up before the save only to choose between the "changed" and "added" wording.
    const std::optional<TAccount> before = TAccountStore::Find(account.Name);
    TAccountStore::Save(account);
    if (password) {
        TAccountStore::StorePassword(account, *password);
    }
    // Read back after saving, so the report shows what the store kept, including whether a
    // password is now stored.
    const TAccount stored = Existing(account.Name);
    // TRANSLATORS: {0} is the account's name, {1} the user, {2} the server; {3} and {4} say its rule and
    // schedule ("older than 30 days", "daily at 07:30"); {5} where its password comes from.
    const char* const sentence = before ? TrNoop("Account {0} changed: {1} at {2}; rule: {3}; schedule: {4}; {5}.")
                                        : TrNoop("Account {0} added: {1} at {2}; rule: {3}; schedule: {4}; {5}.");
    // User and server are passed through Printable; the name has already passed CheckName and is
    // printed as it is.
    Console.Out(TrFormat(sentence, stored.Name, Printable(stored.User), Printable(stored.Server),
                         stored.Rule.DescribeInUsersLanguage(), stored.Schedule.Describe(), PasswordPlace(stored)) +
                "\n");
    return TExitCode::Ok;
}

// Prints one line per stored account, in the order Load returns them. The last-run part is added
// only for an account that has run.
TExitCode TAccountCommands::List() {
    for (const TAccount& account : TAccountStore::Load()) {
        Console.Out(
            // TRANSLATORS: {0} is the account's name, {1} the user, {2} the server; {3} and {4} say its rule and
            // schedule.
            TrFormat("{0}: {1} at {2}; rule: {3}; schedule: {4}", account.Name, Printable(account.User),
                     Printable(account.Server), account.Rule.DescribeInUsersLanguage(), account.Schedule.Describe()) +
            (account.LastRun ? "; " + TrFormat("last run {0}", LocalMinuteText(*account.LastRun)) : std::string()) +
            "\n");
    }
    return TExitCode::Ok;
}

TExitCode TAccountCommands::Show(const std::string& name) {
    // An unknown name throws before any text is built.
    const TAccount account = Existing(name);
    // The login method's names (auto, PLAIN...) and the copy format (maildir, mbox) are typed as options: kept.
    std::string text = TrFormat("Name: {0}", account.Name) + "\n" + TrFormat("Server: {0}", Printable(account.Server)) +
                       "\n" + TrFormat("User: {0}", Printable(account.User)) + "\n" +
                       TrFormat("Login: {0}", account.Auth.empty() ? std::string("auto") : account.Auth) + "\n" +
                       TrFormat("Secret: {0}", Printable(PasswordPlace(account))) + "\n" +
                       (account.ArchivePath.empty()
                            ? Tr("Copies: none")
                            : TrFormat("Copies: {0} ({1})", Printable(account.ArchivePath), account.ArchiveFormat)) +
                       "\n" + TrFormat("Rule: {0}", account.Rule.DescribeInUsersLanguage()) + "\n" +
                       TrFormat("Schedule: {0}", account.Schedule.Describe());
    // When the schedule gives a next run, Due picks "due now" over the time. An at-log-on schedule
    // without a next run gets its own line, and any other schedule without one adds no line.
    const TSchedule::TState state = account.ScheduleAt(ClockNow());
    if (state.NextRun) {
        text +=
            "\n" + (state.Due ? Tr("Next run: due now") : TrFormat("Next run: {0}", LocalMinuteText(*state.NextRun)));
    } else if (account.Schedule.Kind() == TSchedule::TKind::AtLogOn) {
        text += "\n" + Tr("Next run: at the next log-on");
    }
    text += "\n" +
            (account.LastRun ? TrFormat("Last run: {0}", LocalMinuteText(*account.LastRun)) : Tr("Last run: never")) +
            "\n";
    Console.Out(text);
    return TExitCode::Ok;
}

TExitCode TAccountCommands::Remove(const std::string& name) {
    // An unknown name is a usage error, and the store is left as it was.
    const TAccount account = Existing(name);
    TAccountStore::Remove(account.Name);
    Console.Out(TrFormat("Account {0} removed.", account.Name) + "\n");
    return TExitCode::Ok;
}
