/*
 * Translates between stored accounts and command-line options in both directions. ForLogin fills
 * gaps in the given options from an account, ForRun builds the options for one account's
 * unattended empty, and AccountOf turns the options of `account add` into an account.
 */
#include "cli/AccountOptions.h"

// Whatever the command line gives wins; the account only fills values that are empty or unset. Any
// password source on the line (file, stdin, password or token command) keeps both stored commands
// out. Between the stored commands, the token command wins. AllowPlaintext is or-ed, so either
// side can turn it on.
TCliOptions TAccountOptions::ForLogin(const TCliOptions& given, const TAccount& account) {
    TCliOptions options = given;
    if (options.Server.empty()) {
        options.Server = account.Server;
    }
    if (!options.User) {
        options.User = account.User;
    }
    const bool sourceGiven =
        options.PasswordFile || options.PasswordStdin || options.PasswordCommand || options.TokenCommand;
    if (!sourceGiven) {
        if (!account.TokenCommand.empty()) {
            options.TokenCommand = account.TokenCommand;
        } else if (!account.PasswordCommand.empty()) {
            options.PasswordCommand = account.PasswordCommand;
        }
    }
    if (options.Auth.empty()) {
        options.Auth = account.Auth;
    }
    options.AllowPlaintext = options.AllowPlaintext || account.AllowPlaintext;
    if (options.TrustFingerprint.empty()) {
        options.TrustFingerprint = account.TrustFingerprint;
    }
    return options;
}

// Starts from default options, so every field not set here keeps its default. Yes skips the
// question, and ByIdentity empties by unique id. A rule that is not Selection leaves Selection at
// its default. ArchiveFormat is copied only along with an archive path.
TCliOptions TAccountOptions::ForRun(const TAccount& account, bool quiet, bool verbose) {
    TCliOptions options;
    options.Command = TCliCommand::Empty;
    options.Account = account.Name;
    options.Yes = true;
    options.Quiet = quiet;
    options.Verbose = verbose;
    options.ByIdentity = true;
    if (account.Rule.Kind == TAccountRule::TKind::Selection) {
        options.Selection = account.Rule.Selection;
    }
    if (!account.ArchivePath.empty()) {
        options.Archive = account.ArchivePath;
        options.ArchiveFormat = account.ArchiveFormat;
    }
    return options;
}

// Unset optional values become empty strings. --every-message picks the every-message rule;
// otherwise the rule is built from the selection given. The schedule is not set here; Add parses
// it.
TAccount TAccountOptions::AccountOf(const TCliOptions& options) {
    TAccount account;
    account.Name = options.Account.value_or(std::string());
    account.Server = options.Server;
    account.User = options.User.value_or(std::string());
    account.Auth = options.Auth;
    account.PasswordCommand = options.PasswordCommand.value_or(std::string());
    account.TokenCommand = options.TokenCommand.value_or(std::string());
    account.ArchivePath = options.Archive.value_or(std::string());
    account.ArchiveFormat = options.ArchiveFormat;
    account.AllowPlaintext = options.AllowPlaintext;
    account.TrustFingerprint = options.TrustFingerprint;
    account.Rule = options.EveryMessage ? TAccountRule::EveryMessage() : TAccountRule::Choosing(options.Selection);
    return account;
}
