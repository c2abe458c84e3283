#include "cli/ListCommand.h"

#include <chrono>
#include <optional>
#include <utility>

#include "cli/CliOptions.h"
#include "cli/Console.h"
#include "cli/GroupListing.h"
#include "cli/MailboxListing.h"
#include "cli/Outcome.h"
#include "cli/ProgressDisplay.h"
#include "net/MailboxOverview.h"

TListCommand::TListCommand(TConsole& console, TCommandHost& host) : Console(console), Host(host) {}

TExitCode TListCommand::Run(const TCliOptions& options, TSessionSettings settings, const TCliLogin& login) {
    TMailboxSession session(std::move(settings));
    TProgressDisplay display(Console, Console.ErrorIsTerminal() && !options.Quiet, login.Server);
    Host.Attach(session, display, options);
    TOverviewResult result;
    std::vector<std::string> lines;
    Host.RunRegistered(session, display, [&] { lines = List(session, options, display, result); });
    Host.RememberTls(result, session.Settings());
    display.Clear();
    // A listing's closing line is its summary; a failed overview's lines are
    // all problems, and its status is chosen as a failed count's.
    if (!result.Ok()) {
        Host.Report(TCommandReport::Split(ReportOf(result, login.Server), false));
        return ExitCodeOf(result);
    }
    Host.Report(TCommandReport::Split(std::move(lines), true));
    return TExitCode::Ok;
}

std::vector<std::string> TListCommand::List(TMailboxSession& session, const TCliOptions& options,
                                            TProgressDisplay& display, TOverviewResult& result) {
    const auto now = TSelection::Now();
    std::optional<TGroupListing> groups;
    if (options.GroupBy) {
        groups.emplace(*options.GroupBy, options.Selection);
    }
    // Rows are written as the overview reads them; the groups are drawn once it has read them all.
    TMailboxListing listing(
        options.Selection, options.Json ? TMailboxListing::TForm::Json : TMailboxListing::TForm::Table, now,
        groups ? TMailboxListing::TWrite() : TMailboxListing::ToStandardOutput(Console, display),
        [&groups](const TMailboxMessage& message) {
            if (groups) {
                groups->AddChosen(message);
            }
        });
    TOverviewSink sink;
    sink.OnMessage = [&listing](const TOverviewMessage& message) { listing.Add(message); };
    sink.OnProgress = [&display](int64_t read, int64_t total) { display.Show(TSessionStage::Counting, read, total); };
    result = session.Overview(sink);
    if (!result.Ok()) {
        return {};
    }
    listing.Finish();
    // The live line is on standard error, the listing on standard output: on
    // one terminal the line must go first.
    display.Clear();
    Host.Warn(TMailboxOverview::RefusedTopSentence(result.HeadersRefused, result.Read));
    if (groups) {
        groups->CountMailbox(listing.Tally());
        Console.Out(options.Json ? groups->JsonLines() : groups->Table(Console.OutputIsTerminal()));
        if (options.Json) {
            display.PrintLine(groups->ClosingLine());
            return {};
        }
        return {groups->ClosingLine()};
    }
    if (options.Json) {
        // Standard output stays JSON alone.
        display.PrintLine(listing.ClosingLine());
        return {};
    }
    return {listing.ClosingLine()};
}
