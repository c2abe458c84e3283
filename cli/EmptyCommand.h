#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/CommandHost.h"
#include "cli/ExitCode.h"
#include "mail/Selection.h"
#include "net/DeletionTargets.h"

class TConsole;
class TMailboxListing;

// purlox-cli empty: every message (Run), or the messages a selection chooses
// (RunBySelection: the overview, the choice, the confirmation that names it,
// then deletion by identity; --dry-run stops before the deletion), each kept
// first with --archive; then "Removed N of M messages ..." or what went
// wrong, and the tally for the history of an account.
class TEmptyCommand {
public:
    TEmptyCommand(TConsole& console, TCommandHost& host);

    // The confirmation of a whole emptying is asked before, by the caller.
    TExitCode Run(const TCliOptions& options, TSessionSettings settings, const TCliLogin& login);
    TExitCode RunBySelection(const TCliOptions& options, TSessionSettings settings, const TCliLogin& login);

private:
    // The messages a selection chooses of an overview.
    struct TChoice {
        std::vector<TChosenMessage> Chosen;
        int64_t Count = 0;
        int64_t Total = 0;
        int64_t Octets = 0;
    };

    // Empty() or DeleteChosen() (`chosen` set), keeping copies with --archive.
    TEmptyResult RunEmptying(TMailboxSession& session, const std::vector<TChosenMessage>* chosen);
    // The numbers of an emptying for the tally.
    void TallyOf(const TEmptyResult& result, int64_t total, int64_t chosen);
    // The report's lines with the copies' sentence added to the first, and
    // the status with a failed copy counted.
    static void AddCopies(const TEmptyResult& result, std::vector<std::string>& lines, TExitCode& code);
    // " 3 messages have no usable date and are never chosen by age." when a
    // rule goes by age; empty otherwise.
    static std::string UndatedSentence(const TMailboxListing& listing, const TSelection& selection);
    // After the deletion: its report, with --quiet only for a run that failed.
    TExitCode ReportEmptying(const TCliOptions& options, const TEmptyResult& result,
                             std::vector<std::string> lines);

    TConsole& Console;
    TCommandHost& Host;
};
