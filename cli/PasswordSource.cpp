/*
 * Picks the password for a session from the first source the options name, then falls back to the
 * remembered one, then to a prompt on a terminal. ObtainPassword makes the choice, and
 * ReadPasswordFile and RunSecretCommand are also offered alone. The readers here end in NotEmpty,
 * so a blank result becomes an EInputError that names its source. When nothing fits, the error
 * names the options that would give a password. A password file that others can read only adds a
 * warning and is still used.
 */
#include "cli/PasswordSource.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "cli/Console.h"
#include "cli/InputError.h"
#include "cli/UsageError.h"
#include "platform/core/Translation.h"
#include "platform/process/SecretCommand.h"

namespace {

// Shared last step of the readers: an empty result raises EInputError with the message that
// belongs to the source.
std::string NotEmpty(std::string password, const std::string& whenEmpty) {
    if (password.empty()) {
        throw EInputError(whenEmpty);
    }
    return password;
}

// An input with no line at all is treated like an empty line, so both give the same "holds no
// password" error.
std::string ReadFromStdin(TConsole& console) {
    std::optional<std::string> line = console.ReadLine();
    return NotEmpty(line.value_or(std::string()), Tr("Standard input holds no password."));
}

// No line at all gets its own message, apart from a line that was typed but is blank.
std::string Prompt(TConsole& console, const std::string& userId) {
    std::optional<std::string> line = console.ReadSecret(TrFormat("Password for {0}: ", userId));
    if (!line) {
        throw EInputError(Tr("No password was typed."));
    }
    return NotEmpty(*line, Tr("The line typed holds no password."));
}

// A failed stat gives no warning. Only the group and other read bits count, so mode 0640 warns and
// 0600 does not.
std::string OtherUsersCanRead(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && (info.st_mode & (S_IRGRP | S_IROTH)) != 0) {
        return TrFormat("warning: other users can read the password file {0} (chmod go-r)\n", path);
    }
    return std::string();
}

}  // namespace

std::string ReadPasswordFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        // TRANSLATORS: {1} is the system's reason ("No such file or directory").
        throw EInputError(TrFormat("Cannot read the password file {0}: {1}.", path, std::strerror(errno)));
    }
    std::string line;
    // Only the first line is used and the rest of the file is ignored. A file without a final
    // newline still gives its whole content.
    std::getline(file, line);
    // This tests bad() rather than fail(), because getline sets failbit on an empty file. An empty
    // file must reach the "holds no password" message instead.
    if (file.bad()) {
        throw EInputError(TrFormat("Cannot read the password file {0}.", path));
    }
    // A CRLF line end leaves a '\r' after getline, so "pw\r\n" gives "pw".
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return NotEmpty(line, TrFormat("The password file {0} holds no password.", path));
}

// The command's own error becomes EInputError, so callers treat every unreadable source the same
// way.
std::string RunSecretCommand(const std::string& command, const std::string& what) {
    try {
        return TSecretCommand(command, what).Run();
    } catch (const ESecretCommandError& e) {
        throw EInputError(e.Message);
    }
}

std::string ObtainPassword(const TCliOptions& options, const std::string& userId, TConsole& console,
                           const std::string& stored, std::string& warnings) {
    if (options.PasswordCommand) {
        return RunSecretCommand(*options.PasswordCommand, "password");
    }
    if (options.PasswordFile) {
        std::string password = ReadPasswordFile(*options.PasswordFile);
        // The permission warning is added only after the read succeeded.
        warnings += OtherUsersCanRead(*options.PasswordFile);
        return password;
    }
    if (options.PasswordStdin) {
        // Typed on a terminal, it must not be shown either.
        return console.InputIsTerminal() ? Prompt(console, userId) : ReadFromStdin(console);
    }
    // The remembered password is used only under --stored or --account. An empty `stored` falls
    // through to the prompt.
    if ((options.Stored || options.Account) && !stored.empty()) {
        return stored;
    }
    // With no explicit source, a terminal still gets a prompt, even under --stored or --account
    // when nothing was remembered.
    if (console.InputIsTerminal()) {
        return Prompt(console, userId);
    }
    // The account case raises EInputError. The --stored case and the bare case raise EUsageError.
    if (options.Account) {
        throw EInputError(TrFormat("The account {0} has no stored password and standard input is not a terminal to "
                                   "ask on; store one with purlox-cli account add {0} ... --password-stdin (or give a "
                                   "password source here).",
                                   *options.Account));
    }
    if (options.Stored) {
        throw EUsageError(
            Tr("the window's stored settings hold no password for this server and user (\"Remember the password\" was "
               "off, another server or user was given, or the desktop's keyring that holds it cannot be reached) and "
               "standard input is not a terminal; use --password-file FILE or --password-stdin"));
    }
    throw EUsageError(Tr("no password: use --password-file FILE, --password-stdin or --stored, or run on a terminal"));
}
