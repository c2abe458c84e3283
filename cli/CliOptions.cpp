#include "cli/CliOptions.h"

#include <cctype>

#include "cli/UsageError.h"
#include "net/SaslLogin.h"
#include "platform/core/SysUtils.h"

namespace {

enum class TOptionId {
    User,
    PasswordFile,
    PasswordStdin,
    PasswordCommand,
    Auth,
    TokenCommand,
    Stored,
    Yes,
    TrustFingerprint,
    AllowPlaintext,
    Quiet,
    Verbose,
    Help,
    Version,
    Json,
    DryRun,
    OlderThan,
    LargerThan,
    From,
    Subject,
    KeepNewest,
    Archive,
    ArchiveFormat,
    By
};

struct TOptionSpec {
    TOptionId Id;
    const char* LongName;
    char ShortName;  // 0: none
    bool TakesValue;
};

constexpr TOptionSpec Specs[] = {
    {TOptionId::User, "user", 'u', true},
    {TOptionId::PasswordFile, "password-file", 0, true},
    {TOptionId::PasswordStdin, "password-stdin", 0, false},
    {TOptionId::PasswordCommand, "password-command", 0, true},
    {TOptionId::Auth, "auth", 0, true},
    {TOptionId::TokenCommand, "token-command", 0, true},
    {TOptionId::Stored, "stored", 0, false},
    {TOptionId::Yes, "yes", 'y', false},
    {TOptionId::TrustFingerprint, "trust-fingerprint", 0, true},
    {TOptionId::AllowPlaintext, "allow-plaintext", 0, false},
    {TOptionId::Quiet, "quiet", 'q', false},
    {TOptionId::Verbose, "verbose", 'v', false},
    {TOptionId::Help, "help", 'h', false},
    {TOptionId::Version, "version", 0, false},
    {TOptionId::Json, "json", 0, false},
    {TOptionId::DryRun, "dry-run", 0, false},
    {TOptionId::OlderThan, "older-than", 0, true},
    {TOptionId::LargerThan, "larger-than", 0, true},
    {TOptionId::From, "from", 0, true},
    {TOptionId::Subject, "subject", 0, true},
    {TOptionId::KeepNewest, "keep-newest", 0, true},
    {TOptionId::Archive, "archive", 0, true},
    {TOptionId::ArchiveFormat, "archive-format", 0, true},
    {TOptionId::By, "by", 0, true},
};

const char* const PasswordArgumentRefused =
    "a password is never taken as an argument, since every user on this machine can read those; "
    "use --password-file FILE, --password-stdin, --password-command CMD, --stored or the prompt on a terminal";

// "auto" or one of the login methods, in any case; "" for auto.
std::string LoginMethod(const std::string& value) {
    if (SameText(value, "auto")) {
        return std::string();
    }
    const std::string method = TSaslLogin::Canonical(value);
    if (method.empty()) {
        std::string names = "auto";
        for (const std::string& name : TSaslLogin::Mechanisms()) {
            names += ", " + name;
        }
        throw EUsageError("--auth: unknown login method '" + value + "' (" + names + ")");
    }
    return method;
}

const TOptionSpec& FindLong(const std::string& name) {
    if (name == "password" || name == "pass" || name == "passwd") {
        throw EUsageError(PasswordArgumentRefused);
    }
    const TOptionSpec* found = nullptr;
    int matches = 0;
    for (const TOptionSpec& spec : Specs) {
        const std::string longName = spec.LongName;
        if (longName == name) {
            return spec;
        }
        if (!name.empty() && longName.compare(0, name.size(), name) == 0) {
            found = &spec;
            ++matches;
        }
    }
    if (matches == 1) {
        return *found;
    }
    if (matches > 1) {
        throw EUsageError("option '--" + name + "' is ambiguous");
    }
    throw EUsageError("unrecognized option '--" + name + "'");
}

const TOptionSpec& FindShort(char name) {
    if (name == 'p') {
        throw EUsageError(PasswordArgumentRefused);
    }
    for (const TOptionSpec& spec : Specs) {
        if (spec.ShortName == name) {
            return spec;
        }
    }
    throw EUsageError(std::string("invalid option -- '") + name + "'");
}

std::string NonEmptyText(const std::string& text) {
    if (text.empty()) {
        throw ESelectionRuleError("the text to look for is empty");
    }
    return text;
}

// A selection rule's value; a text that is no rule is a usage error.
template <typename TParse>
auto RuleValue(const std::string& option, const std::string& value, TParse parse) {
    try {
        return parse(value);
    } catch (const ESelectionRuleError& e) {
        throw EUsageError("--" + option + ": " + e.Message);
    }
}

void Apply(TCliOptions& options, TOptionId id, const std::string& value) {
    switch (id) {
        case TOptionId::Json:
            options.Json = true;
            break;
        case TOptionId::DryRun:
            options.DryRun = true;
            break;
        case TOptionId::OlderThan:
            options.Selection.OlderThanDays = RuleValue("older-than", value, TSelection::ParseDays);
            break;
        case TOptionId::LargerThan:
            options.Selection.LargerThan = RuleValue("larger-than", value, TSelection::ParseSize);
            break;
        case TOptionId::From:
            options.Selection.FromContains = RuleValue("from", value, NonEmptyText);
            break;
        case TOptionId::Subject:
            options.Selection.SubjectContains = RuleValue("subject", value, NonEmptyText);
            break;
        case TOptionId::KeepNewest:
            options.Selection.KeepNewest = RuleValue("keep-newest", value, TSelection::ParseCount);
            break;
        case TOptionId::Archive:
            options.Archive = value;
            break;
        case TOptionId::ArchiveFormat: {
            std::string format = value;
            for (char& c : format) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            if (format != "maildir" && format != "mbox") {
                throw EUsageError("--archive-format: '" + value + "' is neither maildir nor mbox");
            }
            options.ArchiveFormat = format;
            break;
        }
        case TOptionId::By:
            options.GroupBy = TMailboxGroups::KindNamed(value);
            if (!options.GroupBy) {
                throw EUsageError("--by: '" + value + "' is none of sender, domain, month and size");
            }
            break;
        case TOptionId::User:
            options.User = value;
            break;
        case TOptionId::PasswordFile:
            options.PasswordFile = value;
            break;
        case TOptionId::PasswordCommand:
            options.PasswordCommand = value;
            break;
        case TOptionId::Auth:
            options.Auth = LoginMethod(value);
            break;
        case TOptionId::TokenCommand:
            options.TokenCommand = value;
            break;
        case TOptionId::PasswordStdin:
            options.PasswordStdin = true;
            break;
        case TOptionId::Stored:
            options.Stored = true;
            break;
        case TOptionId::Yes:
            options.Yes = true;
            break;
        case TOptionId::TrustFingerprint:
            options.TrustFingerprint = NormalizeFingerprint(value);
            break;
        case TOptionId::AllowPlaintext:
            options.AllowPlaintext = true;
            break;
        case TOptionId::Quiet:
            options.Quiet = true;
            break;
        case TOptionId::Verbose:
            options.Verbose = true;
            break;
        case TOptionId::Help:
            options.Help = true;
            break;
        case TOptionId::Version:
            options.Version = true;
            break;
    }
}

TCliCommand CommandNamed(const std::string& name) {
    if (name == "empty") {
        return TCliCommand::Empty;
    }
    if (name == "count") {
        return TCliCommand::Count;
    }
    if (name == "list") {
        return TCliCommand::List;
    }
    throw EUsageError("unknown command '" + name + "' (the commands are 'empty', 'count' and 'list')");
}

bool HasLineBreakOrNul(const std::string& text) {
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

void CheckCombination(const TCliOptions& options, const std::vector<std::string>& operands) {
    if (operands.size() == 1 && !options.Stored) {
        throw EUsageError("missing SERVER (or --stored for the server the window keeps)");
    }
    if (operands.size() > 2) {
        throw EUsageError("extra operand '" + operands[2] + "'");
    }
    if ((options.PasswordFile ? 1 : 0) + (options.PasswordStdin ? 1 : 0) + (options.PasswordCommand ? 1 : 0) > 1) {
        throw EUsageError("--password-file, --password-stdin and --password-command exclude each other");
    }
    if (options.TokenCommand && (options.PasswordFile || options.PasswordStdin || options.PasswordCommand)) {
        throw EUsageError("--token-command logs in with a token instead of a password; give no password source");
    }
    if (options.TokenCommand && !options.Auth.empty() && !TSaslLogin::UsesToken(options.Auth)) {
        throw EUsageError("--token-command goes with --auth auto, OAUTHBEARER or XOAUTH2");
    }
    if (!options.TokenCommand && TSaslLogin::UsesToken(options.Auth)) {
        throw EUsageError("--auth " + options.Auth + " needs --token-command CMD");
    }
    if ((options.PasswordCommand && options.PasswordCommand->find_first_not_of(" \t") == std::string::npos) ||
        (options.TokenCommand && options.TokenCommand->find_first_not_of(" \t") == std::string::npos)) {
        throw EUsageError("the command is empty");
    }
    if (options.Quiet && options.Verbose) {
        throw EUsageError("--quiet and --verbose exclude each other");
    }
    if (options.User && (options.User->empty() || HasLineBreakOrNul(*options.User))) {
        throw EUsageError("the user id must be one line and not empty");
    }
    if (operands.size() == 2 && operands[1].empty()) {
        throw EUsageError("SERVER is empty");
    }
    if (options.Command != TCliCommand::List && options.Json) {
        throw EUsageError("--json goes with 'list' only");
    }
    if (options.Command != TCliCommand::List && options.GroupBy) {
        throw EUsageError("--by goes with 'list' only");
    }
    if (options.Command != TCliCommand::Empty && options.DryRun) {
        throw EUsageError("--dry-run goes with 'empty' only");
    }
    if (options.Archive && options.Command != TCliCommand::Empty) {
        throw EUsageError("--archive goes with 'empty' only");
    }
    if (options.Archive && (options.Archive->empty() || HasLineBreakOrNul(*options.Archive))) {
        throw EUsageError("--archive: the folder or file name is empty");
    }
    if (!options.Archive && options.ArchiveFormat != "maildir") {
        throw EUsageError("--archive-format goes with --archive only");
    }
    if (options.Command == TCliCommand::Count && options.Selection.HasRules()) {
        throw EUsageError("the selection options go with 'list' and 'empty' only");
    }
}

}  // namespace

std::string NormalizeFingerprint(const std::string& text) {
    constexpr size_t Bytes = 32;
    const bool withColons = text.find(':') != std::string::npos;
    const size_t expectedSize = withColons ? Bytes * 3 - 1 : Bytes * 2;
    bool wellFormed = text.size() == expectedSize;
    std::string result;
    for (size_t i = 0; wellFormed && i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (withColons && i % 3 == 2) {
            wellFormed = c == ':';
            continue;
        }
        wellFormed = std::isxdigit(c) != 0;
        if (!result.empty() && (withColons ? i % 3 == 0 : i % 2 == 0)) {
            result += ':';
        }
        result += static_cast<char>(std::toupper(c));
    }
    if (!wellFormed) {
        throw EUsageError("'" + text +
                          "' is not a SHA-256 fingerprint (64 hex digits, in pairs joined by colons or without them)");
    }
    return result;
}

TCliOptions TCliOptions::Parse(const std::vector<std::string>& args) {
    TCliOptions options;
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg.compare(0, 2, "--") == 0) {
            const size_t equals = arg.find('=');
            const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            const TOptionSpec& spec = FindLong(name);
            if (!spec.TakesValue && equals != std::string::npos) {
                throw EUsageError(std::string("option '--") + spec.LongName + "' doesn't allow an argument");
            }
            std::string value;
            if (spec.TakesValue) {
                if (equals != std::string::npos) {
                    value = arg.substr(equals + 1);
                } else if (i + 1 < args.size()) {
                    value = args[++i];
                } else {
                    throw EUsageError(std::string("option '--") + spec.LongName + "' requires an argument");
                }
            }
            Apply(options, spec.Id, value);
        } else {
            for (size_t j = 1; j < arg.size(); ++j) {
                const TOptionSpec& spec = FindShort(arg[j]);
                if (!spec.TakesValue) {
                    Apply(options, spec.Id, "");
                    continue;
                }
                if (j + 1 < arg.size()) {
                    Apply(options, spec.Id, arg.substr(j + 1));
                } else if (i + 1 < args.size()) {
                    Apply(options, spec.Id, args[++i]);
                } else {
                    throw EUsageError(std::string("option requires an argument -- '") + spec.ShortName + "'");
                }
                break;
            }
        }
    }
    if (options.Help || options.Version) {
        return options;
    }
    if (operands.empty()) {
        throw EUsageError("missing command (empty, count or list)");
    }
    options.Command = CommandNamed(operands[0]);
    CheckCombination(options, operands);
    if (operands.size() == 2) {
        options.Server = operands[1];
    }
    return options;
}
