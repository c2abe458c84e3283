/*
 * Turns an account run's exit code and tally into a history record. It strips the program prefix
 * from the problem lines. It also ranks exit codes by severity, so that runs side by side fold
 * into one status.
 */
#include "cli/RunOutcome.h"

#include <array>

TRunRecord TRunOutcome::Record(const TAccount& account, TSchedule::TTime when, TExitCode code,
                               const TRunTally& tally, const std::string& failure) {
    TRunRecord record;
    record.When = when;
    record.Account = account.Name;
    record.User = account.User;
    record.Rule = account.Rule.Kind == TAccountRule::TKind::None ? std::string() : account.Rule.Describe();
    record.Total = tally.Total;
    record.Chosen = tally.Chosen;
    record.Removed = tally.Removed;
    // Kept is counted only when the overview was read and is otherwise left at 0.
    record.Kept = tally.Read ? tally.Total - tally.Removed : 0;
    record.Bytes = tally.Bytes;
    record.Copies = tally.Copies;
    // The order matters: only Ok makes Succeeded, and a cancelled run is recorded as Cancelled
    // even when its code is Usage or Config.
    if (code == TExitCode::Ok) {
        record.Outcome = TRunRecord::TOutcome::Succeeded;
    } else if (tally.Cancelled) {
        record.Outcome = TRunRecord::TOutcome::Cancelled;
    } else if (code == TExitCode::Config || code == TExitCode::Usage) {
        record.Outcome = TRunRecord::TOutcome::Refused;
    } else {
        record.Outcome = TRunRecord::TOutcome::Failed;
    }
    if (record.Outcome != TRunRecord::TOutcome::Succeeded) {
        record.Failure = failure;
    }
    return record;
}

std::string TRunOutcome::FailureWords(const std::vector<std::string>& problems) {
    const std::string prefix = "purlox-cli: ";
    std::string words;
    for (const std::string& line : problems) {
        // Lines without the prefix are kept whole. The texts are joined with single blanks, so
        // "purlox-cli: a" and "b" give "a b".
        const std::string text = line.compare(0, prefix.size(), prefix) == 0 ? line.substr(prefix.size()) : line;
        words += (words.empty() ? "" : " ") + text;
    }
    return words;
}

int TRunOutcome::Rank(TExitCode code) {
    constexpr std::array<TExitCode, 12> WorstFirst = {
        TExitCode::Usage,  TExitCode::Config,   TExitCode::NoInput,     TExitCode::CantCreate,
        TExitCode::IoError, TExitCode::NoPerm,  TExitCode::Protocol,    TExitCode::NoHost,
        TExitCode::Unavailable, TExitCode::TempFail, TExitCode::Declined, TExitCode::Ok,
    };
    // A higher rank means worse: Usage at index 0 gets 12, TempFail gets 3 and Ok gets 1.
    for (size_t i = 0; i < WorstFirst.size(); ++i) {
        if (WorstFirst[i] == code) {
            return static_cast<int>(WorstFirst.size() - i);
        }
    }
    // A status not in the list counts as a failure to try again.
    return Rank(TExitCode::TempFail);
}

TExitCode TRunOutcome::Worst(TExitCode a, TExitCode b) {
    // A tie keeps `a`. Worst(TempFail, Usage) returns Usage, since 12 > 3.
    return Rank(b) > Rank(a) ? b : a;
}
