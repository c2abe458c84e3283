/*
 * Runs the stored rules of several accounts at once. Each account gets its own TCliProgram writing
 * into a private TBufferConsole. Up to Jobs threads take accounts from a shared atomic index. Each
 * run is reduced to a TAccountEnd from the program's tally and captured lines. That end is folded
 * into the overall status with TRunOutcome::Worst and reported under statusLock, so lines from
 * different workers never interleave. OnSignal sets Stopping, so that accounts not yet begun are
 * skipped, and stops every program registered in Running. Running is guarded by Lock because
 * workers add and remove themselves while a signal may arrive.
 */
#include "cli/RunCommand.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "accounts/AccountStore.h"
#include "accounts/History.h"
#include "cli/AccountOptions.h"
#include "cli/BufferConsole.h"
#include "cli/CliProgram.h"
#include "cli/Console.h"
#include "cli/RunOutcome.h"
#include "cli/SignalWatcher.h"
#include "platform/core/SysUtils.h"
#include "platform/core/Translation.h"
#include "platform/registry/RegistryException.h"

namespace {

// Cut to whole seconds; this is the time stamped on a refusal's history record.
TSchedule::TTime StartOfRun() {
    return std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
}

const char* const ProgramPrefix = "purlox-cli: ";

}  // namespace

TRunCommand::TRunCommand(TConsole& console, std::function<void(TSessionSettings&)> adjustSettings,
                         TIdInterruptibleStack::TResolver resolver)
    : Console(console), AdjustSettings(std::move(adjustSettings)), Resolver(std::move(resolver)) {}

// With --all the store's whole list is loaded. Otherwise each name given is looked up separately.
// An unknown name keeps its entry without an account, so it is refused in its turn rather than
// dropped.
std::vector<TRunCommand::TNamedAccount> TRunCommand::AccountsToRun(const TCliOptions& options) {
    std::vector<TNamedAccount> accounts;
    if (options.All) {
        for (TAccount& account : TAccountStore::Load()) {
            accounts.push_back({account.Name, std::move(account)});
        }
        return accounts;
    }
    for (const std::string& name : options.AccountNames) {
        accounts.push_back({name, TAccountStore::Find(name)});
    }
    return accounts;
}

TExitCode TRunCommand::Run(const TCliOptions& options) {
    std::vector<TNamedAccount> accounts;
    try {
        accounts = AccountsToRun(options);
    } catch (const ERegistryException& e) {
        Console.Err(ProgramPrefix + TrFormat("the accounts cannot be read: {0}", e.what()) + "\n");
        return TExitCode::IoError;
    }
    // An empty list is not a failure, so the status is 0.
    if (accounts.empty()) {
        Console.Err(ProgramPrefix + Tr("no account is stored; add one with purlox-cli account add") + "\n");
        return TExitCode::Ok;
    }
    std::atomic<size_t> next{0};
    std::mutex statusLock;
    TExitCode status = TExitCode::Ok;
    // Each worker takes the next account until none is left: at most
    // accounts.size() runs in all, `Jobs` at a time.
    const auto work = [&] {
        // next++ hands each index to exactly one worker, and a worker leaves once the index passes
        // the end. With 3 accounts and Jobs 2, one extra thread and the calling thread share
        // indices 0 to 2.
        for (size_t index = next++; index < accounts.size(); index = next++) {
            const TAccountEnd end = RunAccount(accounts[index], options);
            const std::lock_guard<std::mutex> guard(statusLock);
            status = TRunOutcome::Worst(status, end.Code);
            Tell(end, options.Json);
        }
    };
    // With Jobs at 0 no thread is made, but the calling thread still runs work below, so every
    // account still runs one at a time.
    const size_t workers = std::min<size_t>(static_cast<size_t>(options.Jobs), accounts.size());
    std::vector<std::thread> threads;
    for (size_t i = 1; i < workers; ++i) {
        threads.emplace_back(work);
    }
    // The calling thread is itself one of the workers, which is why the loop above starts at 1.
    work();
    for (std::thread& thread : threads) {
        thread.join();
    }
    return status;
}

TRunCommand::TAccountEnd TRunCommand::Refuse(const std::string& name, const TAccount* account, TExitCode code,
                                             const std::string& why) {
    TAccountEnd end;
    end.Name = name;
    end.Code = code;
    end.Outcome = TRunRecord::OutcomeName(TRunRecord::TOutcome::Refused);
    end.Failure = why;
    // Without an account, as for an unknown name, no history record is written. A failed append is
    // only printed, and the refusal is still reported.
    if (account != nullptr) {
        try {
            THistory().Append(TRunOutcome::Record(*account, StartOfRun(), code, TRunTally(), why));
        } catch (const Exception& e) {
            Console.Err(std::string(ProgramPrefix) + e.what() + "\n");
        }
    }
    return end;
}

TRunCommand::TAccountEnd TRunCommand::RunAccount(const TNamedAccount& named, const TCliOptions& options) {
    const std::string& name = named.Name;
    const std::optional<TAccount>& account = named.Account;
    if (!account) {
        return Refuse(name, nullptr, TExitCode::Usage,
                      TrFormat("there is no account named '{0}' (purlox-cli account list shows them)", name));
    }
    // This is checked before Stopping, so an account without a rule reports 78 even after an
    // interrupt.
    if (!account->Rule.RunsUnattended()) {
        return Refuse(name, &*account, TExitCode::Config,
                      TrFormat("the account {0} has no rule, so it is never emptied unattended; nothing was touched. "
                               "Store one with purlox-cli account add (selection options, or --every-message to "
                               "remove every message).",
                               account->Name));
    }
    TAccountEnd end;
    end.Name = account->Name;
    // An account not begun when Stopping is set ends as cancelled with 75, and its mailbox is
    // untouched.
    if (Stopping) {
        end.Code = TExitCode::TempFail;
        end.Outcome = TRunRecord::OutcomeName(TRunRecord::TOutcome::Cancelled);
        end.Failure = Tr("Interrupted before this account's run started; nothing was touched.");
        return end;
    }
    // The program writes into its own buffer rather than the shared console, so runs side by side
    // do not mix their output. Its lines are sorted once it ends.
    TBufferConsole console;
    TCliProgram program(console);
    program.AdjustSettings = AdjustSettings;
    program.Resolver = Resolver;
    {
        // The program is registered before Run, so a signal during the session reaches it. It is
        // removed before `program` goes out of scope, because Running holds plain pointers.
        const std::lock_guard<std::mutex> guard(Lock);
        Running.insert(&program);
    }
    end.Code = static_cast<TExitCode>(
        program.Run(TAccountOptions::ForRun(*account, options.Quiet, options.Verbose), *account));
    {
        const std::lock_guard<std::mutex> guard(Lock);
        Running.erase(&program);
    }
    const TRunTally& tally = program.LastTally();
    end.Total = tally.Total;
    end.Chosen = tally.Chosen;
    end.Removed = tally.Removed;
    end.Bytes = tally.Bytes;
    end.Copies = tally.Copies;
    // The record is built with a default time only to derive the outcome name from the code and
    // tally, and is then dropped.
    end.Outcome = TRunRecord::OutcomeName(
        TRunOutcome::Record(*account, TSchedule::TTime(), end.Code, tally, std::string()).Outcome);
    // The last standard-output line becomes the account's summary.
    const std::vector<std::string> out = console.OutLines();
    if (!out.empty()) {
        end.Summary = out.back();
    }
    std::vector<std::string> problems;
    for (const std::string& line : console.ErrLines()) {
        // Lines with the program prefix are the run's problems. Other lines are the session's,
        // shown only with --verbose and under the account's name.
        if (line.compare(0, std::string(ProgramPrefix).size(), ProgramPrefix) == 0) {
            problems.push_back(line);
        } else if (options.Verbose) {
            // The session's lines, under the account's name.
            Console.Err(end.Name + ": " + line + "\n");
        }
    }
    end.Failure = TRunOutcome::FailureWords(problems);
    return end;
}

void TRunCommand::Tell(const TAccountEnd& end, bool json) {
    if (json) {
        nlohmann::ordered_json object;
        object["account"] = end.Name;
        object["status"] = ToInt(end.Code);
        object["outcome"] = end.Outcome;
        object["summary"] = end.Summary.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(end.Summary);
        object["failure"] = end.Failure.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(end.Failure);
        object["total"] = end.Total;
        object["chosen"] = end.Chosen;
        object["removed"] = end.Removed;
        // Kept is Total minus Removed here, while the history record sets it to 0 when the
        // overview was not read.
        object["kept"] = end.Total - end.Removed;
        object["bytes"] = end.Bytes;
        object["copies"] = end.Copies;
        // The replace handler puts a replacement character for invalid UTF-8 instead of letting
        // dump throw.
        Console.Out(object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
        return;
    }
    if (end.Code == TExitCode::Ok) {
        if (!end.Summary.empty()) {
            Console.Out(end.Name + ": " + end.Summary + "\n");
        }
        return;
    }
    std::string line = end.Name + ": " + TrFormat("failed (status {0}): {1}", ToInt(end.Code), end.Failure);
    // The summary is added only when it says something beyond the failure words.
    if (!end.Summary.empty() && end.Summary != end.Failure) {
        line += " " + end.Summary;
    }
    Console.Out(line + "\n");
}

void TRunCommand::OnSignal(int signal, int count) {
    // A second signal restores the terminal and ends the process by the signal itself. EndBy does
    // not return.
    if (count > 1) {
        Console.RestoreTerminal();
        Console.Err("\n");
        TSignalWatcher::EndBy(signal);
    }
    // This is set before the running programs are stopped, so a worker that checks it afterwards
    // starts no new session.
    Stopping = true;
    const std::lock_guard<std::mutex> guard(Lock);
    for (TCliProgram* program : Running) {
        program->Stop();
    }
}
