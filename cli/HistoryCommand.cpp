#include "cli/HistoryCommand.h"

#include <time.h>

#include "accounts/History.h"
#include "cli/Console.h"
#include "report/Amounts.h"
#include "platform/core/SysUtils.h"

namespace {

// "2026-12-17 03:00 work succeeded: removed 312 of 1,516 (41.0 MB), older
// than 30 days; 1,204 kept, 312 copies saved".
std::string HistoryLine(const TRunRecord& run) {
    std::string line = LocalMinuteText(run.When) + " " + run.Account + " " + TRunRecord::OutcomeName(run.Outcome) +
                       (run.Scheduled ? " (scheduled)" : "") + ":";
    // A run that never read the mailbox has no numbers to tell.
    if (run.Total == 0 && run.Outcome != TRunRecord::TOutcome::Succeeded) {
        return line + " " + Printable(run.Failure) + "\n";
    }
    line += " removed " + GroupedNumber(run.Removed) + " of " + GroupedNumber(run.Total) + " (" +
            ApproximateSize(run.Bytes) + ")";
    if (!run.Rule.empty()) {
        line += ", " + run.Rule;
    }
    line += "; " + GroupedNumber(run.Kept) + " kept";
    if (run.Copies > 0) {
        line += ", " + GroupedNumber(run.Copies) + (run.Copies == 1 ? " copy" : " copies") + " saved";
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
