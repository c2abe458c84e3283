#include "cli/HistoryCommand.h"

#include <time.h>

#include "accounts/History.h"
#include "cli/Console.h"
#include "platform/core/Amounts.h"
#include "platform/core/SysUtils.h"
#include "platform/core/Translation.h"

namespace {

// The outcome in words; the history file and --json keep TRunRecord::OutcomeName.
std::string OutcomeWords(TRunRecord::TOutcome outcome) {
    switch (outcome) {
        case TRunRecord::TOutcome::Succeeded:
            // TRANSLATORS: what became of a run, after its time and account name.
            return Tr("succeeded");
        case TRunRecord::TOutcome::Cancelled:
            return Tr("cancelled");
        case TRunRecord::TOutcome::Refused:
            return Tr("refused");
        case TRunRecord::TOutcome::Failed:
            break;
    }
    return Tr("failed");
}

// "2026-12-17 03:00 work succeeded: removed 312 of 1,516 (41.0 MB), older
// than 30 days; 1,204 kept, 312 copies saved".
std::string HistoryLine(const TRunRecord& run) {
    std::string line = LocalMinuteText(run.When) + " " + run.Account + " " + OutcomeWords(run.Outcome) +
                       (run.Scheduled ? " " + Tr("(scheduled)") : std::string()) + ":";
    // A run that never read the mailbox has no numbers to tell.
    if (run.Total == 0 && run.Outcome != TRunRecord::TOutcome::Succeeded) {
        return line + " " + Printable(run.Failure) + "\n";
    }
    line += " " + TrFormat("removed {0} of {1} ({2})", GroupedNumber(run.Removed), GroupedNumber(run.Total),
                           ApproximateSize(run.Bytes));
    if (!run.Rule.empty()) {
        line += ", " + run.Rule;
    }
    // TRANSLATORS: messages left on the server; English says "kept" for one as for many.
    line += "; " + TrPluralFormat("{0} kept", "{0} kept", run.Kept, GroupedNumber(run.Kept));
    if (run.Copies > 0) {
        line += ", " + TrPluralFormat("{0} copy saved", "{0} copies saved", run.Copies, GroupedNumber(run.Copies));
    }
    if (!run.Failure.empty()) {
        line += ". " + Printable(run.Failure);
    }
    return line + "\n";
}

}  // namespace

TExitCode THistoryCommand::Run(const TCliOptions& options) {
    const THistory history;
    std::optional<std::string_view> account;
    if (options.Account) {
        account = *options.Account;
    }
    std::string text;
    try {
        for (const TRunRecord& run : history.Read(account)) {
            text += options.Json ? THistory::LineOf(run) + "\n" : HistoryLine(run);
        }
    } catch (const Exception& e) {
        Console.Err(std::string("purlox-cli: ") + e.what() + "\n");
        return TExitCode::IoError;
    }
    Console.Out(text);
    return TExitCode::Ok;
}
