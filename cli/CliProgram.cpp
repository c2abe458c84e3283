/*
 * Turns a command line into an exit status. The account, history and run commands go to their own
 * classes. For count, list and empty, Execute resolves the login, the server address, the archive
 * and the password, then hands a session to TCountCommand, TListCommand or TEmptyCommand, which
 * call back through the TCommandHost methods here. The session under way is registered under
 * RunningLock so that Stop and OnSignal can cancel it from another thread; RunAccounts registers
 * the run command the same way. Usage and input errors become the Usage and NoInput exit codes,
 * with a message on standard error.
 */
#include "cli/CliProgram.h"

#include <chrono>
#include <exception>

#include "accounts/AccountRunLock.h"
#include "accounts/AccountStore.h"
#include "accounts/History.h"
#include "archive/ArchiveError.h"
#include "archive/ArchivePath.h"
#include "archive/ArchiveSink.h"
#include "cli/AccountCommands.h"
#include "cli/AccountOptions.h"
#include "cli/Confirmation.h"
#include "cli/Console.h"
#include "cli/CountCommand.h"
#include "cli/EmptyCommand.h"
#include "cli/HelpText.h"
#include "cli/HistoryCommand.h"
#include "cli/InputError.h"
#include "cli/ListCommand.h"
#include "cli/PasswordSource.h"
#include "cli/ProgressDisplay.h"
#include "cli/RunCommand.h"
#include "cli/RunOutcome.h"
#include "cli/SignalWatcher.h"
#include "cli/UsageError.h"
#include "net/PasswordMask.h"
#include "platform/core/Translation.h"
#include "platform/registry/RegistryException.h"
#include "report/AfterSession.h"
#include "settings/SessionSettings.h"
#include "settings/StoredSettings.h"
#include "settings/TrustedCertificates.h"

namespace {

// Put before ": " on every line written to standard error.
const char* const ProgramName = "purlox-cli";

// Kept untranslated here; OnSignal translates it with Tr when it is shown.
const char* const StopNotice = TrNoop(
    "Stopping: no more deletions are sent; the session ends with \"Quit\" so that what was marked is removed. "
    "Press Ctrl+C again to end at once.");

// The set of characters is built with an explicit length of 3 so that NUL belongs to it; the plain
// literal would end at the NUL. A text holding CR, LF or NUL is therefore not one line.
bool IsOneLine(const std::string& text) {
    return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// Registers the running session and its display for OnSignal, and takes them
// away again however the run ends.
class TRunningScope {
public:
    // Holds references to the program's slots, so the destructor clears the same ones. Both are
    // set under the lock, so OnSignal never sees a session without its display.
    TRunningScope(std::mutex& lock, TMailboxSession*& session, TProgressDisplay*& display, TMailboxSession& current,
                  TProgressDisplay& currentDisplay, const std::atomic<bool>& stopped)
        : Lock(lock), Session(session), Display(display) {
        std::lock_guard<std::mutex> guard(Lock);
        Session = &current;
        Display = &currentDisplay;
        // Stopped between two sessions: this one ends as soon as it starts.
        if (stopped) {
            current.Cancel();
        }
    }
    // Runs on return and on a throw alike. Afterwards a signal finds no session and takes
    // OnSignal's path that ends the process.
    ~TRunningScope() {
        std::lock_guard<std::mutex> guard(Lock);
        Session = nullptr;
        Display = nullptr;
    }
    // A copy would clear the slots a second time, possibly while another session is registered.
    TRunningScope(const TRunningScope&) = delete;
    TRunningScope& operator=(const TRunningScope&) = delete;

private:
    std::mutex& Lock;
    TMailboxSession*& Session;
    TProgressDisplay*& Display;
};

}  // namespace

TCliProgram::TCliProgram(TConsole& console) : Console(console) {}

TCliProgram::~TCliProgram() = default;

// A parse error is printed here, since Run(options) is never reached; the exit status is Usage.
int TCliProgram::Run(const std::vector<std::string>& args) {
    TCliOptions options;
    try {
        options = TCliOptions::Parse(args);
    } catch (const EUsageError& e) {
        Console.Err(std::string(ProgramName) + ": " + e.what() + "\n" + TryHelpText());
        return ToInt(TExitCode::Usage);
    }
    return Run(options);
}

// AccountNamed then returns this account for its name without reading the store again.
int TCliProgram::Run(const TCliOptions& options, const TAccount& account) {
    KnownAccount = account;
    return Run(options);
}

// Help wins over Version when both are given. Only usage and input errors are caught; any other
// exception reaches the caller.
int TCliProgram::Run(const TCliOptions& options) {
    try {
        if (options.Help) {
            Console.Out(HelpText());
            return ToInt(TExitCode::Ok);
        }
        if (options.Version) {
            Console.Out(VersionText());
            return ToInt(TExitCode::Ok);
        }
        return ToInt(Dispatch(options));
    } catch (const EUsageError& e) {
        Console.Err(std::string(ProgramName) + ": " + e.what() + "\n" + TryHelpText());
        return ToInt(TExitCode::Usage);
    } catch (const EInputError& e) {
        Console.Err(std::string(ProgramName) + ": " + e.what() + "\n");
        return ToInt(TExitCode::NoInput);
    }
}

// account, history and run need no login of their own; any other command takes the account's login
// when --account is given.
TExitCode TCliProgram::Dispatch(const TCliOptions& options) {
    switch (options.Command) {
    case TCliCommand::Account:
        return TAccountCommands(Console).Run(options);
    case TCliCommand::History:
        return THistoryCommand(Console).Run(options);
    case TCliCommand::Run:
        return RunAccounts(options);
    default:
        break;
    }
    return options.Account ? ExecuteOnAccount(options) : Execute(options);
}

// While it is set, OnSignal passes every signal to the run command instead of handling it here.
TExitCode TCliProgram::RunAccounts(const TCliOptions& options) {
    TRunCommand run(Console, AdjustSettings, Resolver);
    {
        const std::lock_guard<std::mutex> guard(RunningLock);
        RunningAccounts = &run;
    }
    const TExitCode code = run.Run(options);
    const std::lock_guard<std::mutex> guard(RunningLock);
    RunningAccounts = nullptr;
    return code;
}

// The account last found is kept in KnownAccount, so a second lookup of the same name
// (ResolveLogin after ExecuteOnAccount) does not read the store again. An unreadable store gives
// the NoInput exit status; an unknown name gives Usage.
const TAccount& TCliProgram::AccountNamed(const std::string& name) {
    if (KnownAccount && TAccount::SameName(KnownAccount->Name, name)) {
        return *KnownAccount;
    }
    try {
        KnownAccount = TAccountStore::Find(name);
    } catch (const ERegistryException& e) {
        throw EInputError(TrFormat("Cannot read the accounts in the settings file: {0}", e.what()));
    }
    if (!KnownAccount) {
        throw EUsageError(TrFormat("there is no account named '{0}' (purlox-cli account list shows them)", name));
    }
    return *KnownAccount;
}

namespace {

// A history that cannot be written is reported but leaves the exit status as it was.
void AddToHistory(TConsole& console, const TRunRecord& record) {
    try {
        THistory().Append(record);
    } catch (const Exception& e) {
        console.Err(std::string(ProgramName) + ": " + e.what() + "\n");
    }
}

}  // namespace

TExitCode TCliProgram::ExecuteOnAccount(const TCliOptions& given) {
    const TAccount account = AccountNamed(*given.Account);
    const TCliOptions options = TAccountOptions::ForLogin(given, account);
    // Only a real emptying takes the lock and leaves a record; count, list and empty --dry-run
    // just run with the account's login.
    if (options.Command != TCliCommand::Empty || options.DryRun) {
        return Execute(options);
    }
    // Cut to whole seconds, as both RecordRun and the history record get it.
    const auto started = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    // Reset so that the record counts only this run's messages.
    Tally = TRunTally();
    // Held until the function returns, so the whole of Execute runs under it.
    std::unique_ptr<TAccountRunLock> lock;
    try {
        lock = std::make_unique<TAccountRunLock>(account.Name);
    } catch (const Exception& e) {
        Console.Err(std::string(ProgramName) + ": " + e.what() + "\n");
        TRunRecord record = TRunOutcome::Record(account, started, TExitCode::TempFail, Tally, e.what());
        record.Outcome = TRunRecord::TOutcome::Refused;
        AddToHistory(Console, record);
        return TExitCode::TempFail;
    }
    // A failed RecordRun is only reported; the emptying still runs.
    try {
        TAccountStore::RecordRun(account.Name, started);
    } catch (const Exception& e) {
        Console.Err(std::string(ProgramName) + ": " + TrFormat("cannot record the run: {0}", e.what()) + "\n");
    }
    // Cleared so that FailureWords sees only the problems this run reported.
    ReportedProblems.clear();
    TExitCode code = TExitCode::Ok;
    try {
        code = Execute(options);
    } catch (const EUsageError& e) {
        AddToHistory(Console, TRunOutcome::Record(account, started, TExitCode::Usage, Tally, e.what()));
        throw;
    } catch (const EInputError& e) {
        AddToHistory(Console, TRunOutcome::Record(account, started, TExitCode::NoInput, Tally, e.what()));
        throw;
    }
    AddToHistory(Console,
                 TRunOutcome::Record(account, started, code, Tally, TRunOutcome::FailureWords(ReportedProblems)));
    return code;
}

// With --stored, what is typed here wins and the window's settings fill only what is blank. For
// example, stored server S with user A and a typed --user B gives server S, user B and no stored
// password.
TCliLogin TCliProgram::ResolveLogin(const TCliOptions& options) {
    TCliLogin login{options.Server, options.User.value_or(std::string()), std::string(), std::string()};
    if (options.Stored) {
        TStoredLogin stored;
        try {
            stored = ReadStoredLogin();
        } catch (const ERegistryException& e) {
            throw EInputError(TrFormat("Cannot read the window's stored settings: {0}", e.what()));
        }
        if (login.Server.empty()) {
            login.Server = stored.Server;
        }
        if (login.User.empty()) {
            login.User = stored.UserId;
        }
        // The remembered password goes only where the window would send it:
        // never to another server or for another user typed here.
        if (login.Server == stored.Server && login.User == stored.UserId) {
            login.StoredPassword = stored.Password;
        }
    }
    const bool sourceGiven =
        options.PasswordFile || options.PasswordStdin || options.PasswordCommand || options.TokenCommand;
    // The account's password is used only when no other source was named, and it takes the place
    // of a --stored one.
    if (options.Account && !sourceGiven) {
        login.StoredPassword = TAccountStore::Password(AccountNamed(*options.Account)).value_or(std::string());
    }
    // Checked after the stored values are filled in, so the message names only what is still
    // missing.
    if (login.Server.empty()) {
        throw EUsageError(Tr("the window's stored settings hold no server; give SERVER"));
    }
    if (login.User.empty()) {
        throw EUsageError(options.Stored ? Tr("the window's stored settings hold no user id; give --user USER")
                                         : Tr("missing --user USER"));
    }
    if (!IsOneLine(login.User)) {
        throw EUsageError(Tr("the user id must be one line"));
    }
    return login;
}

// AdjustSettings runs last, so it sees and can change every value set here.
TSessionSettings TCliProgram::SettingsFor(const TCliOptions& options, const TServerAddress& address,
                                          const TCliLogin& login, std::string password) const {
    TSessionSettings settings = SessionSettingsFor(address, login.User, std::move(password));
    if (!options.TrustFingerprint.empty()) {
        settings.TrustedFingerprint = options.TrustFingerprint;
    }
    // Beside "pop3://", only --allow-plaintext lets the password out
    // unencrypted (loopback needs neither).
    settings.PlaintextAllowed = settings.PlaintextAllowed || options.AllowPlaintext;
    settings.Authentication = options.Auth;
    settings.Token = login.Token;
    if (AdjustSettings) {
        AdjustSettings(settings);
    }
    return settings;
}

TExitCode TCliProgram::Execute(const TCliOptions& options) {
    TCliLogin login = ResolveLogin(options);
    TServerAddress address;
    // A malformed server is reported as a usage error.
    try {
        address = TServerAddress::Parse(login.Server);
    } catch (const EInvalidServerAddress& e) {
        throw EUsageError(e.what());
    }
    const bool emptying = options.Command == TCliCommand::Empty && !options.DryRun;
    // Refused before anything is read, so that a password on standard input
    // is not taken for nothing.
    if (emptying && !options.Yes && !Console.InputIsTerminal()) {
        throw EUsageError(
            Tr("refusing to empty the mailbox without confirmation: standard input is not a terminal to ask on; "
               "give --yes to confirm in advance"));
    }
    // Opened before the password is read or anything is sent; a failure ends the run with
    // CantCreate and nothing removed.
    if (emptying && !OpenArchive(options, {address.Key(), login.User})) {
        return TExitCode::CantCreate;
    }
    // What ObtainPassword has to tell, printed once after the token command has also run.
    std::string warnings;
    // A token replaces the password: its command runs instead of the
    // password sources, once, before the session.
    std::string password = options.TokenCommand
                               ? std::string()
                               : ObtainPassword(options, login.User, Console, login.StoredPassword, warnings);
    login.Token = options.TokenCommand ? RunSecretCommand(*options.TokenCommand, "token") : std::string();
    if (!warnings.empty()) {
        Console.Err(std::string(ProgramName) + ": " + warnings);
    }
    TSessionSettings settings = SettingsFor(options, address, login, std::move(password));
    if (options.Selective()) {
        // Asked once the overview has told what the choice holds.
        return TEmptyCommand(Console, *this).RunBySelection(options, std::move(settings), login);
    }
    if (options.Command == TCliCommand::List) {
        return TListCommand(Console, *this).Run(options, std::move(settings), login);
    }
    // Only count gets here: empty --dry-run counts as selective and was taken above.
    if (!emptying) {
        return TCountCommand(Console, *this).Run(options, std::move(settings), login);
    }
    // A whole emptying is confirmed before any connection; --yes skips the question, and a refusal
    // exits with Declined.
    if (!options.Yes && !AskConfirmation(Console, WholeEmptyingQuestion(options, login))) {
        Console.Out(Tr("Nothing was removed.") + "\n");
        return TExitCode::Declined;
    }
    return TEmptyCommand(Console, *this).Run(options, std::move(settings), login);
}

// The wording follows the opened Archive, while the path shown comes from the options.
std::string TCliProgram::WholeEmptyingQuestion(const TCliOptions& options, const TCliLogin& login) const {
    const std::string user = Printable(login.User);
    const std::string server = Printable(login.Server);
    if (Archive) {
        return TrFormat("Save all the messages of {0} at {1} to {2}, then delete them?", user, server,
                        Printable(*options.Archive));
    }
    return TrFormat("Delete all the messages of {0} at {1}?", user, server);
}

// The scope registers the session before `run` and removes it when `run` returns or throws, so
// Stop and OnSignal reach only a live session.
void TCliProgram::RunRegistered(TMailboxSession& session, TProgressDisplay& display,
                                const std::function<void()>& run) {
    const TRunningScope running(RunningLock, RunningSession, RunningDisplay, session, display, Stopped);
    run();
}

TArchiveSink* TCliProgram::CopiesSink() {
    return Archive.get();
}

TRunTally& TCliProgram::RunTally() {
    return Tally;
}

// The callbacks capture `display` by reference, so it has to outlive the session's use of them.
void TCliProgram::Attach(TMailboxSession& session, TProgressDisplay& display, const TCliOptions& options) const {
    if (Resolver) {
        session.SetResolver(Resolver);
    }
    session.OnProgress = [&display](TSessionStage stage, int64_t done, int64_t total) {
        display.Show(stage, done, total);
    };
    // The display counts octets from the sink that receives the copies.
    if (Archive) {
        display.CountOctets([sink = Archive.get()] { return sink->OctetsReceived(); });
    }
    if (options.Verbose) {
        session.OnTrace = [&display](bool sent, std::string_view line) {
            // The session masks every secret already; this keeps the password masked should that ever change.
            display.PrintLine((sent ? "C: " : "S: ") + Printable(MaskPassword(sent, line)));
        };
    }
}

// Without --archive there is nothing to open, and the run goes on.
bool TCliProgram::OpenArchive(const TCliOptions& options, const TArchiveAccount& account) {
    if (!options.Archive) {
        return true;
    }
    // Parse has already refused any format other than maildir or mbox.
    TArchiveFormat format = TArchiveFormat::Maildir;
    TArchiveSink::ParseFormat(options.ArchiveFormat, format);
    try {
        Archive = TArchiveSink::Open(format, *options.Archive, account, AgreedToOtherFile(format, *options.Archive));
    } catch (const EArchiveError& e) {
        Console.Err(std::string(ProgramName) + ": " +
                    TrFormat("cannot keep copies in {0}: {1}; nothing was removed", Printable(e.Path),
                             Printable(e.Message)) +
                    "\n");
        return false;
    }
    return true;
}

bool TCliProgram::AgreedToOtherFile(TArchiveFormat format, const std::string& path) {
    // Asked only about a file that holds something other than mail, and only
    // of a person at a terminal: --yes agrees to the deletion, not to this.
    try {
        if (format != TArchiveFormat::Mbox || TArchivePath::Examine(path) != TArchivePathKind::OtherFile ||
            !Console.InputIsTerminal()) {
            return false;
        }
    } catch (const EArchiveError&) {
        return false;
    }
    return AskConfirmation(Console, TrFormat("{0} does not look like an mbox file (it does not start with \"From \"). "
                                             "Add the copies to its end anyway?",
                                             Printable(path)));
}

void TCliProgram::RememberTls(const TSessionOutcome& outcome, const TSessionSettings& settings) {
    // The command line asks no question after a session: --allow-plaintext
    // is its answer.
    if (!TAfterSession::Of(outcome, true).RememberTls) {
        return;
    }
    // The server's password never goes out in plain text again; a store that
    // cannot be written is said, but does not change what the run did.
    try {
        RecordServerDoesTls(ServerKeyOf(settings));
    } catch (const ERegistryException& e) {
        Console.Err(std::string(ProgramName) + ": " + TrFormat("cannot record that the server uses TLS: {0}", e.what()) +
                    "\n");
    }
}

void TCliProgram::Warn(const std::string& sentence) {
    if (!sentence.empty()) {
        Console.Err(std::string(ProgramName) + ": " + sentence + "\n");
    }
}

// Problems go to standard error under the program's name, as every tool's do;
// the summary is the one line on standard output, last, for a script to read.
void TCliProgram::Report(const TCommandReport& report) {
    // All the problems are joined into one string and written by one Err call.
    std::string problems;
    for (const std::string& line : report.Problems) {
        problems += std::string(ProgramName) + ": " + line + "\n";
    }
    if (!problems.empty()) {
        Console.Err(problems);
    }
    // Added to rather than replaced, so the problems of every report in one account run reach the
    // history; ExecuteOnAccount clears them first.
    ReportedProblems.insert(ReportedProblems.end(), report.Problems.begin(), report.Problems.end());
    if (report.Summary) {
        Console.Out(*report.Summary + "\n");
    }
}

// Stopped is set before the lock is taken, so a session registered afterwards is cancelled by
// TRunningScope's constructor; the one under way is cancelled here.
void TCliProgram::Stop() {
    Stopped = true;
    const std::lock_guard<std::mutex> lock(RunningLock);
    if (RunningSession != nullptr) {
        RunningSession->Cancel();
    }
}

// Only the first signal during a session cancels it gently, interrupts the archive and prints the
// notice. A second signal, or one with no session registered, restores the terminal and ends the
// process through TSignalWatcher::EndBy.
void TCliProgram::OnSignal(int signal, int count) {
    std::lock_guard<std::mutex> lock(RunningLock);
    if (RunningAccounts != nullptr) {
        RunningAccounts->OnSignal(signal, count);
        return;
    }
    if (RunningSession != nullptr && count == 1) {
        RunningSession->Cancel();
        if (Archive) {
            Archive->Interrupt();
        }
        RunningDisplay->PrintLine(Tr(StopNotice));
        return;
    }
    Console.RestoreTerminal();
    // With no session registered there is no display to clear.
    if (RunningDisplay != nullptr) {
        RunningDisplay->Clear();
    }
    Console.Err("\n");
    TSignalWatcher::EndBy(signal);
}
