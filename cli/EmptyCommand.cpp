/*
 * Empties a mailbox, whole or by a selection, through the command host. Run deletes everything in
 * one session run. RunBySelection first reads the overview and feeds each message to a listing
 * that makes the choice. It then reports a dry run or an empty choice, or asks for confirmation
 * while a helper thread holds the session, and deletes the chosen messages in that same session.
 * Both paths fill the host's run tally and end in ReportEmptying, where copies kept with --archive
 * can raise the exit status.
 */
#include "cli/EmptyCommand.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "archive/ArchiveSink.h"
#include "cli/CliOptions.h"
#include "cli/Confirmation.h"
#include "cli/Console.h"
#include "cli/MailboxListing.h"
#include "cli/Outcome.h"
#include "cli/ProgressDisplay.h"
#include "deletion/ChosenDeletion.h"
#include "net/MailboxOverview.h"
#include "platform/core/Amounts.h"
#include "platform/core/SysUtils.h"
#include "platform/core/Translation.h"
#include "report/KeptCopiesReport.h"

namespace {

// Keeps a held overview session alive (TMailboxSession::Hold) on a thread of
// its own while the person answers the confirmation, and lets it go when
// the answer is in, also when the question ends with an exception.
class THoldWhileAsking {
public:
    // The keeper thread starts only for a session that is held; Hold runs on it until ReleaseHold
    // lets it go.
    explicit THoldWhileAsking(TMailboxSession& session) : Session(session) {
        if (Session.Held()) {
            Keeper = std::thread([this] { Session.Hold(); });
        }
    }
    ~THoldWhileAsking() {
        // ReleaseHold comes before the join, since the keeper stays in Hold until it is released,
        // so joining first would block on it; it is called even when no thread was started.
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

TEmptyCommand::TEmptyCommand(TConsole& console, TCommandHost& host) : Console(console), Host(host) {}

TExitCode TEmptyCommand::Run(const TCliOptions& options, TSessionSettings settings, const TCliLogin& login) {
    TMailboxSession session(std::move(settings));
    TProgressDisplay display(Console, Console.ErrorIsTerminal() && !options.Quiet, login.Server);
    Host.Attach(session, display, options);
    TEmptyResult result;
    // A null choice makes the deletion take the whole mailbox rather than a list of chosen
    // messages.
    Host.RunRegistered(session, display, [&] { result = RunEmptying(session, nullptr); });
    Host.RememberTls(result, session.Settings());
    // With no overview, the result's own count is the total, and what it had to remove is the
    // chosen number.
    TallyOf(result, result.Count, result.ToRemove());
    display.Clear();
    return ReportEmptying(options, result, ReportOf(result, login.User, login.Server));
}

TExitCode TEmptyCommand::RunBySelection(const TCliOptions& options, TSessionSettings settings,
                                        const TCliLogin& login) {
    // A server without unique ids: the overview's session stays open while
    // the person confirms, and the choice is deleted in it by number.
    settings.HoldWithoutUids = !options.DryRun;
    TMailboxSession session(std::move(settings));
    TProgressDisplay display(Console, Console.ErrorIsTerminal() && !options.Quiet, login.Server);
    Host.Attach(session, display, options);
    // Taken once, so the whole listing judges ages against one moment.
    const auto now = TSelection::Now();
    // A dry run writes the rows as the overview reads them; a deletion keeps what it needs to find each chosen
    // message again.
    TChoice choice;
    // Without --dry-run the listing writes nothing (an empty TWrite) and only collects each chosen
    // message's identity into choice.Chosen.
    TMailboxListing listing(options.Selection, TMailboxListing::TForm::Table, now,
                            options.DryRun ? TMailboxListing::ToStandardOutput(Console, display)
                                           : TMailboxListing::TWrite(),
                            [&choice, &options](const TMailboxMessage& message) {
                                if (!options.DryRun) {
                                    choice.Chosen.push_back(TChosenDeletion::ChosenOf(message));
                                }
                            });
    TOverviewSink sink;
    // As the overview is read, each message goes into the listing and each progress step into the
    // display.
    sink.OnMessage = [&listing](const TOverviewMessage& message) { listing.Add(message); };
    sink.OnProgress = [&display](int64_t read, int64_t total) { display.Show(TSessionStage::Counting, read, total); };
    TOverviewResult overview;
    Host.RunRegistered(session, display, [&] { overview = session.Overview(sink); });
    Host.RememberTls(overview, session.Settings());
    display.Clear();
    TRunTally& tally = Host.RunTally();
    // A failed or cancelled overview ends the run before anything is chosen or asked; of the
    // tally, only Cancelled is set.
    if (!overview.Ok()) {
        tally.Cancelled = overview.Cancelled;
        Host.Report(TCommandReport::Split(ReportOf(overview, login.Server), false));
        return ExitCodeOf(overview);
    }
    // The listing is finished before its tally supplies the numbers for the choice and for the run
    // tally.
    listing.Finish();
    choice.Count = static_cast<int64_t>(listing.Tally().Chosen);
    choice.Total = static_cast<int64_t>(listing.Tally().Messages);
    choice.Octets = listing.Tally().ChosenOctets;
    tally.Read = true;
    tally.Total = choice.Total;
    tally.Chosen = choice.Count;
    // The rules start with a blank so that they follow the size directly in {3}; with no rules,
    // {3} stays empty.
    const std::string rules =
        options.Selection.HasRules() ? " " + options.Selection.DescribeInUsersLanguage() : std::string();
    // The plural goes by the total; e.g. 3 chosen of 14 gives "3 of 14 messages (size)" followed
    // by the rules.
    const std::string what =
        TrPluralFormat("{0} of {1} message ({2}){3}", "{0} of {1} messages ({2}){3}",
                       static_cast<uint64_t>(choice.Total), GroupedNumber(choice.Count), GroupedNumber(choice.Total),
                       ApproximateSize(choice.Octets), rules);
    const std::string whose = TrFormat("{0} at {1}", Printable(login.User), Printable(login.Server));
    const std::string refused = TMailboxOverview::RefusedTopSentence(overview.HeadersRefused, overview.Read);
    // Refused headers alone are only a warning; they stop the run with Unavailable just when the
    // selection needs headers.
    if (!refused.empty() && options.Selection.NeedsHeaders()) {
        // Rules that go by headers would judge messages they cannot see.
        Host.Report(TCommandReport::Split({refused + " " +
                                           TrFormat("The rules go by them ({0}), so nothing was removed from {1}.",
                                                    Printable(options.Selection.DescribeInUsersLanguage()), whose)},
                                          false));
        return TExitCode::Unavailable;
    }
    Host.Warn(refused);
    // A dry run stops here, before any confirmation; its session was not held, since
    // HoldWithoutUids is set only without --dry-run.
    if (options.DryRun) {
        const std::string copies =
            options.Archive ? " " + TrFormat("A copy of each would be kept in {0} first.", Printable(*options.Archive))
                            : "";
        Host.Report(TCommandReport::Split(
            {TrFormat("Would remove {0} from {1}; nothing was removed (dry run).", what, whose) +
             UndatedSentence(listing, options.Selection) + copies},
            true));
        return TExitCode::Ok;
    }
    // An empty choice is reported as a success, without asking and without deleting.
    if (choice.Count == 0) {
        const std::string nothing =
            rules.empty() ? TrFormat("No message matches; nothing was removed from {0}.", whose)
                          : TrFormat("No message matches:{0}; nothing was removed from {1}.", rules, whose);
        Host.Report(TCommandReport::Split({nothing + UndatedSentence(listing, options.Selection)}, true));
        return TExitCode::Ok;
    }
    if (!options.Yes) {
        bool confirmed = false;
        {
            const THoldWhileAsking holding(session);
            confirmed = AskConfirmation(Console, TrFormat("Delete {0} from {1}?", what, whose));
        }
        if (!confirmed) {
            // A declined run says so on standard output and exits with Declined (1); nothing is
            // deleted.
            Console.Out(Tr("Nothing was removed.") + "\n");
            return TExitCode::Declined;
        }
    }
    TEmptyResult result;
    Host.RunRegistered(session, display, [&] { result = RunEmptying(session, &choice.Chosen); });
    // Here the tally takes the overview's total and chosen counts, not those of the deletion
    // result.
    TallyOf(result, choice.Total, choice.Count);
    Host.RememberTls(result, session.Settings());
    display.Clear();
    return ReportEmptying(
        options, result,
        ReportOfChoice(result, options.Selection.HasRules() ? options.Selection.DescribeInUsersLanguage() : "",
                       login.User, login.Server));
}

TExitCode TEmptyCommand::ReportEmptying(const TCliOptions& options, const TEmptyResult& result,
                                        std::vector<std::string> lines) {
    // The status that comes from the result may still be raised by AddCopies before the report is
    // built from the lines.
    TExitCode code = ExitCodeOf(result);
    AddCopies(result, lines, code);
    TCommandReport report = TCommandReport::Split(std::move(lines), result.Counted);
    // Quiet keeps what a script needs: how a run failed, never the line of a good one.
    if (options.Quiet && code == TExitCode::Ok) {
        report.Summary.reset();
    }
    Host.Report(report);
    return code;
}

// Fills the host's run tally from a deletion result; Bytes stays 0 unless a choice was removed in
// full, e.g. 4 removed of 5 targets gives 0.
void TEmptyCommand::TallyOf(const TEmptyResult& result, int64_t total, int64_t chosen) {
    TRunTally& tally = Host.RunTally();
    tally.Read = result.LoggedIn;
    tally.Total = total;
    tally.Chosen = chosen;
    tally.Removed = result.Removed();
    // The size is known for what the overview listed; told only when all of it went.
    tally.Bytes = result.ByChoice && tally.Removed == result.Targets ? result.TargetOctets : 0;
    tally.Copies = result.Copies.Saved;
    tally.Cancelled = result.Cancelled;
}

TEmptyResult TEmptyCommand::RunEmptying(TMailboxSession& session, const std::vector<TChosenMessage>* chosen) {
    return TChosenDeletion::Run(session, chosen, Host.CopiesSink());
}

void TEmptyCommand::AddCopies(const TEmptyResult& result, std::vector<std::string>& lines, TExitCode& code) {
    const std::string copies = KeptCopiesSentence(result);
    // With no copies sentence, an uncounted run or no report lines, the lines and the status stay
    // as they are.
    if (copies.empty() || !result.Counted || lines.empty()) {
        return;
    }
    lines.front() += " " + Printable(copies);
    // A failed copy turns Ok or TempFail into IoError; this check comes first, so with FailedAt 3
    // and Shorter 1 on an Ok run the status ends as IoError, not TempFail.
    if (result.Copies.FailedAt > 0 && (code == TExitCode::Ok || code == TExitCode::TempFail)) {
        code = TExitCode::IoError;
    }
    // Mail that arrived short stays on the server: the run did not do all it
    // was asked to, and may be tried again.
    if (result.Copies.Shorter > 0 && code == TExitCode::Ok) {
        code = TExitCode::TempFail;
    }
}

std::string TEmptyCommand::UndatedSentence(const TMailboxListing& listing, const TSelection& selection) {
    const size_t undated = listing.Tally().Undated;
    // The sentence appears only when some messages are undated and a rule goes by age
    // (OlderThanDays or KeepNewest); it starts with a blank so that it can be appended.
    if (undated == 0 || (!selection.OlderThanDays && !selection.KeepNewest)) {
        return std::string();
    }
    return " " + TrPluralFormat("{0} message has no usable date and is never chosen by age.",
                                "{0} messages have no usable date and are never chosen by age.",
                                static_cast<uint64_t>(undated), GroupedNumber(static_cast<int64_t>(undated)));
}
