/*
 * Turns the purlox-cli argument list into TCliOptions. Parse walks the arguments once, sorting
 * them into operands and options. Each option is found in Specs, by its long name (exact, or an
 * unambiguous prefix) or by its short letter, and Apply checks its value and stores it. Only after
 * the walk is the first operand read as the command. Then CheckAccountCommand (account, run,
 * history) or CheckCombination (empty, count, list) checks which options go together and how many
 * operands there are. Each problem is thrown as EUsageError with a translated message.
 */
#include "cli/CliOptions.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "cli/UsageError.h"
#include "net/SaslLogin.h"
#include "platform/core/SysUtils.h"
#include "platform/core/Translation.h"

namespace {

// Apply switches on these ids. A new option needs an entry here, in Specs and in Apply, and an
// entry in GivenOptions if AllowOnly is to check it.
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
    Account,
    EveryMessage,
    Schedule,
    All,
    Jobs,
    By
};

struct TOptionSpec {
    TOptionId Id;
    const char* LongName;
    char ShortName;  // 0: none
    bool TakesValue;
};

// Prefix lookup counts every match, so the order of entries does not matter for ambiguity. For
// example, "--passw" matches password-file, password-stdin and password-command, so it is
// ambiguous, and "--a" matches six names.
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
    {TOptionId::Account, "account", 0, true},
    {TOptionId::EveryMessage, "every-message", 0, false},
    {TOptionId::Schedule, "schedule", 0, true},
    {TOptionId::All, "all", 0, false},
    {TOptionId::Jobs, "jobs", 'j', true},
    {TOptionId::By, "by", 0, true},
};

// Only marked for translation here; each place that throws it translates it with Tr, for both the
// long and the short form.
const char* const PasswordArgumentRefused = TrNoop(
    "a password is never taken as an argument, since every user on this machine can read those; "
    "use --password-file FILE, --password-stdin, --password-command CMD, --stored or the prompt on a terminal");

// "auto" or one of the login methods, in any case; "" for auto.
std::string LoginMethod(const std::string& value) {
    // "auto" in any case becomes the empty string, which stands for auto. Any other name goes
    // through TSaslLogin::Canonical, and a name it returns empty for is refused with the list of
    // known mechanisms.
    if (SameText(value, "auto")) {
        return std::string();
    }
    const std::string method = TSaslLogin::Canonical(value);
    if (method.empty()) {
        std::string names = "auto";
        for (const std::string& name : TSaslLogin::Mechanisms()) {
            names += ", " + name;
        }
        // TRANSLATORS: {1} lists the method names ("auto, SCRAM-SHA-256, ..."), which stay as they are.
        throw EUsageError(TrFormat("--auth: unknown login method '{0}' ({1})", value, names));
    }
    return method;
}

// An exact name wins over prefixes, so "--archive" is archive even though it also starts
// archive-format. The names password, pass and passwd are refused before any lookup. An empty
// name, as in "--=x", matches no prefix and is unrecognized.
const TOptionSpec& FindLong(const std::string& name) {
    if (name == "password" || name == "pass" || name == "passwd") {
        throw EUsageError(Tr(PasswordArgumentRefused));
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
        throw EUsageError(TrFormat("option '--{0}' is ambiguous", name));
    }
    throw EUsageError(TrFormat("unrecognized option '--{0}'", name));
}

const TOptionSpec& FindShort(char name) {
    // -p is refused with the same message as --password.
    if (name == 'p') {
        throw EUsageError(Tr(PasswordArgumentRefused));
    }
    for (const TOptionSpec& spec : Specs) {
        if (spec.ShortName == name) {
            return spec;
        }
    }
    throw EUsageError(TrFormat("invalid option -- '{0}'", name));
}

// Thrown as ESelectionRuleError rather than EUsageError, so RuleValue puts the option name in
// front of it, as it does for the other rule parsers.
std::string NonEmptyText(const std::string& text) {
    if (text.empty()) {
        throw ESelectionRuleError(Tr("the text to look for is empty"));
    }
    return text;
}

// A selection rule's value; a text that is no rule is a usage error.
template <typename TParse>
auto RuleValue(const std::string& option, const std::string& value, TParse parse) {
    // The parser's own result type passes through auto. Its error becomes, for example,
    // "--older-than: <message>".
    try {
        return parse(value);
    } catch (const ESelectionRuleError& e) {
        throw EUsageError("--" + option + ": " + e.Message);
    }
}

// Only whole numbers from 1 to 64 are accepted; "0", "65" and "abc" are refused.
int JobCount(const std::string& value) {
    int jobs = 0;
    if (!TryStrToInt(value, jobs) || jobs < 1 || jobs > 64) {
        throw EUsageError(TrFormat("--jobs: '{0}' is not a number from 1 to 64", value));
    }
    return jobs;
}

// Options without a value arrive with an empty string and only set a flag. A repeated option
// overwrites the earlier one: "--older-than 30 --older-than 10" keeps only what 10 parses to.
// Options of other commands are stored here too; the command checks refuse them later.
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
        // The value is lower-cased before the check, so "MBOX" is stored as "mbox", while the
        // error quotes the value as it was typed.
        case TOptionId::ArchiveFormat: {
            std::string format = value;
            for (char& c : format) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            if (format != "maildir" && format != "mbox") {
                throw EUsageError(TrFormat("--archive-format: '{0}' is neither maildir nor mbox", value));
            }
            options.ArchiveFormat = format;
            break;
        }
        case TOptionId::By:
            // A name KindNamed does not know leaves GroupBy empty and is refused.
            options.GroupBy = TMailboxGroups::KindNamed(value);
            if (!options.GroupBy) {
                // TRANSLATORS: sender, domain, month and size are the values the option takes; keep them.
                throw EUsageError(TrFormat("--by: '{0}' is none of sender, domain, month and size", value));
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
            // Normalized at once, so a malformed fingerprint is refused while parsing and stored
            // in one upper-case, colon-joined form.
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
        case TOptionId::Account:
            options.Account = value;
            break;
        case TOptionId::EveryMessage:
            options.EveryMessage = true;
            break;
        case TOptionId::Schedule:
            options.Schedule = value;
            break;
        case TOptionId::All:
            options.All = true;
            break;
        case TOptionId::Jobs:
            options.Jobs = JobCount(value);
            break;
    }
}

// Only exact, case-sensitive names; unlike options, commands take no prefixes.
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
    if (name == "account") {
        return TCliCommand::Account;
    }
    if (name == "run") {
        return TCliCommand::Run;
    }
    if (name == "history") {
        return TCliCommand::History;
    }
    throw EUsageError(
        TrFormat("unknown command '{0}' (the commands are 'empty', 'count', 'list', 'account', 'run' and 'history')", name));
}

bool HasLineBreakOrNul(const std::string& text) {
    // The explicit length of 3 keeps the NUL in the set of characters; a constructor from the bare
    // literal would stop at it.
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// The password sources and login methods given, as they may be combined.
void CheckLogin(const TCliOptions& options) {
    // At most one of the three password sources. The token command is checked on its own, since it
    // excludes all three.
    if ((options.PasswordFile ? 1 : 0) + (options.PasswordStdin ? 1 : 0) + (options.PasswordCommand ? 1 : 0) > 1) {
        throw EUsageError(Tr("--password-file, --password-stdin and --password-command exclude each other"));
    }
    if (options.TokenCommand && (options.PasswordFile || options.PasswordStdin || options.PasswordCommand)) {
        throw EUsageError(Tr("--token-command logs in with a token instead of a password; give no password source"));
    }
    // A token command goes with auto or a token method. A token method, in turn, needs a token
    // command, which the next check enforces.
    if (options.TokenCommand && !options.Auth.empty() && !TSaslLogin::UsesToken(options.Auth)) {
        throw EUsageError(Tr("--token-command goes with --auth auto, OAUTHBEARER or XOAUTH2"));
    }
    if (!options.TokenCommand && TSaslLogin::UsesToken(options.Auth)) {
        throw EUsageError(TrFormat("--auth {0} needs --token-command CMD", options.Auth));
    }
    // A command of only spaces and tabs counts as empty. So does an empty string, since
    // find_first_not_of returns npos for it.
    if ((options.PasswordCommand && options.PasswordCommand->find_first_not_of(" \t") == std::string::npos) ||
        (options.TokenCommand && options.TokenCommand->find_first_not_of(" \t") == std::string::npos)) {
        throw EUsageError(Tr("the command is empty"));
    }
}

// The options given on the command line, by their long names.
std::vector<std::string> GivenOptions(const TCliOptions& options) {
    // ArchiveFormat and Jobs have no unset state, so they count as given when they differ from a
    // default-constructed TCliOptions. An option set to its default value, such as --jobs 1,
    // therefore does not count as given. Selection.HasRules stands for all five selection options
    // under the name older-than. --help, --version and --by are not listed, so AllowOnly never
    // refuses them.
    const TCliOptions none;
    const std::pair<bool, const char*> given[] = {
        {options.User.has_value(), "user"},
        {options.PasswordFile.has_value(), "password-file"},
        {options.PasswordStdin, "password-stdin"},
        {options.PasswordCommand.has_value(), "password-command"},
        {!options.Auth.empty(), "auth"},
        {options.TokenCommand.has_value(), "token-command"},
        {options.Stored, "stored"},
        {options.Yes, "yes"},
        {!options.TrustFingerprint.empty(), "trust-fingerprint"},
        {options.AllowPlaintext, "allow-plaintext"},
        {options.Quiet, "quiet"},
        {options.Verbose, "verbose"},
        {options.Json, "json"},
        {options.DryRun, "dry-run"},
        {options.Selection.HasRules(), "older-than"},
        {options.Archive.has_value(), "archive"},
        {options.ArchiveFormat != none.ArchiveFormat, "archive-format"},
        {options.Account.has_value(), "account"},
        {options.EveryMessage, "every-message"},
        {options.Schedule.has_value(), "schedule"},
        {options.All, "all"},
        {options.Jobs != none.Jobs, "jobs"},
    };
    std::vector<std::string> names;
    for (const auto& [isGiven, name] : given) {
        if (isGiven) {
            names.push_back(name);
        }
    }
    return names;
}

// Refuses every option given that is not in `allowed` (the selection options
// count as "older-than"), naming the command they do not go with.
void AllowOnly(const TCliOptions& options, const std::vector<std::string>& allowed, const std::string& command) {
    // Reports the first option that is not allowed. Selection options are reported as a group.
    for (const std::string& name : GivenOptions(options)) {
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
            throw EUsageError(name == "older-than"
                                  ? TrFormat("the selection options do not go with '{0}'", command)
                                  : TrFormat("--{0} does not go with '{1}'", name, command));
        }
    }
}

// Callers pass "" as the missing message only where too few operands cannot occur. With too many
// operands, the first extra one is named.
void CheckOperandCount(const std::vector<std::string>& operands, size_t count, const char* missing) {
    if (operands.size() < count) {
        throw EUsageError(Tr(missing));
    }
    if (operands.size() > count) {
        throw EUsageError(TrFormat("extra operand '{0}'", operands[count]));
    }
}

// The operands are "account", "add", NAME and SERVER, and options may appear anywhere among them.
// The missing message depends on the count: "account add work" has three operands, so SERVER is
// named as missing.
void CheckAccountAdd(TCliOptions& options, const std::vector<std::string>& operands) {
    AllowOnly(options,
              {"user", "password-file", "password-stdin", "password-command", "auth", "token-command",
               "trust-fingerprint", "allow-plaintext", "older-than", "archive", "archive-format", "every-message",
               "schedule"},
              "account add");
    CheckOperandCount(operands, 4,
                      operands.size() < 3 ? TrNoop("missing NAME: account add NAME [OPTION]... SERVER")
                                          : TrNoop("missing SERVER: account add NAME [OPTION]... SERVER"));
    // The checks above guarantee exactly four operands here.
    options.Account = operands[2];
    options.Server = operands[3];
    if (options.Server.empty()) {
        throw EUsageError(Tr("SERVER is empty"));
    }
    // Unlike the login commands, add requires --user.
    if (!options.User || options.User->empty() || HasLineBreakOrNul(*options.User)) {
        throw EUsageError(Tr("missing --user USER (one line, not empty)"));
    }
    CheckLogin(options);
    if (options.EveryMessage && options.Selection.HasRules()) {
        throw EUsageError(Tr("--every-message and the selection options exclude each other"));
    }
    if (options.Archive && (options.Archive->empty() || HasLineBreakOrNul(*options.Archive))) {
        throw EUsageError(Tr("--archive: the folder or file name is empty"));
    }
    // The default format is maildir, so only another format without --archive is refused;
    // "--archive-format maildir" alone passes.
    if (!options.Archive && options.ArchiveFormat != "maildir") {
        throw EUsageError(Tr("--archive-format goes with --archive only"));
    }
}

// account, run and history: their operands and the options each takes.
void CheckAccountCommand(TCliOptions& options, const std::vector<std::string>& operands) {
    // run takes account names after "run", or --all, and exactly one of the two.
    if (options.Command == TCliCommand::Run) {
        AllowOnly(options, {"all", "jobs", "json", "quiet", "verbose"}, "run");
        options.AccountNames.assign(operands.begin() + 1, operands.end());
        // True when both are given and when neither is; the message tells the two cases apart.
        if (options.All == !options.AccountNames.empty()) {
            throw EUsageError(options.All ? Tr("--all and account names exclude each other")
                                          : Tr("missing NAME: run --all, or run NAME..."));
        }
        if (options.Quiet && options.Verbose) {
            throw EUsageError(Tr("--quiet and --verbose exclude each other"));
        }
        return;
    }
    if (options.Command == TCliCommand::History) {
        // history takes no operands beside its own name, and only --json and --account as options.
        AllowOnly(options, {"json", "account"}, "history");
        CheckOperandCount(operands, 1, "");
        return;
    }
    // operands[0] is the command "account"; operands[1] is the action.
    if (operands.size() < 2) {
        throw EUsageError(Tr("missing action: account add, list, show or remove"));
    }
    options.AccountAction = operands[1];
    if (options.AccountAction == "add") {
        CheckAccountAdd(options, operands);
        return;
    }
    // list, show and remove take no options. This check runs before the action name is validated,
    // so an unknown action given with an option reports the option.
    AllowOnly(options, {}, "account " + options.AccountAction);
    if (options.AccountAction == "list") {
        CheckOperandCount(operands, 2, "");
    } else if (options.AccountAction == "show" || options.AccountAction == "remove") {
        CheckOperandCount(operands, 3, TrNoop("missing NAME: account show NAME, account remove NAME"));
        options.Account = operands[2];
    } else {
        throw EUsageError(TrFormat("unknown action 'account {0}' (add, list, show or remove)", options.AccountAction));
    }
}

// For empty, count and list: the operands are the command plus at most a server. No server is
// accepted only with --stored or --account, which supply one.
void CheckCombination(const TCliOptions& options, const std::vector<std::string>& operands) {
    if (options.EveryMessage || options.Schedule) {
        throw EUsageError(Tr("--every-message and --schedule go with 'account add' only"));
    }
    // Jobs differs from 1 only when --jobs was given with another value.
    if (options.All || options.Jobs != 1) {
        throw EUsageError(Tr("--all and --jobs go with 'run' only"));
    }
    if (options.Account && options.Stored) {
        throw EUsageError(Tr("--account and --stored exclude each other"));
    }
    if (operands.size() == 1 && !options.Stored && !options.Account) {
        throw EUsageError(Tr("missing SERVER (or --stored for the server the window keeps)"));
    }
    if (operands.size() > 2) {
        throw EUsageError(TrFormat("extra operand '{0}'", operands[2]));
    }
    CheckLogin(options);
    if (options.Quiet && options.Verbose) {
        throw EUsageError(Tr("--quiet and --verbose exclude each other"));
    }
    if (options.User && (options.User->empty() || HasLineBreakOrNul(*options.User))) {
        throw EUsageError(Tr("the user id must be one line and not empty"));
    }
    // operands[1] is the server, which Parse copies after these checks.
    if (operands.size() == 2 && operands[1].empty()) {
        throw EUsageError(Tr("SERVER is empty"));
    }
    if (options.Command != TCliCommand::List && options.Json) {
        throw EUsageError(Tr("--json goes with 'list' only"));
    }
    if (options.Command != TCliCommand::List && options.GroupBy) {
        throw EUsageError(Tr("--by goes with 'list' only"));
    }
    if (options.Command != TCliCommand::Empty && options.DryRun) {
        throw EUsageError(Tr("--dry-run goes with 'empty' only"));
    }
    if (options.Archive && options.Command != TCliCommand::Empty) {
        throw EUsageError(Tr("--archive goes with 'empty' only"));
    }
    // The same archive checks as for account add, applied to empty.
    if (options.Archive && (options.Archive->empty() || HasLineBreakOrNul(*options.Archive))) {
        throw EUsageError(Tr("--archive: the folder or file name is empty"));
    }
    if (!options.Archive && options.ArchiveFormat != "maildir") {
        throw EUsageError(Tr("--archive-format goes with --archive only"));
    }
    // count takes no selection rules, so it cannot be run with one.
    if (options.Command == TCliCommand::Count && options.Selection.HasRules()) {
        throw EUsageError(Tr("the selection options go with 'list' and 'empty' only"));
    }
}

}  // namespace

// Accepts 64 hex digits, either bare or as 32 pairs joined by colons (95 characters), in any case.
// It returns upper-case pairs joined by colons, so "ab12…" becomes "AB:12:…". Any ':' in the text
// selects the colon form, so a mix of both forms fails the length or position check.
std::string NormalizeFingerprint(const std::string& text) {
    constexpr size_t Bytes = 32;
    const bool withColons = text.find(':') != std::string::npos;
    const size_t expectedSize = withColons ? Bytes * 3 - 1 : Bytes * 2;
    bool wellFormed = text.size() == expectedSize;
    std::string result;
    // In the colon form, positions 2, 5, 8 and so on must be ':'. A colon is written before each
    // pair after the first: at positions 3, 6 and so on in the colon form, and 2, 4 and so on
    // without colons. The loop stops at the first bad character.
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
        throw EUsageError(TrFormat(
            "'{0}' is not a SHA-256 fingerprint (64 hex digits, in pairs joined by colons or without them)", text));
    }
    return result;
}

TCliOptions TCliOptions::Parse(const std::vector<std::string>& args) {
    TCliOptions options;
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-", any argument not starting with '-', and every argument after "--" are
        // operands. Operands and options may be mixed in any order.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg.compare(0, 2, "--") == 0) {
            // "--name=value" splits at the first '='. Without '=', an option that takes a value
            // uses the next argument, even one starting with '-'.
            const size_t equals = arg.find('=');
            const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            const TOptionSpec& spec = FindLong(name);
            if (!spec.TakesValue && equals != std::string::npos) {
                throw EUsageError(TrFormat("option '--{0}' doesn't allow an argument", spec.LongName));
            }
            std::string value;
            if (spec.TakesValue) {
                if (equals != std::string::npos) {
                    value = arg.substr(equals + 1);
                } else if (i + 1 < args.size()) {
                    value = args[++i];
                } else {
                    throw EUsageError(TrFormat("option '--{0}' requires an argument", spec.LongName));
                }
            }
            Apply(options, spec.Id, value);
        } else {
            // Short options may be bundled: "-qv" sets both. A letter that takes a value uses the
            // rest of the argument ("-ualice") or the next argument ("-u alice"), and ends the
            // bundle.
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
                    throw EUsageError(TrFormat("option requires an argument -- '{0}'", spec.ShortName));
                }
                break;
            }
        }
    }
    // --help and --version return before any command is needed, so they work without operands and
    // skip every combination check.
    if (options.Help || options.Version) {
        return options;
    }
    if (operands.empty()) {
        throw EUsageError(Tr("missing command (empty, count or list)"));
    }
    options.Command = CommandNamed(operands[0]);
    // Account commands return here without a server. The other commands get operands[1] as their
    // server only after CheckCombination.
    if (options.Command == TCliCommand::Account || options.Command == TCliCommand::Run ||
        options.Command == TCliCommand::History) {
        CheckAccountCommand(options, operands);
        return options;
    }
    CheckCombination(options, operands);
    if (operands.size() == 2) {
        options.Server = operands[1];
    }
    return options;
}
