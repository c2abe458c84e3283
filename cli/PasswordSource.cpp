#include "cli/PasswordSource.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "cli/Console.h"
#include "cli/InputError.h"
#include "cli/UsageError.h"
#include "platform/process/SecretCommand.h"

namespace {

std::string NotEmpty(std::string password, const std::string& source) {
    if (password.empty()) {
        throw EInputError(source + " holds no password.");
    }
    return password;
}

std::string ReadFromStdin(TConsole& console) {
    std::optional<std::string> line = console.ReadLine();
    return NotEmpty(line.value_or(std::string()), "Standard input");
}

std::string Prompt(TConsole& console, const std::string& userId) {
    std::optional<std::string> line = console.ReadSecret("Password for " + userId + ": ");
    if (!line) {
        throw EInputError("No password was typed.");
    }
    return NotEmpty(*line, "The line typed");
}

std::string OtherUsersCanRead(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && (info.st_mode & (S_IRGRP | S_IROTH)) != 0) {
        return "warning: other users can read the password file " + path + " (chmod go-r)\n";
    }
    return std::string();
}

}  // namespace

std::string ReadPasswordFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw EInputError("Cannot read the password file " + path + ": " + std::strerror(errno) + ".");
    }
    std::string line;
    std::getline(file, line);
    if (file.bad()) {
        throw EInputError("Cannot read the password file " + path + ".");
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return NotEmpty(line, "The password file " + path);
}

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
        warnings += OtherUsersCanRead(*options.PasswordFile);
        return password;
    }
    if (options.PasswordStdin) {
        // Typed on a terminal, it must not be shown either.
        return console.InputIsTerminal() ? Prompt(console, userId) : ReadFromStdin(console);
    }
    if ((options.Stored || options.Account) && !stored.empty()) {
        return stored;
    }
    if (console.InputIsTerminal()) {
        return Prompt(console, userId);
    }
    if (options.Account) {
        throw EInputError("The account " + *options.Account +
                          " has no stored password and standard input is not a terminal to ask on; store one with "
                          "purlox-cli account add " + *options.Account + " ... --password-stdin (or give a "
                          "password source here).");
    }
    if (options.Stored) {
        throw EUsageError(
            "the window's stored settings hold no password for this server and user (\"Remember the password\" was "
            "off, another server or user was given, or the desktop's keyring that holds it cannot be reached) and "
            "standard input is not a terminal; use --password-file FILE or --password-stdin");
    }
    throw EUsageError("no password: use --password-file FILE, --password-stdin or --stored, or run on a terminal");
}
