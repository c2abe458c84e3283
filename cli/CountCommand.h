#pragma once

#include "cli/CommandHost.h"
#include "cli/ExitCode.h"

class TConsole;

// purlox-cli count: STAT, then "M messages (S bytes) for USER at SERVER."
// (the count alone with --quiet), or what went wrong.
class TCountCommand {
public:
    TCountCommand(TConsole& console, TCommandHost& host);

    TExitCode Run(const TCliOptions& options, TSessionSettings settings, const TCliLogin& login);

private:
    TConsole& Console;
    TCommandHost& Host;
};
