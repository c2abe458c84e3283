#pragma once

#include <optional>
#include <string>
#include <vector>

#include "mail/MailboxGroups.h"
#include "mail/Selection.h"

enum class TCliCommand { None, Empty, Count, List, Account, Run, History };

// The command line of purlox-cli, read GNU style: options before, between and
// after the operands; "--name=value" or "--name value"; long names shortened
// to any prefix that names one option; "-u value", "-uvalue" and bundled
// flags ("-qy"); "--" ends the options.
struct TCliOptions {
    TCliCommand Command = TCliCommand::None;
    bool Help = false;
    bool Version = false;
    // As typed; empty when none was given (allowed with --stored only).
    std::string Server;
    std::optional<std::string> User;
    std::optional<std::string> PasswordFile;
    bool PasswordStdin = false;
    // Run without a shell; its first output line is the password.
    std::optional<std::string> PasswordCommand;
    // The login method as TSaslLogin names it; empty for the strongest the
    // server and this program share.
    std::string Auth;
    // Run without a shell; its first output line is the OAuth 2.0 access
    // token, used instead of a password.
    std::optional<std::string> TokenCommand;
    bool Stored = false;
    bool Yes = false;
    // Upper-case hex pairs joined by colons, as certificates' fingerprints
    // are shown; empty when not given.
    std::string TrustFingerprint;
    // The password may go in plain text to a server that offers no TLS (never
    // to one that has set up TLS before).
    bool AllowPlaintext = false;
    bool Quiet = false;
    bool Verbose = false;
    // list: one JSON object a line instead of the table.
    bool Json = false;
    // list: the chosen messages grouped this way instead of one line each (--by).
    std::optional<TGroupKind> GroupBy;
    // empty: print what would be removed and remove nothing.
    bool DryRun = false;
    // list: the messages shown; empty: the messages removed (--older-than,
    // --larger-than, --from, --subject, --keep-newest); no rule set: every
    // message.
    TSelection Selection;
    // empty: keep a copy of each message in this Maildir folder or mbox file
    // before it is deleted (--archive); none: no copies.
    std::optional<std::string> Archive;
    // "maildir" (the default) or "mbox" (--archive-format), in lower case.
    std::string ArchiveFormat = "maildir";

    // count, list, empty, history: the account so named gives the server,
    // the user, the login and its password (--account); account show and
    // remove, and account add: the account's name.
    std::optional<std::string> Account;
    // account: "add", "list", "show" or "remove".
    std::string AccountAction;
    // account add: the rule stored is every message (--every-message).
    bool EveryMessage = false;
    // account add: the schedule as typed (--schedule); none: off.
    std::optional<std::string> Schedule;
    // run: every account (--all), or the accounts named.
    bool All = false;
    std::vector<std::string> AccountNames;
    // run: how many accounts' sessions at a time (--jobs), 1 to 64.
    int Jobs = 1;
    // empty: choose through the overview and remove by unique id even with no
    // rule (what a stored "every message" rule does when run).
    bool ByIdentity = false;

    // empty reads the mailbox's overview first and removes by identity.
    bool Selective() const noexcept {
        return Command == TCliCommand::Empty && (DryRun || ByIdentity || Selection.HasRules());
    }

    // `args` without the program's name. With --help or --version the rest
    // is not checked. Raises EUsageError for an unknown or ambiguous option,
    // a missing value, a value where none belongs, a password given as an
    // argument, an unknown login method, a token command with a password
    // source or a password method (or a token method without one), an
    // empty command, an unknown or missing command, a missing or extra operand,
    // options that exclude each other, a fingerprint that is not 32
    // hex-encoded bytes, --json or --by with another command than list, a --by
    // that is not sender, domain, month or size, --dry-run
    // with another than empty, and a selection option with count or with a
    // value that is not a rule, --archive with another command than empty
    // or empty, --archive-format without --archive or with another format
    // than maildir or mbox.
    static TCliOptions Parse(const std::vector<std::string>& args);
};

// "ab:cd..." or "ABCD..." (SHA-256, 64 hex digits, colons between pairs or
// none at all) as "AB:CD:...". Raises EUsageError for anything else.
std::string NormalizeFingerprint(const std::string& text);
