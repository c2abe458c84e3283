#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "accounts/Account.h"
#include "archive/ArchiveAccount.h"
#include "archive/ArchiveSink.h"
#include "cli/CliOptions.h"
#include "cli/CommandHost.h"
#include "cli/ExitCode.h"
#include "cli/RunTally.h"
#include "net/MailboxSession.h"
#include "net/ServerAddress.h"

class TConsole;
class TProgressDisplay;

// purlox-cli as a library: reads the command line, finds the password, asks
// for confirmation, and hands the session to the command's flow (count, list,
// empty), which runs it and reports it.
// The thin main wires it to the real standard streams and signals; tests drive
// it in-process with other consoles.
class TCliProgram : private TCommandHost {
public:
    explicit TCliProgram(TConsole& console);
    ~TCliProgram();

    // `args` without the program's name. Returns the exit status.
    int Run(const std::vector<std::string>& args);
    // The same for a command line already read.
    int Run(const TCliOptions& options);
    // The same for the command line of an account already read from the
    // store (what `run` gives each account), so that it is not read again.
    int Run(const TCliOptions& options, const TAccount& account);

    // Cancels the session under way, and every later one of this program,
    // as the first Ctrl+C does; from any thread. Never ends the process.
    void Stop();
    // What the last run of empty --account chose and did.
    const TRunTally& LastTally() const { return Tally; }

    // SIGINT or SIGTERM (from the signal thread). The first one during a
    // session cancels it: no more deletions, "Quit" as usual, the report. Any
    // other (a second one, or one before the session) ends the process at
    // once, the terminal restored.
    void OnSignal(int signal, int count);

    // Applied to the session's settings before it starts (tests shorten the
    // bounds with it).
    std::function<void(TSessionSettings&)> AdjustSettings;
    // The session's name lookup when set (tests answer without the system's resolver).
    TIdInterruptibleStack::TResolver Resolver;

private:
    // account, history, run, --account, or the session of count, list or empty.
    TExitCode Dispatch(const TCliOptions& options);
    // count, list or empty (TCountCommand, TListCommand, TEmptyCommand), with
    // the login, the password and the confirmation of a whole emptying.
    TExitCode Execute(const TCliOptions& options);
    // count, list or empty with --account: the account's login; empty also
    // under the account's run lock, with a record in the history.
    TExitCode ExecuteOnAccount(const TCliOptions& given);
    // The account so named: the one given to Run, or read from the store.
    // Raises EUsageError when there is none.
    const TAccount& AccountNamed(const std::string& name);
    TExitCode RunAccounts(const TCliOptions& options);
    TCliLogin ResolveLogin(const TCliOptions& options);
    TSessionSettings SettingsFor(const TCliOptions& options, const TServerAddress& address, const TCliLogin& login,
                                 std::string password) const;
    // "Delete all the messages of USER at SERVER?", or with --archive "Save
    // all the messages ... to PATH, then delete them?".
    std::string WholeEmptyingQuestion(const TCliOptions& options, const TCliLogin& login) const;
    // --archive: opens the copies' folder or file for `account` before
    // anything is sent. False (and the failure told) when it cannot be made
    // or opened, or is no regular file or folder.
    bool OpenArchive(const TCliOptions& options, const TArchiveAccount& account);
    // --archive-format mbox into a file that holds other text: the person at
    // the terminal agreed to add the copies to it.
    bool AgreedToOtherFile(TArchiveFormat format, const std::string& path);

    // TCommandHost
    void Attach(TMailboxSession& session, TProgressDisplay& display, const TCliOptions& options) const override;
    void RunRegistered(TMailboxSession& session, TProgressDisplay& display, const std::function<void()>& run) override;
    void Report(const TCommandReport& report) override;
    void Warn(const std::string& sentence) override;
    void RememberTls(const TSessionOutcome& outcome, const TSessionSettings& settings) override;
    TArchiveSink* CopiesSink() override;
    TRunTally& RunTally() override;

    TConsole& Console;
    // The session being run and its display, for OnSignal.
    std::mutex RunningLock;
    TMailboxSession* RunningSession = nullptr;
    TProgressDisplay* RunningDisplay = nullptr;
    // --archive: where the copies go; none without.
    std::unique_ptr<TArchiveSink> Archive;
    // Stop(): no session of this program runs any longer.
    std::atomic<bool> Stopped{false};
    // run: the accounts' programs, for OnSignal; under RunningLock.
    class TRunCommand* RunningAccounts = nullptr;
    TRunTally Tally;
    std::optional<TAccount> KnownAccount;
    // The problems the last report told, for the history.
    std::vector<std::string> ReportedProblems;
};
