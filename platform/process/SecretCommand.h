#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Exception.h"

// A secret command could not be split, started, or did not give a secret. The
// message names the command as the user wrote it and says what went wrong; it
// never holds what the command printed.
class ESecretCommandError : public Exception {
public:
    using Exception::Exception;
};

// A command the user names to print a password or an access token: `pass
// show mail`, `oauth2-helper --account work`. It is split into words as a
// shell would split it, without running a shell (no expansion, no
// redirection, nothing else is interpreted): blanks separate words, '...'
// keeps everything literally, "..." keeps everything but \" and \\, and a
// backslash outside quotes keeps the next character. The program is looked
// up on PATH, gets /dev/null as standard input and this program's standard
// error; its first output line, without the line end, is the secret. Its
// output is read until it ends or the command exits, whichever comes first,
// so a process the command leaves running with the output open (an agent it
// started) does not hold the secret back.
//
// Throws ESecretCommandError: an empty command or an unfinished quote; a
// program that cannot be started (not found, not executable); one that does
// not end within the bound (it is killed); a non-zero exit or a signal; an
// empty first line.
class TSecretCommand {
public:
    // The bound a password manager or a token helper gets by default: long
    // enough for one that asks to unlock a keyring.
    static constexpr int DefaultTimeout = 60000;

    // `what` names the secret in messages ("password", "token").
    TSecretCommand(std::string command, std::string what, int timeoutMs = DefaultTimeout);

    // The command's words. Raises ESecretCommandError for an empty command or
    // an unfinished quote.
    static std::vector<std::string> Split(std::string_view command);

    // Runs the command and returns the first line it printed.
    std::string Run() const;

private:
    [[noreturn]] void Fail(const std::string& why) const;

    std::string Command;
    std::string WhatWords() const;

    std::string What;
    int Timeout;
};
