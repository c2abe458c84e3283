#include "cli/AccountCommands.h"

#include <chrono>

#include "accounts/AccountStore.h"
#include "cli/AccountOptions.h"
#include "cli/Console.h"
#include "platform/core/SysUtils.h"
#include "cli/PasswordSource.h"
#include "cli/UsageError.h"
#include "net/ServerAddress.h"
#include "platform/registry/RegistryException.h"

namespace {

TSchedule::TTime ClockNow() {
    return std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
}

TAccount Existing(const std::string& name) {
    std::optional<TAccount> account = TAccountStore::Find(name);
    if (!account) {
        throw EUsageError("there is no account named '" + name + "' (purlox-cli account list shows them)");
    }
    return *account;
}

std::string PasswordPlace(const TAccount& account) {
    if (!account.TokenCommand.empty()) {
        return "token from the command " + account.TokenCommand;
    }
    if (!account.PasswordCommand.empty()) {
        return "password from the command " + account.PasswordCommand;
    }
    return TAccountStore::Password(account) ? "password stored" : "no password stored";
}

}  // namespace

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
        Console.Err(std::string("purlox-cli: the accounts cannot be kept in the settings file: ") + e.what() + "\n");
        return TExitCode::IoError;
    }
}

TExitCode TAccountCommands::Add(const TCliOptions& options) {
    TAccount account = TAccountOptions::AccountOf(options);
    try {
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
    if (account.Schedule.Kind() != TSchedule::TKind::Off) {
        account.ScheduledSince = ClockNow();
    }
    std::optional<std::string> password;
    std::string warnings;
    if (options.PasswordFile || options.PasswordStdin) {
        password = ObtainPassword(options, account.User, Console, std::string(), warnings);
    } else if (!options.PasswordCommand && !options.TokenCommand && Console.InputIsTerminal()) {
        password = ObtainPassword(options, account.User, Console, std::string(), warnings);
    }
    if (!warnings.empty()) {
        Console.Err("purlox-cli: " + warnings);
    }
    const std::optional<TAccount> before = TAccountStore::Find(account.Name);
    TAccountStore::Save(account);
    if (password) {
        TAccountStore::StorePassword(account, *password);
    }
    const TAccount stored = Existing(account.Name);
    Console.Out("Account " + stored.Name + (before ? " changed: " : " added: ") + Printable(stored.User) + " at " +
                Printable(stored.Server) + "; rule: " + stored.Rule.Describe() +
                "; schedule: " + stored.Schedule.Describe() + "; " + PasswordPlace(stored) + ".\n");
    return TExitCode::Ok;
}

TExitCode TAccountCommands::List() {
    for (const TAccount& account : TAccountStore::Load()) {
        Console.Out(account.Name + ": " + Printable(account.User) + " at " + Printable(account.Server) +
                    "; rule: " + account.Rule.Describe() + "; schedule: " + account.Schedule.Describe() +
                    (account.LastRun ? "; last run " + LocalMinuteText(*account.LastRun) : std::string()) + "\n");
    }
    return TExitCode::Ok;
}

TExitCode TAccountCommands::Show(const std::string& name) {
    const TAccount account = Existing(name);
    std::string text = "Name: " + account.Name + "\nServer: " + Printable(account.Server) +
                       "\nUser: " + Printable(account.User) +
                       "\nLogin: " + (account.Auth.empty() ? std::string("auto") : account.Auth) +
                       "\nSecret: " + Printable(PasswordPlace(account)) + "\nCopies: " +
                       (account.ArchivePath.empty() ? std::string("none")
                                                    : Printable(account.ArchivePath) + " (" + account.ArchiveFormat +
                                                          ")") +
                       "\nRule: " + account.Rule.Describe() + "\nSchedule: " + account.Schedule.Describe();
    const TSchedule::TState state = account.ScheduleAt(ClockNow());
    if (state.NextRun) {
        text += "\nNext run: " + (state.Due ? std::string("due now") : LocalMinuteText(*state.NextRun));
    } else if (account.Schedule.Kind() == TSchedule::TKind::AtLogOn) {
        text += "\nNext run: at the next log-on";
    }
    text += "\nLast run: " + (account.LastRun ? LocalMinuteText(*account.LastRun) : std::string("never")) + "\n";
    Console.Out(text);
    return TExitCode::Ok;
}

TExitCode TAccountCommands::Remove(const std::string& name) {
    const TAccount account = Existing(name);
    TAccountStore::Remove(account.Name);
    Console.Out("Account " + account.Name + " removed.\n");
    return TExitCode::Ok;
}
