/*
 * Builds the text printed for --help out of translatable sections, plus the version line and the
 * one-line hint printed after a usage error. Each section goes through Tr on its own, so
 * translators get one text per section and each TRANSLATORS remark sits directly above the call it
 * belongs to. HelpText then joins the pieces in array order. The usage lines run straight into the
 * first section, and every later section is preceded by a newline. VersionText is not translated;
 * TryHelpText is, newline included.
 */
#include "cli/HelpText.h"

#include <iterator>

#include "app/BuildConfig.h"
#include "platform/core/Translation.h"

// In sections, one text each for the translators; the usage lines run straight
// into the description, the other sections have a blank line between them.
std::string HelpText() {
    // TRANSLATORS: the command and option names and the words in capitals are typed as they are:
    // translate "Usage:" and "or:" only, keeping the columns.
    const std::string usage = Tr(R"(Usage: purlox-cli empty [OPTION]... [SELECTION]... SERVER
  or:  purlox-cli count [OPTION]... SERVER
  or:  purlox-cli list [OPTION]... [SELECTION]... SERVER
  or:  purlox-cli account add NAME [OPTION]... [SELECTION]... SERVER
  or:  purlox-cli account list | show NAME | remove NAME
  or:  purlox-cli run [--jobs=N] [--json] (--all | NAME...)
  or:  purlox-cli history [--json] [--account=NAME]
)");
    // Each raw string ends in a newline, so the separator added while joining becomes exactly one
    // blank line; a section written without a final newline would be glued to the next one. The
    // array's order is the printed order, and only its first entry follows the usage lines without
    // a gap. The ports, the --jobs range, the defaults and the exit statuses written here are
    // plain text: nothing in this function checks them against the values the commands use.
    const std::string sections[] = {
        Tr(R"(Remove every message from a POP3 mailbox without downloading it, or only
those the selection chooses (empty), tell how many messages it holds and
their total size (count), or list its messages by their headers, without
their bodies (list).
)"),
        Tr(R"(SERVER is written as in the window's "POP3 Server:" field:
  host, host:port       port 110; STLS when the server offers it, except on
                        port 995, which is TLS from the first byte
  pop3s://host[:port]   TLS from the first byte, port 995 by default
  pop3://host[:port]    plain text only, port 110 by default
)"),
        // TRANSLATORS: keep the option names, their values in capitals and the column where the descriptions begin.
        Tr(R"(Options:
  -u, --user=USER            log in as USER
      --password-file=FILE   read the password from the first line of FILE
      --password-stdin       read the password from the first line of
                               standard input
      --password-command=CMD run CMD (no shell; words split as a shell
                               would) and take its first output line as the
                               password
      --auth=METHOD          log in with METHOD: auto (the default: the
                               strongest the server and purlox-cli share),
                               SCRAM-SHA-256, SCRAM-SHA-1, PLAIN, APOP, USER
                               (USER/PASS), OAUTHBEARER or XOAUTH2
      --token-command=CMD    log in with an OAuth 2.0 access token instead of
                               a password: the first output line of CMD (run
                               as --password-command runs its command)
      --stored               take the server, the user and the remembered
                               password from the window's stored settings;
                               SERVER, --user and a password source given
                               here come first, and the remembered password
                               is used only for the stored server and user
  -y, --yes                  do not ask for confirmation before emptying
      --trust-fingerprint=SHA256
                             accept the server's certificate when its SHA-256
                               fingerprint is this one (for a self-signed
                               certificate)
      --allow-plaintext      send the password in plain text to a server that
                               offers no encryption (never to one that did
                               before)
  -q, --quiet                print nothing but errors; count prints only
                               the number of messages
  -v, --verbose              show the session's lines on standard error, the
                               password as PASS **** (and every other
                               secret as ****)
      --json                 list: one JSON object a line (see the README)
      --by=KIND              list: where the space goes, the chosen messages
                               grouped by sender, domain, month or size (size
                               bands), the most octets first
      --dry-run              empty: print what would be removed; remove nothing
      --archive=PATH         empty: save each message into the Maildir folder
                               (or mbox file) PATH first, and delete it only
                               once its copy is flushed to the disk; a message
                               saved by an earlier run is not saved again
      --archive-format=FORMAT
                             maildir (the default) or mbox
  -h, --help                 display this help and exit
      --version              output version information and exit
)"),
        // TRANSLATORS: keep the option names and the column where the descriptions begin; "account add", "run" and
        // "history" are commands, typed as they are.
        Tr(R"(Accounts (stored in the settings file; the first is the window's own):
      --account=NAME         count, list, empty: the server, user, login and
                               password (or its command) of the account NAME;
                               empty then takes its run lock and adds a line
                               to its history; history: only its runs
      --every-message        account add: the rule is every message (without
                               it or a selection, the account has no rule and
                               run never empties it)
      --schedule=WHEN        account add: off (the default), 'every 6h',
                               'daily 07:30' or logon, for the window
      --all                  run: every account
  -j, --jobs=N               run: up to N accounts at a time (1 to 64; 1)
account add takes the options and selection of empty; a password from
--password-file or --password-stdin goes to the keyring (or, without one,
encrypted into the settings file). run applies each account's stored rule
and copy folder without a question, as empty --account NAME --yes would; one
line per account (--json: one object), exit 0 when every account succeeded,
else the worst status: 64, 78, 66, 73, 74, 77, 76, 68, 69, 75, 1 (worst
first). history prints the runs, newest first (--json: one object a line).
)"),
        // TRANSLATORS: keep the option names and the column where the descriptions begin.
        Tr(R"(Selection (list, empty; the messages listed or removed match every one
given; empty then shows the count and size and asks, and removes by unique id
only messages still on the server, never mail that arrived meanwhile):
      --older-than=DAYS      dated more than DAYS days ago (30 or 30d); a
                               message without a usable date never matches
      --larger-than=SIZE     larger than SIZE octets (500k, 5M, 1G: 1024s)
      --from=TEXT            the sender's name or address contains TEXT
      --subject=TEXT         the subject contains TEXT (any case)
      --keep-newest=N        not one of the N newest by date; a message
                               without a usable date is never listed by it
)"),
        Tr(R"(Automatic login order: with a token OAUTHBEARER, then XOAUTH2; otherwise
SCRAM-SHA-256, SCRAM-SHA-1, PLAIN (over TLS or to this computer only), APOP
(when the greeting carries a timestamp), then USER/PASS. A refused login or
token exits with 77 and the server's reason.
Without --password-file, --password-stdin, --password-command or a password
stored by the window,
the password is asked for without echo when standard input is a terminal.
A password is never taken as an argument: every user can read those.
Failures and warnings go to standard error, each line after "purlox-cli: ";
the one line on standard output says what the run did.
Emptying asks for confirmation on a terminal; without a terminal it needs
--yes. Ctrl+C stops sending deletions and ends the session with "Quit", so
that what was marked is removed and reported; a second Ctrl+C ends at once.
)"),
        // TRANSLATORS: keep the numbers and the names in brackets (EX_USAGE...).
        Tr(R"(Exit status (sysexits.h):
  0   every message was removed (empty), the count was read (count), the
      list was read (list)
  1   the confirmation was answered no; nothing was sent
  64  the command line is wrong (EX_USAGE)
  66  the password or the stored settings could not be read (EX_NOINPUT)
  68  the server's name is unknown (EX_NOHOST)
  69  the server cannot be reached, no secure connection to it could be
      set up, encryption it offered before is missing, plain text was not
      allowed, or it reports a lasting failure of its own (EX_UNAVAILABLE)
  75  try again later: time-out, connection lost, removal not confirmed by
      the server, some deletions refused, interrupted, or the server asks
      to come back later (EX_TEMPFAIL)
  76  the server broke the protocol (EX_PROTOCOL)
  73  --archive: the folder or file for the copies cannot be made or
      opened; nothing was sent (EX_CANTCREAT)
  74  --archive: a copy could not be saved (a full disk, say); the
      deletions stopped there (EX_IOERR)
  77  the login was refused, or the server's certificate is not trusted
      (EX_NOPERM)
  78  run: an account has no rule, so it was not emptied (EX_CONFIG)
)"),
    };
    // No separator here: the usage text already ends in a newline, and the description starts on
    // the very next line, so --help shows them as one block.
    std::string help = usage + sections[0];
    // std::size gives the array's length, seven sections here, so the loop appends the remaining
    // six, each with its separator; a section added to the array is picked up without touching the
    // loop.
    for (size_t i = 1; i < std::size(sections); ++i) {
        // For example, the description ends in "(list).\n" and the next section starts with
        // "SERVER is"; the added "\n" leaves one empty line between them.
        help += "\n" + sections[i];
    }
    return help;
}

// The program name is fixed and only the build's version string is appended, followed by a
// newline; nothing goes through Tr, so the line reads the same in every language.
std::string VersionText() {
    return std::string("purlox-cli ") + PurloxVersion + "\n";
}

// The trailing newline is inside the translated string, so a caller writes the result as it is,
// without adding one.
std::string TryHelpText() {
    return Tr("Try 'purlox-cli --help' for more information.\n");
}
