#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "accounts/Account.h"
#include "cli/CliOptions.h"
#include "cli/ExitCode.h"
#include "net/IdInterruptibleStack.h"
#include "net/MailboxSession.h"

class TConsole;
class TCliProgram;

// purlox-cli run [--jobs N] (--all | NAME...): each account's stored rule
// and folder for copies applied without a question, as `empty --account NAME
// --yes` with those options does it (the same program, by unique id), up to
// N accounts at a time. An account without a rule is refused (78) and
// touched not at all. One line per account as it ends (with --json, one
// object), and one status for the whole (TRunOutcome::Worst).
class TRunCommand {
public:
    TRunCommand(TConsole& console, std::function<void(TSessionSettings&)> adjustSettings,
                TIdInterruptibleStack::TResolver resolver);

    TExitCode Run(const TCliOptions& options);

    // SIGINT or SIGTERM: the first stops every session under way (they end
    // with "Quit", as empty's do) and starts no other account; a second ends
    // the process at once.
    void OnSignal(int signal, int count);

private:
    struct TAccountEnd {
        std::string Name;
        TExitCode Code = TExitCode::Ok;
        std::string Outcome;
        std::string Summary;
        std::string Failure;
        int64_t Total = 0;
        int64_t Chosen = 0;
        int64_t Removed = 0;
        int64_t Bytes = 0;
        int64_t Copies = 0;
    };

    // The accounts to run, read once: nothing for a name no account has.
    struct TNamedAccount {
        std::string Name;
        std::optional<TAccount> Account;
    };
    static std::vector<TNamedAccount> AccountsToRun(const TCliOptions& options);
    TAccountEnd RunAccount(const TNamedAccount& named, const TCliOptions& options);
    // An account refused before any session: its line, and its record for
    // an account that exists.
    TAccountEnd Refuse(const std::string& name, const TAccount* account, TExitCode code, const std::string& why);
    void Tell(const TAccountEnd& end, bool json);

    TConsole& Console;
    std::function<void(TSessionSettings&)> AdjustSettings;
    TIdInterruptibleStack::TResolver Resolver;
    std::atomic<bool> Stopping{false};
    // The accounts' programs under way, for OnSignal; and Console's lines.
    std::mutex Lock;
    std::set<TCliProgram*> Running;
};
