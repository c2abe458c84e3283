#pragma once

#include "cli/CliOptions.h"
#include "cli/ExitCode.h"

class TConsole;

// purlox-cli account add|list|show|remove: the accounts as a script
// provisions them. Passwords given by --password-file or --password-stdin
// go to the keyring (or, without one, encrypted into the settings file), as
// the window keeps its own; password and token commands are stored as
// commands. Failures raise EUsageError (a name, server or schedule that
// cannot be used, no such account) and EInputError (a password that cannot
// be read); a store that cannot be written is told and returns IoError.
class TAccountCommands {
public:
    explicit TAccountCommands(TConsole& console) : Console(console) {}

    TExitCode Run(const TCliOptions& options);

private:
    TExitCode Add(const TCliOptions& options);
    TExitCode List();
    TExitCode Show(const std::string& name);
    TExitCode Remove(const std::string& name);

    TConsole& Console;
};
