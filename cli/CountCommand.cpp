/*
 * Counts a mailbox: it makes a session and a display, lets the host attach them and run the
 * session's Count, records the TLS result, then reports and returns the status the result maps to.
 */
#include "cli/CountCommand.h"

#include <string>
#include <utility>

#include "cli/CliOptions.h"
#include "cli/Console.h"
#include "cli/Outcome.h"
#include "cli/ProgressDisplay.h"

TCountCommand::TCountCommand(TConsole& console, TCommandHost& host) : Console(console), Host(host) {}

TExitCode TCountCommand::Run(const TCliOptions& options, TSessionSettings settings, const TCliLogin& login) {
    TMailboxSession session(std::move(settings));
    TProgressDisplay display(Console, Console.ErrorIsTerminal() && !options.Quiet, login.Server);
    Host.Attach(session, display, options);
    TCountResult result;
    Host.RunRegistered(session, display, [&] { result = session.Count(); });
    Host.RememberTls(result, session.Settings());
    const bool counted = result.Ok();
    TCommandReport report = TCommandReport::Split(ReportOf(result, login.User, login.Server), counted);
    // With --quiet a good count's summary is just the number, such as "42"; a failed count keeps
    // its full report.
    if (options.Quiet && counted) {
        report.Summary = std::to_string(result.Count);
    }
    display.Clear();
    Host.Report(report);
    return ExitCodeOf(result);
}
