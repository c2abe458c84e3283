#pragma once

#include "cli/CliOptions.h"
#include "cli/ExitCode.h"

class TConsole;

// purlox-cli history [--json] [--account NAME]: the runs of the accounts,
// newest first; with --json the history's own lines (one object a line).
class THistoryCommand {
public:
    explicit THistoryCommand(TConsole& console) : Console(console) {}

    TExitCode Run(const TCliOptions& options);

private:
    TConsole& Console;
};
