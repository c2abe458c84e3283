// The command line read GNU style: every option in its forms, the operands
// around them, and each mistake with the message that names it.

#include "cli/CliOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/UsageError.h"

namespace {

using TArgs = std::vector<std::string>;

// 64 hex digits in mixed case, the length of a SHA-256 fingerprint written without colons (32
// bytes).
const std::string Hex = "0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789ABCDEF";
// The same 32 bytes as Hex, written as upper-case pairs joined by colons: 95 characters, the form
// NormalizeFingerprint returns.
const std::string Pairs =
    "01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF";

// A command line and the options it must parse to.
struct TParsedCase {
    const char* Name;
    TArgs Args;
    TCliOptions Expected;
};

// Starts from a default TCliOptions, so every field the row leaves alone is expected at its
// default; `more` may be empty, and then only Command and Server differ.
TCliOptions Expect(TCliCommand command, std::string server, std::function<void(TCliOptions&)> more = {}) {
    TCliOptions o;
    o.Command = command;
    o.Server = std::move(server);
    if (more) {
        more(o);
    }
    return o;
}

class CliOptionsParsed : public ::testing::TestWithParam<TParsedCase> {};

// Json, DryRun and Selection are not compared here; the list and empty tests below check them.
TEST_P(CliOptionsParsed, ReadsEveryField) {
    const TParsedCase& c = GetParam();
    // Parse is static and returns the options by value; an EUsageError thrown here escapes and
    // fails the row.
    const TCliOptions o = TCliOptions::Parse(c.Args);
    const TCliOptions& e = c.Expected;
    EXPECT_EQ(o.Command, e.Command);
    EXPECT_EQ(o.Help, e.Help);
    EXPECT_EQ(o.Version, e.Version);
    EXPECT_EQ(o.Server, e.Server);
    EXPECT_EQ(o.User, e.User);
    EXPECT_EQ(o.PasswordFile, e.PasswordFile);
    EXPECT_EQ(o.PasswordStdin, e.PasswordStdin);
    EXPECT_EQ(o.PasswordCommand, e.PasswordCommand);
    EXPECT_EQ(o.Auth, e.Auth);
    EXPECT_EQ(o.TokenCommand, e.TokenCommand);
    EXPECT_EQ(o.Stored, e.Stored);
    EXPECT_EQ(o.Yes, e.Yes);
    EXPECT_EQ(o.TrustFingerprint, e.TrustFingerprint);
    EXPECT_EQ(o.Quiet, e.Quiet);
    EXPECT_EQ(o.Verbose, e.Verbose);
}

// Besides the rows that set fields, these show that '--' makes a dash-led word the server, that a
// value after -u may begin with a dash, that --stored lets SERVER be left out, that --help yields
// Command None even with an unknown command, and that --auth AUTO leaves Auth at its default.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliOptionsParsed,
    ::testing::Values(
        TParsedCase{"EmptyWithShortOptions",
                    {"empty", "-u", "ann", "-y", "-q", "pop.example.com"},
                    Expect(TCliCommand::Empty, "pop.example.com",
                           [](TCliOptions& o) {
                               // -u takes the next word as its value; -y and -q are flags on their
                               // own.
                               o.User = "ann";
                               o.Yes = true;
                               o.Quiet = true;
                           })},
        TParsedCase{"CountWithLongOptionsAndEquals",
                    {"count", "--user=ann", "--password-file=/run/pw", "--verbose", "pop3s://h"},
                    Expect(TCliCommand::Count, "pop3s://h",
                           [](TCliOptions& o) {
                               // Long options take their value after '=' here.
                               o.User = "ann";
                               o.PasswordFile = "/run/pw";
                               o.Verbose = true;
                           })},
        TParsedCase{"OptionsBeforeBetweenAndAfterTheOperands",
                    {"--yes", "empty", "--password-stdin", "h:1100", "--user", "bob"},
                    Expect(TCliCommand::Empty, "h:1100",
                           [](TCliOptions& o) {
                               // --yes comes before the command and --user after the server:
                               // options and operands may be mixed in any order.
                               o.Yes = true;
                               o.PasswordStdin = true;
                               o.User = "bob";
                           })},
        TParsedCase{"AttachedShortValueAndBundledFlags",
                    {"empty", "-qyucarol", "h"},
                    Expect(TCliCommand::Empty, "h",
                           [](TCliOptions& o) {
                               // From "-qyucarol": q and y are bundled flags, then u takes the
                               // rest of the word, carol, as its value.
                               o.Quiet = true;
                               o.Yes = true;
                               o.User = "carol";
                           })},
        TParsedCase{"UniquePrefixesOfLongNames",
                    {"count", "--us", "dan", "--password-s", "--st", "h"},
                    Expect(TCliCommand::Count, "h",
                           [](TCliOptions& o) {
                               // "--us" stands for --user and "--st" for --stored; "--password-s"
                               // picks --password-stdin because it rules out --password-file and
                               // --password-command.
                               o.User = "dan";
                               o.PasswordStdin = true;
                               o.Stored = true;
                           })},
        TParsedCase{"DoubleDashEndsTheOptions",
                    {"empty", "-y", "--", "-odd-host"},
                    Expect(TCliCommand::Empty, "-odd-host", [](TCliOptions& o) { o.Yes = true; })},
        TParsedCase{"AValueMayStartWithADash",
                    {"count", "-u", "-me-", "h"},
                    Expect(TCliCommand::Count, "h", [](TCliOptions& o) { o.User = "-me-"; })},
        TParsedCase{"StoredNeedsNoServer",
                    {"empty", "--stored"},
                    Expect(TCliCommand::Empty, "", [](TCliOptions& o) { o.Stored = true; })},
        TParsedCase{"FingerprintWithoutColonsIsShownAsPairs",
                    {"count", "--trust-fingerprint", Hex, "h"},
                    Expect(TCliCommand::Count, "h",
                           [](TCliOptions& o) {
                               // Plain Hex is stored in the Pairs form: lower-case digits are
                               // upper-cased and a colon goes after every second digit.
                               o.TrustFingerprint =
                                   "01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:"
                                   "67:89:AB:CD:EF";
                           })},
        TParsedCase{"HelpWinsOverEverythingElse",
                    {"frobnicate", "--help"},
                    Expect(TCliCommand::None, "", [](TCliOptions& o) { o.Help = true; })},
        TParsedCase{"PasswordCommandAndMethodInAnyCase",
                    {"count", "--password-command", "pass show 'mail/work'", "--auth=scram-sha-1", "h"},
                    Expect(TCliCommand::Count, "h",
                           [](TCliOptions& o) {
                               // The command text is kept as typed, quotes included.
                               o.PasswordCommand = "pass show 'mail/work'";
                               // The method name is upper-cased: scram-sha-1 becomes SCRAM-SHA-1.
                               o.Auth = "SCRAM-SHA-1";
                           })},
        TParsedCase{"TokenCommandWithAutomaticMethod",
                    {"empty", "--auth", "AUTO", "--token-command=oama access ann", "h"},
                    Expect(TCliCommand::Empty, "h", [](TCliOptions& o) { o.TokenCommand = "oama access ann"; })},
        TParsedCase{"TokenCommandWithXoauth2",
                    {"empty", "--auth=xoauth2", "--token-command=helper", "h"},
                    Expect(TCliCommand::Empty, "h",
                           [](TCliOptions& o) {
                               o.TokenCommand = "helper";
                               // Likewise xoauth2 becomes XOAUTH2, while the AUTO row before this
                               // one leaves Auth at its default.
                               o.Auth = "XOAUTH2";
                           })},
        TParsedCase{"VersionWithoutCommand",
                    {"--version"},
                    Expect(TCliCommand::None, "", [](TCliOptions& o) { o.Version = true; })}),
    [](const ::testing::TestParamInfo<TParsedCase>& info) { return std::string(info.param.Name); });

// A command line that Parse must refuse, with the start of the message it must give.
struct TRefusedCase {
    const char* Name;
    TArgs Args;
    std::string Message;
};

class CliOptionsRefused : public ::testing::TestWithParam<TRefusedCase> {};

// Parse must throw EUsageError: returning adds a failure, and any other exception escapes the test
// body, which Google Test also reports as a failure.
TEST_P(CliOptionsRefused, NamesTheMistake) {
    const TRefusedCase& c = GetParam();
    try {
        TCliOptions::Parse(c.Args);
        ADD_FAILURE() << "accepted";
    } catch (const EUsageError& e) {
        // Compares only the first Message.size() characters, so a message such as the unknown
        // method's list of known methods may go on past the checked part; a shorter what() is
        // compared whole and fails.
        EXPECT_EQ(std::string(e.what()).substr(0, c.Message.size()), c.Message) << e.what();
    }
}

// The refusals cover grammar (unknown options, ambiguous prefixes, missing or unwanted values),
// rules between options and checks on values; a password is refused in both long and short form, a
// command of only a blank counts as empty, and when --json and --dry-run both misfit 'empty' the
// --json message is the one given.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliOptionsRefused,
    ::testing::Values(
        TRefusedCase{"NothingAtAll", {}, "missing command"},
        TRefusedCase{"UnknownCommand", {"purge", "h"}, "unknown command 'purge'"},
        TRefusedCase{"NoServer", {"empty", "-u", "a"}, "missing SERVER"},
        TRefusedCase{"ExtraOperand", {"count", "h", "i"}, "extra operand 'i'"},
        TRefusedCase{"UnknownLongOption", {"count", "--force", "h"}, "unrecognized option '--force'"},
        TRefusedCase{"UnknownShortOption", {"count", "-x", "h"}, "invalid option -- 'x'"},
        TRefusedCase{"AmbiguousPrefix", {"count", "--password-", "h"}, "option '--password-' is ambiguous"},
        TRefusedCase{"MissingLongValue", {"count", "h", "--user"}, "option '--user' requires an argument"},
        TRefusedCase{"MissingShortValue", {"count", "h", "-u"}, "option requires an argument -- 'u'"},
        TRefusedCase{"ValueForAFlag", {"count", "--yes=no", "h"}, "option '--yes' doesn't allow an argument"},
        TRefusedCase{"PasswordAsLongOption", {"count", "--password=secret", "h"}, "a password is never taken"},
        TRefusedCase{"PasswordAsShortOption", {"count", "-psecret", "h"}, "a password is never taken"},
        TRefusedCase{"TwoPasswordSources",
                     {"count", "--password-file", "f", "--password-stdin", "h"},
                     "--password-file, --password-stdin and --password-command exclude each other"},
        TRefusedCase{"PasswordCommandAndStdin",
                     {"count", "--password-command=x", "--password-stdin", "h"},
                     "--password-file, --password-stdin and --password-command exclude each other"},
        TRefusedCase{
            "UnknownMethod", {"count", "--auth=cram-md5", "h"}, "--auth: unknown login method 'cram-md5' (auto, "},
        TRefusedCase{"TokenWithPasswordSource",
                     {"count", "--token-command=x", "--password-file=f", "h"},
                     "--token-command logs in with a token instead of a password"},
        TRefusedCase{"TokenWithPasswordMethod",
                     {"count", "--token-command=x", "--auth=plain", "h"},
                     "--token-command goes with --auth auto, OAUTHBEARER or XOAUTH2"},
        TRefusedCase{"TokenMethodWithoutCommand",
                     {"count", "--auth=OAUTHBEARER", "h"},
                     "--auth OAUTHBEARER needs --token-command CMD"},
        TRefusedCase{"EmptyCommand", {"count", "--password-command= ", "h"}, "the command is empty"},
        TRefusedCase{"QuietAndVerbose", {"count", "-qv", "h"}, "--quiet and --verbose exclude each other"},
        TRefusedCase{"EmptyUser", {"count", "-u", "", "h"}, "the user id must be one line and not empty"},
        TRefusedCase{"UserWithALineBreak", {"count", "-u", "a\r\nDELE 1", "h"}, "the user id must be one line"},
        TRefusedCase{"EmptyServer", {"count", "-u", "a", ""}, "SERVER is empty"},
        TRefusedCase{
            "ShortFingerprint", {"count", "--trust-fingerprint", "AB:CD", "h"}, "'AB:CD' is not a SHA-256 fingerprint"},
        TRefusedCase{"DaysThatAreNone",
                     {"list", "--older-than", "a month", "h"},
                     "--older-than: 'a month' is not a number of days (such as 30d)"},
        TRefusedCase{"SizeWithAnUnknownUnit",
                     {"list", "--larger-than=5T", "h"},
                     "--larger-than: '5T' is not a size (such as 500k, 5M or 1G)"},
        TRefusedCase{"NewestThatIsNoCount",
                     {"list", "--keep-newest", "-1", "h"},
                     "--keep-newest: '-1' is not a number of messages"},
        TRefusedCase{"EmptyTextToLookFor", {"list", "--from=", "h"}, "--from: the text to look for is empty"},
        TRefusedCase{"SelectionWithCount",
                     {"count", "--older-than", "30d", "h"},
                     "the selection options go with 'list' and 'empty' only"},
        TRefusedCase{"DryRunWithList", {"list", "--dry-run", "h"}, "--dry-run goes with 'empty' only"},
        TRefusedCase{"JsonWithEmpty", {"empty", "--json", "--dry-run", "h"}, "--json goes with 'list' only"},
        TRefusedCase{"JsonWithCount", {"count", "--json", "h"}, "--json goes with 'list' only"},
        TRefusedCase{"ArchiveWithList", {"list", "--archive", "d", "h"}, "--archive goes with 'empty' only"},
        TRefusedCase{"EmptyArchive", {"empty", "--archive=", "h"}, "--archive: the folder or file name is empty"},
        TRefusedCase{"UnknownArchiveFormat",
                     {"empty", "--archive", "d", "--archive-format", "mh", "h"},
                     "--archive-format: 'mh' is neither maildir nor mbox"},
        TRefusedCase{"ArchiveFormatAlone",
                     {"empty", "--archive-format=mbox", "h"},
                     "--archive-format goes with --archive only"}),
    [](const ::testing::TestParamInfo<TRefusedCase>& info) { return std::string(info.param.Name); });

// The suffix units are binary: 5M is read as 5 * 1024 * 1024 = 5242880 bytes, and 30d as 30 days.
TEST(CliOptionsList, ReadsTheSelectionOptionsIntoRules) {
    const TCliOptions o = TCliOptions::Parse({"list", "--json", "--older-than", "30d", "--larger-than=5M", "--from",
                                              "Bank", "--subject=Invoice", "--keep-newest", "10", "h"});
    // --json is accepted because the command is list; with count or empty it is refused, as the
    // refusal rows show.
    EXPECT_EQ(o.Command, TCliCommand::List);
    EXPECT_EQ(o.Server, "h");
    EXPECT_TRUE(o.Json);
    EXPECT_EQ(o.Selection.OlderThanDays, 30);
    EXPECT_EQ(o.Selection.LargerThan, 5 * 1024 * 1024);
    EXPECT_EQ(o.Selection.FromContains, "Bank");
    EXPECT_EQ(o.Selection.SubjectContains, "Invoice");
    EXPECT_EQ(o.Selection.KeepNewest, 10);

    // With no selection options, HasRules is false and Json stays off.
    const TCliOptions plain = TCliOptions::Parse({"list", "h"});
    EXPECT_FALSE(plain.Json);
    EXPECT_FALSE(plain.Selection.HasRules());
}

// Selective is true for 'empty' with any selection rule or with --dry-run, and false for a plain
// 'empty' and for 'list' even with rules.
TEST(CliOptionsEmpty, TheSelectionOrADryRunMakesEmptyReadTheOverviewFirst) {
    const TCliOptions chosen = TCliOptions::Parse({"empty", "--older-than=30d", "--keep-newest", "5", "h"});
    EXPECT_EQ(chosen.Selection.OlderThanDays, 30);
    EXPECT_EQ(chosen.Selection.KeepNewest, 5);
    EXPECT_TRUE(chosen.Selective());
    // --older-than and --keep-newest alone do not turn on a dry run.
    EXPECT_FALSE(chosen.DryRun);

    const TCliOptions dry = TCliOptions::Parse({"empty", "--dry-run", "h"});
    EXPECT_TRUE(dry.DryRun);
    EXPECT_TRUE(dry.Selective());

    EXPECT_FALSE(TCliOptions::Parse({"empty", "h"}).Selective());
    EXPECT_FALSE(TCliOptions::Parse({"list", "--older-than=30d", "h"}).Selective());
}

TEST(NormalizeFingerprint, AcceptsPairsOrPlainHexInAnyCaseAndNothingElse) {
    // A lower-case copy of Pairs; the cast to unsigned char keeps std::tolower defined for any
    // byte.
    std::string lowerPairs = Pairs;
    for (char& c : lowerPairs) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // All three accepted spellings give back the upper-case Pairs form.
    EXPECT_EQ(NormalizeFingerprint(Pairs), Pairs);
    EXPECT_EQ(NormalizeFingerprint(lowerPairs), Pairs);
    EXPECT_EQ(NormalizeFingerprint("0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF"), Pairs);

    // Several refusals keep a plausible length: "0:123" + Pairs.substr(5) and the doubled-colon
    // one, which reads "01::3:45:...", are both 95 characters like Pairs, so only where the colons
    // stand rejects them; Hex.substr(0, 62) plus two blanks is 64 characters like Hex.
    const std::vector<std::string> refused = {
        "",
        Pairs.substr(3),            // 31 bytes
        Pairs + ":01",              // 33 bytes
        Hex.substr(1) + "0:",       // a colon where a digit belongs
        "0:123" + Pairs.substr(5),  // a colon in the wrong place
        "SHA256:" + Hex,            // a prefix
        Pairs.substr(0, 94) + "G",  // not hex
        Hex.substr(0, 62) + "  ",   // blanks
        Pairs.substr(0, 2) + "::" + Pairs.substr(4),
    };
    // Each text goes into the failure message, so a wrongly accepted one is named.
    for (const std::string& text : refused) {
        EXPECT_THROW(NormalizeFingerprint(text), EUsageError) << text;
    }
}

}  // namespace
