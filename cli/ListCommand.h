#pragma once

#include <string>
#include <vector>

#include "cli/CommandHost.h"
#include "cli/ExitCode.h"

class TConsole;

// purlox-cli list: the overview, the messages (or their groups, --by)
// on standard output as a table or JSON, and its closing line; or what went
// wrong.
class TListCommand {
public:
    TListCommand(TConsole& console, TCommandHost& host);

    TExitCode Run(const TCliOptions& options, TSessionSettings settings, const TCliLogin& login);

private:
    // The listing on standard output; the closing line to report (none with
    // --json, whose closing line goes with the progress).
    std::vector<std::string> List(TMailboxSession& session, const TCliOptions& options, TProgressDisplay& display,
                                  TOverviewResult& result);

    TConsole& Console;
    TCommandHost& Host;
};
