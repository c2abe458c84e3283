#include "cli/CliProgram.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

#include "accounts/AccountRunLock.h"
#include "accounts/AccountStore.h"
#include "accounts/History.h"
#include "archive/ArchiveError.h"
#include "archive/ArchivePath.h"
#include "archive/ArchiveSink.h"
#include "cli/AccountCommands.h"
#include "cli/AccountOptions.h"
#include "cli/Confirmation.h"
#include "cli/GroupListing.h"
#include "cli/Console.h"
#include "cli/HelpText.h"
#include "cli/HistoryCommand.h"
#include "cli/InputError.h"
#include "cli/MailboxListing.h"
#include "cli/Outcome.h"
#include "cli/PasswordSource.h"
#include "cli/ProgressDisplay.h"
#include "cli/RunCommand.h"
#include "cli/RunOutcome.h"
#include "cli/SignalWatcher.h"
#include "cli/UsageError.h"
#include "mail/MessageSummary.h"
#include "net/PasswordMask.h"
#include "net/ChoiceReport.h"
#include "net/KeptCopies.h"
#include "net/MailboxOverview.h"
#include "platform/registry/RegistryException.h"
#include "report/AfterSession.h"
#include "settings/SessionSettings.h"
#include "settings/StoredSettings.h"
#include "settings/TrustedCertificates.h"

namespace {

const char* const ProgramName = "purlox-cli";

const char* const StopNotice =
    "Stopping: no more deletions are sent; the session ends with \"Quit\" so that what was marked is removed. "
    "Press Ctrl+C again to end at once.";

bool IsOneLine(const std::string& text) {
    return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// Registers the running session and its display for OnSignal, and takes them
// away again however the run ends.
class TRunningScope {
public:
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
    ~TRunningScope() {
        std::lock_guard<std::mutex> guard(Lock);
        Session = nullptr;
        Display = nullptr;
    }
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

int TCliProgram::Run(const TCliOptions& options, const TAccount& account) {
    KnownAccount = account;
    return Run(options);
}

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

const TAccount& TCliProgram::AccountNamed(const std::string& name) {
    if (KnownAccount && TAccount::SameName(KnownAccount->Name, name)) {
        return *KnownAccount;
    }
    try {
        KnownAccount = TAccountStore::Find(name);
    } catch (const ERegistryException& e) {
        throw EInputError(std::string("Cannot read the accounts in the settings file: ") + e.what());
    }
    if (!KnownAccount) {
        throw EUsageError("there is no account named '" + name + "' (purlox-cli account list shows them)");
    }
    return *KnownAccount;
}

namespace {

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
    if (options.Command != TCliCommand::Empty || options.DryRun) {
        return Execute(options);
    }
    const auto started = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    Tally = TRunTally();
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
    try {
        TAccountStore::RecordRun(account.Name, started);
    } catch (const Exception& e) {
        Console.Err(std::string(ProgramName) + ": cannot record the run: " + e.what() + "\n");
    }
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

TCliProgram::TLogin TCliProgram::ResolveLogin(const TCliOptions& options) {
    TLogin login{options.Server, options.User.value_or(std::string()), std::string(), std::string()};
    if (options.Stored) {
        TStoredLogin stored;
        try {
            stored = ReadStoredLogin();
        } catch (const ERegistryException& e) {
            throw EInputError(std::string("Cannot read the window's stored settings: ") + e.what());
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
    if (options.Account && !sourceGiven) {
        login.StoredPassword = TAccountStore::Password(AccountNamed(*options.Account)).value_or(std::string());
    }
    if (login.Server.empty()) {
        throw EUsageError("the window's stored settings hold no server; give SERVER");
    }
    if (login.User.empty()) {
        throw EUsageError(options.Stored ? "the window's stored settings hold no user id; give --user USER"
                                         : "missing --user USER");
    }
    if (!IsOneLine(login.User)) {
        throw EUsageError("the user id must be one line");
    }
    return login;
}

TSessionSettings TCliProgram::SettingsFor(const TCliOptions& options, const TServerAddress& address,
                                          const TLogin& login, std::string password) const {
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
    TLogin login = ResolveLogin(options);
    TServerAddress address;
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
            "refusing to empty the mailbox without confirmation: standard input is not a terminal to ask on; "
            "give --yes to confirm in advance");
    }
    if (emptying && !OpenArchive(options, {address.Key(), login.User})) {
        return TExitCode::CantCreate;
    }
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
    if (options.Selective()) {
        // Asked once the overview has told what the choice holds.
        return EmptyBySelection(options, SettingsFor(options, address, login, std::move(password)), login);
    }
    if (emptying && !options.Yes &&
        !AskConfirmation(Console, (Archive ? "Save all the messages of " : "Delete all the messages of ") +
                                      Printable(login.User) + " at " + Printable(login.Server) +
                                      (Archive ? " to " + Printable(*options.Archive) + ", then delete them?" : "?"))) {
        Console.Out("Nothing was removed.\n");
        return TExitCode::Declined;
    }
    return RunSession(options, SettingsFor(options, address, login, std::move(password)), login);
}

void TCliProgram::Attach(TMailboxSession& session, TProgressDisplay& display, const TCliOptions& options) const {
    if (Resolver) {
        session.SetResolver(Resolver);
    }
    session.OnProgress = [&display](TSessionStage stage, int64_t done, int64_t total) {
        display.Show(stage, done, total);
    };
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

TExitCode TCliProgram::RunSession(const TCliOptions& options, TSessionSettings settings, const TLogin& login) {
    TMailboxSession session(std::move(settings));
    TProgressDisplay display(Console, Console.ErrorIsTerminal() && !options.Quiet, login.Server);
    Attach(session, display, options);
    TExitCode code = TExitCode::Ok;
    TReport report;
    {
        TRunningScope running(RunningLock, RunningSession, RunningDisplay, session, display, Stopped);
        TSessionOutcome outcome;
        if (options.Command == TCliCommand::Empty) {
            const TEmptyResult result = RunEmptying(session, nullptr);
            TallyOf(result, result.Count, result.ToRemove());
            code = ExitCodeOf(result);
            std::vector<std::string> lines = ReportOf(result, login.User, login.Server);
            AddCopies(result, lines, code);
            report = SplitReport(std::move(lines), result.Counted);
            outcome = result;
            // Quiet keeps what a script needs: how a run failed, never the line of a good one.
            if (options.Quiet && code == TExitCode::Ok) {
                report.Summary.reset();
            }
        } else if (options.Command == TCliCommand::List) {
            // A listing's closing line is its summary; a failed overview's lines are all problems.
            const std::vector<std::string> lines = ListMailbox(session, options, login, display, code, outcome);
            report = SplitReport(lines, code == TExitCode::Ok);
        } else {
            const TCountResult result = session.Count();
            code = ExitCodeOf(result);
            const bool counted = result.Failure == TSessionFailure::None && !result.Cancelled;
            report = SplitReport(ReportOf(result, login.User, login.Server), counted);
            outcome = result;
            if (options.Quiet && counted) {
                report.Summary = std::to_string(result.Count);
            }
        }
        RememberTls(outcome, session.Settings());
    }
    display.Clear();
    Report(report);
    return code;
}

std::vector<std::string> TCliProgram::ListMailbox(TMailboxSession& session, const TCliOptions& options,
                                                  const TLogin& login, TProgressDisplay& display, TExitCode& code,
                                                  TSessionOutcome& outcome) {
    TMailboxListing listing(options.Selection, options.Json);
    TOverviewSink sink;
    sink.OnMessage = [&listing](const TOverviewMessage& message) { listing.Add(message); };
    sink.OnProgress = [&display](int64_t read, int64_t total) { display.Show(TSessionStage::Counting, read, total); };
    const TOverviewResult result = session.Overview(sink);
    outcome = result;
    if (!result.Ok()) {
        return OverviewFailure(result, login, code);
    }
    const auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    // The live line is on standard error, the listing on standard output: on
    // one terminal the line must go first.
    display.Clear();
    Warn(TMailboxOverview::RefusedTopSentence(result.HeadersRefused, result.Read));
    if (options.GroupBy) {
        const TGroupListing groups(*options.GroupBy, listing.Messages(), options.Selection, now);
        Console.Out(options.Json ? groups.JsonLines() : groups.Table(Console.OutputIsTerminal()));
        if (options.Json) {
            display.PrintLine(groups.ClosingLine());
            return {};
        }
        return {groups.ClosingLine()};
    }
    Console.Out(listing.Output(now));
    if (options.Json) {
        // Standard output stays JSON alone.
        display.PrintLine(listing.ClosingLine(now));
        return {};
    }
    return {listing.ClosingLine(now)};
}

std::vector<std::string> TCliProgram::OverviewFailure(const TOverviewResult& result, const TLogin& login,
                                                      TExitCode& code) {
    // A failed overview is reported, and its status chosen, as a failed count's.
    TCountResult asCount;
    static_cast<TSessionOutcome&>(asCount) = result;
    asCount.Count = result.Count;
    code = ExitCodeOf(asCount);
    if (result.Cancelled && result.Failure == TSessionFailure::None) {
        return {"Interrupted before the list was read."};
    }
    return ReportOf(asCount, login.User, login.Server);
}

namespace {

// Keeps a held overview session alive (TMailboxSession::Hold) on a thread of
// its own while the person answers the confirmation, and lets it go when
// the answer is in, also when the question ends with an exception.
class THoldWhileAsking {
public:
    explicit THoldWhileAsking(TMailboxSession& session) : Session(session) {
        if (Session.Held()) {
            Keeper = std::thread([this] { Session.Hold(); });
        }
    }
    ~THoldWhileAsking() {
        Session.ReleaseHold();
        if (Keeper.joinable()) {
            Keeper.join();
        }
    }
    THoldWhileAsking(const THoldWhileAsking&) = delete;
    THoldWhileAsking& operator=(const THoldWhileAsking&) = delete;

private:
    TMailboxSession& Session;
    std::thread Keeper;
};

}  // namespace

TExitCode TCliProgram::EmptyBySelection(const TCliOptions& options, TSessionSettings settings, const TLogin& login) {
    // A server without unique ids: the overview's session stays open while
    // the person confirms, and the choice is deleted in it by number.
    settings.HoldWithoutUids = !options.DryRun;
    TMailboxSession session(std::move(settings));
    TProgressDisplay display(Console, Console.ErrorIsTerminal() && !options.Quiet, login.Server);
    Attach(session, display, options);
    TMailboxListing listing(options.Selection, false);
    TOverviewSink sink;
    sink.OnMessage = [&listing](const TOverviewMessage& message) { listing.Add(message); };
    sink.OnProgress = [&display](int64_t read, int64_t total) { display.Show(TSessionStage::Counting, read, total); };
    TOverviewResult overview;
    {
        TRunningScope running(RunningLock, RunningSession, RunningDisplay, session, display, Stopped);
        overview = session.Overview(sink);
    }
    RememberTls(overview, session.Settings());
    display.Clear();
    if (!overview.Ok()) {
        Tally.Cancelled = overview.Cancelled;
        TExitCode code = TExitCode::Ok;
        Report(SplitReport(OverviewFailure(overview, login, code), false));
        return code;
    }
    const auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    const TChoice choice = ChoiceOf(listing, options.Selection, now);
    Tally.Read = true;
    Tally.Total = choice.Total;
    Tally.Chosen = choice.Count;
    const std::string rules = options.Selection.HasRules() ? " " + options.Selection.Describe() : std::string();
    const std::string what = GroupedNumber(choice.Count) + " of " + GroupedNumber(choice.Total) +
                             (choice.Total == 1 ? " message" : " messages") + " (" + ApproximateSize(choice.Octets) +
                             ")" + rules;
    const std::string whose = Printable(login.User) + " at " + Printable(login.Server);
    const std::string refused = TMailboxOverview::RefusedTopSentence(overview.HeadersRefused, overview.Read);
    if (!refused.empty() && options.Selection.NeedsHeaders()) {
        // Rules that go by headers would judge messages they cannot see.
        Report(SplitReport({refused + " The rules go by them (" + Printable(options.Selection.Describe()) +
                            "), so nothing was removed from " + whose + "."},
                           false));
        return TExitCode::Unavailable;
    }
    Warn(refused);
    if (options.DryRun) {
        Console.Out(listing.Output(now));
        const std::string copies =
            options.Archive ? " A copy of each would be kept in " + Printable(*options.Archive) + " first." : "";
        Report(SplitReport({"Would remove " + what + " from " + whose + "; nothing was removed (dry run)." +
                            UndatedSentence(listing, options.Selection) + copies},
                           true));
        return TExitCode::Ok;
    }
    if (choice.Chosen.empty()) {
        Report(SplitReport({"No message matches" + (rules.empty() ? std::string() : ":" + rules) +
                            "; nothing was removed from " + whose + "." + UndatedSentence(listing, options.Selection)},
                           true));
        return TExitCode::Ok;
    }
    if (!options.Yes) {
        bool confirmed = false;
        {
            const THoldWhileAsking holding(session);
            confirmed = AskConfirmation(Console, "Delete " + what + " from " + whose + "?");
        }
        if (!confirmed) {
            Console.Out("Nothing was removed.\n");
            return TExitCode::Declined;
        }
    }
    TEmptyResult result;
    {
        TRunningScope running(RunningLock, RunningSession, RunningDisplay, session, display, Stopped);
        result = RunEmptying(session, &choice.Chosen);
    }
    TallyOf(result, choice.Total, choice.Count);
    RememberTls(result, session.Settings());
    display.Clear();
    TExitCode code = ExitCodeOf(result);
    std::vector<std::string> lines = ReportOfChoice(
        result, options.Selection.HasRules() ? options.Selection.Describe() : "", login.User, login.Server);
    AddCopies(result, lines, code);
    TReport report = SplitReport(std::move(lines), result.Counted);
    // Quiet keeps what a script needs: how a run failed, never the line of a good one.
    if (options.Quiet && code == TExitCode::Ok) {
        report.Summary.reset();
    }
    Report(report);
    return code;
}

void TCliProgram::TallyOf(const TEmptyResult& result, int64_t total, int64_t chosen) {
    Tally.Read = result.LoggedIn;
    Tally.Total = total;
    Tally.Chosen = chosen;
    Tally.Removed = result.Removed();
    // The size is known for what the overview listed; told only when all of it went.
    Tally.Bytes = result.ByChoice && Tally.Removed == result.Targets ? result.TargetOctets : 0;
    Tally.Copies = result.Copies.Saved;
    Tally.Cancelled = result.Cancelled;
}

bool TCliProgram::OpenArchive(const TCliOptions& options, const TArchiveAccount& account) {
    if (!options.Archive) {
        return true;
    }
    TArchiveFormat format = TArchiveFormat::Maildir;
    TArchiveSink::ParseFormat(options.ArchiveFormat, format);
    try {
        Archive = TArchiveSink::Open(format, *options.Archive, account, AgreedToOtherFile(format, *options.Archive));
    } catch (const EArchiveError& e) {
        Console.Err(std::string(ProgramName) + ": cannot keep copies in " + Printable(e.Path) + ": " +
                    Printable(e.Message) + "; nothing was removed\n");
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
    return AskConfirmation(Console, Printable(path) +
                                        " does not look like an mbox file (it does not start with \"From \"). "
                                        "Add the copies to its end anyway?");
}

TEmptyResult TCliProgram::RunEmptying(TMailboxSession& session, const std::vector<TChosenMessage>* chosen) {
    const TMessageIdReader messageIdOf = [](std::string_view headerText) {
        return TMessageSummary::FromHeaderText(headerText).MessageId;
    };
    if (Archive) {
        return session.EmptyKeepingCopies(*Archive, chosen, messageIdOf);
    }
    return chosen != nullptr ? session.DeleteChosen(*chosen, messageIdOf) : session.Empty();
}

void TCliProgram::AddCopies(const TEmptyResult& result, std::vector<std::string>& lines, TExitCode& code) const {
    const std::string copies = KeptCopiesSentence(result);
    if (copies.empty() || !result.Counted || lines.empty()) {
        return;
    }
    lines.front() += " " + Printable(copies);
    if (result.Copies.FailedAt > 0 && (code == TExitCode::Ok || code == TExitCode::TempFail)) {
        code = TExitCode::IoError;
    }
    // Mail that arrived short stays on the server: the run did not do all it
    // was asked to, and may be tried again.
    if (result.Copies.Shorter > 0 && code == TExitCode::Ok) {
        code = TExitCode::TempFail;
    }
}

TCliProgram::TChoice TCliProgram::ChoiceOf(const TMailboxListing& listing, const TSelection& selection,
                                           TSelection::TTime now) {
    TChoice choice;
    const std::vector<TMailboxMessage>& messages = listing.Messages();
    const std::vector<bool> chosen = selection.Choose(messages, now);
    choice.Total = static_cast<int64_t>(messages.size());
    for (size_t i = 0; i < messages.size(); ++i) {
        if (!chosen[i]) {
            continue;
        }
        const TMailboxMessage& message = messages[i];
        choice.Chosen.push_back({message.Number, message.Uid, message.Size, message.Summary.MessageId});
        choice.Octets += std::max<int64_t>(message.Size, 0);
    }
    choice.Count = static_cast<int64_t>(choice.Chosen.size());
    return choice;
}

std::string TCliProgram::UndatedSentence(const TMailboxListing& listing, const TSelection& selection) {
    const size_t undated = TSelection::CountWithoutDate(listing.Messages());
    if (undated == 0 || (!selection.OlderThanDays && !selection.KeepNewest)) {
        return std::string();
    }
    return " " + GroupedNumber(static_cast<int64_t>(undated)) + (undated == 1 ? " message has" : " messages have") +
           " no usable date and " + (undated == 1 ? "is" : "are") + " never chosen by age.";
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
        Console.Err(std::string(ProgramName) + ": cannot record that the server uses TLS: " + e.what() + "\n");
    }
}

// The report's first line says what the run did when it got that far; every
// other line is a problem or a warning.
TCliProgram::TReport TCliProgram::SplitReport(std::vector<std::string> lines, bool firstIsSummary) {
    TReport report;
    if (firstIsSummary && !lines.empty()) {
        report.Summary = lines.front();
        lines.erase(lines.begin());
    }
    report.Problems = std::move(lines);
    return report;
}

void TCliProgram::Warn(const std::string& sentence) {
    if (!sentence.empty()) {
        Console.Err(std::string(ProgramName) + ": " + sentence + "\n");
    }
}

// Problems go to standard error under the program's name, as every tool's do;
// the summary is the one line on standard output, last, for a script to read.
void TCliProgram::Report(const TReport& report) {
    std::string problems;
    for (const std::string& line : report.Problems) {
        problems += std::string(ProgramName) + ": " + line + "\n";
    }
    if (!problems.empty()) {
        Console.Err(problems);
    }
    ReportedProblems.insert(ReportedProblems.end(), report.Problems.begin(), report.Problems.end());
    if (report.Summary) {
        Console.Out(*report.Summary + "\n");
    }
}

void TCliProgram::Stop() {
    Stopped = true;
    const std::lock_guard<std::mutex> lock(RunningLock);
    if (RunningSession != nullptr) {
        RunningSession->Cancel();
    }
}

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
        RunningDisplay->PrintLine(StopNotice);
        return;
    }
    Console.RestoreTerminal();
    if (RunningDisplay != nullptr) {
        RunningDisplay->Clear();
    }
    Console.Err("\n");
    TSignalWatcher::EndBy(signal);
}
