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
#include "cli/ExitCode.h"
#include "cli/RunTally.h"
#include "mail/Selection.h"
#include "net/DeletionTargets.h"
#include "net/MailboxSession.h"
#include "net/ServerAddress.h"

class TConsole;
class TMailboxListing;
class TProgressDisplay;
struct TOverviewResult;

// purlox-cli as a library: reads the command line, finds the password, asks
// for confirmation, runs one session (net/MailboxSession) and reports it.
// The thin main wires it to the real standard streams and signals; tests drive
// it in-process with other consoles.
class TCliProgram {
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
    struct TLogin {
        std::string Server;
        std::string User;
        std::string StoredPassword;
        // From --token-command; empty without one.
        std::string Token;
    };

    // The messages a selection chooses of an overview.
    struct TChoice {
        std::vector<TChosenMessage> Chosen;
        int64_t Count = 0;
        int64_t Total = 0;
        int64_t Octets = 0;
    };

    // account, history, run, --account, or the session of count, list or empty.
    TExitCode Dispatch(const TCliOptions& options);
    TExitCode Execute(const TCliOptions& options);
    // count, list or empty with --account: the account's login; empty also
    // under the account's run lock, with a record in the history.
    TExitCode ExecuteOnAccount(const TCliOptions& given);
    // The account so named: the one given to Run, or read from the store.
    // Raises EUsageError when there is none.
    const TAccount& AccountNamed(const std::string& name);
    TExitCode RunAccounts(const TCliOptions& options);
    TLogin ResolveLogin(const TCliOptions& options);
    TSessionSettings SettingsFor(const TCliOptions& options, const TServerAddress& address, const TLogin& login,
                                 std::string password) const;
    TExitCode RunSession(const TCliOptions& options, TSessionSettings settings, const TLogin& login);
    // list: the overview, the chosen messages on standard output, and the
    // closing line (or what went wrong) to report.
    std::vector<std::string> ListMailbox(TMailboxSession& session, const TCliOptions& options, const TLogin& login,
                                         TProgressDisplay& display, TExitCode& code, TSessionOutcome& outcome);
    // empty with a selection or --dry-run: the overview, the choice, the
    // confirmation that names it, then deletion by identity in a new session.
    TExitCode EmptyBySelection(const TCliOptions& options, TSessionSettings settings, const TLogin& login);
    // The display, the trace and the resolver of a session.
    void Attach(TMailboxSession& session, TProgressDisplay& display, const TCliOptions& options) const;
    // The lines and status of an overview that did not end well.
    static std::vector<std::string> OverviewFailure(const TOverviewResult& result, const TLogin& login,
                                                    TExitCode& code);
    static TChoice ChoiceOf(const TMailboxListing& listing, const TSelection& selection, TSelection::TTime now);
    // " 3 messages have no usable date and are never chosen by age." when a
    // rule goes by age; empty otherwise.
    static std::string UndatedSentence(const TMailboxListing& listing, const TSelection& selection);
    // What a finished session tells: the line for standard output, if any, and
    // the problems for standard error.
    struct TReport {
        std::optional<std::string> Summary;
        std::vector<std::string> Problems;
    };
    static TReport SplitReport(std::vector<std::string> lines, bool firstIsSummary);
    void Report(const TReport& report);
    // One line on standard error after "purlox-cli: "; nothing for an empty sentence.
    void Warn(const std::string& sentence);
    // Records that the server set up TLS when the outcome says so.
    void RememberTls(const TSessionOutcome& outcome, const TSessionSettings& settings);
    // --archive: opens the copies' folder or file for `account` before
    // anything is sent. False (and the failure told) when it cannot be made
    // or opened, or is no regular file or folder.
    bool OpenArchive(const TCliOptions& options, const TArchiveAccount& account);
    // --archive-format mbox into a file that holds other text: the person at
    // the terminal agreed to add the copies to it.
    bool AgreedToOtherFile(TArchiveFormat format, const std::string& path);
    // Empty() or DeleteChosen() (`chosen` set), keeping copies with --archive.
    TEmptyResult RunEmptying(TMailboxSession& session, const std::vector<TChosenMessage>* chosen);
    // The numbers of an emptying for LastTally().
    void TallyOf(const TEmptyResult& result, int64_t total, int64_t chosen);
    // The report's lines with the copies' sentence added to the first, and
    // the status with a failed copy counted.
    void AddCopies(const TEmptyResult& result, std::vector<std::string>& lines, TExitCode& code) const;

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
