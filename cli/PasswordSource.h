#pragma once

#include <string>

#include "cli/CliOptions.h"

class TConsole;

// Where the password comes from, in this order: --password-command,
// --password-file,
// --password-stdin (read without echo when standard input is a terminal), the
// password the window remembered (with --stored), the prompt (naming
// `userId`) without echo when standard input is a terminal.
// `stored` is the remembered one (empty for none).
//
// Raises EInputError when the chosen source cannot be read or holds no
// password, and EUsageError when there is no source at all. `warnings` gets a
// line for a password file that other users can read.
std::string ObtainPassword(const TCliOptions& options, const std::string& userId, TConsole& console,
                           const std::string& stored, std::string& warnings);

// The first line of `path`, without its line end. Raises EInputError when the
// file cannot be read or that line is empty.
std::string ReadPasswordFile(const std::string& path);

// The first line `command` prints (run without a shell, bounded in time;
// platform/process/SecretCommand.h); `what` names it ("password", "token").
// Raises EInputError naming the command when it gives none.
std::string RunSecretCommand(const std::string& command, const std::string& what);
