// purlox-cli driven in-process through a fake console, on the real session:
// the exit-status table against the scripted fake server, Dovecot in plain and
// over TLS, every password source, the confirmation, and what reaches the
// output.

#include "cli/CliProgram.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "net/IdInterruptibleStack.h"
#include "settings/StoredSettings.h"
#include "settings/TrustedCertificates.h"
#include "tests/cli/FakeConsole.h"
#include "tests/fixtures/DovecotServer.h"
#include "tests/fixtures/FakePop3Server.h"
#include "tests/fixtures/FakeSettingsForm.h"
#include "tests/fixtures/Loopback.h"
#include "tests/fixtures/MeddlingProxy.h"
#include "tests/fixtures/RegistryTestSupport.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TestCertificates.h"

namespace {

using namespace std::chrono_literals;
using TArgs = std::vector<std::string>;
using TLines = std::vector<std::string>;
using TScript = std::vector<TFakeStep>;

// Built once, on the first call, and shared by every test in the process. A function-local static
// is initialised only once even if threads race to it, so the certificate files are not made again
// for each test.
const TTestCertificates& Certificates() {
    static const TTestCertificates certificates;
    return certificates;
}

// Returns the text after the last line end, without a trailing newline. For "a\nb\n", end is 3,
// the search for '\n' from index 2 finds 1, and the result is substr(2, 1), which is "b". A text
// with no newline comes back whole.
std::string LastLine(const std::string& text) {
    if (text.empty()) {
        return text;
    }
    // Only one trailing newline is dropped, so "a\n\n" gives an empty last line rather than "a".
    const size_t end = text.back() == '\n' ? text.size() - 1 : text.size();
    const size_t start = text.rfind('\n', end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

// Only printable text and line ends: what a log file or a pipe may get.
bool Plain(const std::string& text) {
    // Rejects every C0 control byte except the newline, and also DEL. Carriage returns and escape
    // bytes therefore fail, which is how the verbose test shows that no progress line was drawn.
    // Bytes of 0x80 and above pass, so UTF-8 text is accepted.
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\n') || u == 0x7f) {
            return false;
        }
    }
    return true;
}

// Each test gets its own console, scripted server and isolated settings folders. Console and
// server live for the whole test, so a test that runs the program several times checks the later
// runs by last line or by search.
class CliProgramTest : public ::testing::Test {
protected:
    // Builds a new program for each call but on the same console, so lines queued in Console.Input
    // are used up in order across runs.
    int Run(const TArgs& args) {
        TCliProgram program(Console);
        // The hook shortens the session's timeouts so that a stuck case fails within seconds. The
        // read timeout comes from the member, so a case can lower it before calling Run.
        program.AdjustSettings = [this](TSessionSettings& s) {
            s.ConnectTimeout = 5000;
            s.ReadTimeout = ReadTimeout;
            s.QuitTimeout = 2000;
        };
        // Copied at each call, so a lambda assigned to Resolver between two runs affects only the
        // later runs.
        program.Resolver = Resolver;
        return program.Run(args);
    }

    // Always loopback, with an explicit pop3 scheme and the port the scripted server bound.
    std::string FakeAddress() const { return "pop3://127.0.0.1:" + std::to_string(Server.Port()); }

    TFakeConsole Console;
    TFakePop3Server Server;
    // The TimedOut case lowers this to 300, well under its script's 3 s of silence, so the read
    // gives up first.
    int ReadTimeout = 5000;
    // Stays empty until a test assigns a lookup. Tests that use host names set it so that each
    // name resolves to what the test chooses.
    TIdInterruptibleStack::TResolver Resolver;
    // Trusted certificates and stored settings of each test of its own.
    registry_test::TIsolatedXdg Xdg;
};

// ---- the exit-status table ----

struct TStatusCase {
    // Also becomes the test's name suffix, so it must hold only letters and digits.
    const char* Name;
    // The steps the server plays, in order, once the client connects.
    TScript Script;
    // The exit status the run must return.
    int Status;
    std::string Summary;  // the last line of standard output; SERVER stands for the fake server's address
    std::string Problem;  // the last line of standard error, after "purlox-cli: "; empty when there is none
    // Copied into the fixture's ReadTimeout before the run.
    int ReadTimeout = 5000;
};

// Joins the fixture with a parameter, so each TStatusCase runs as its own test on a fresh server
// and console.
class CliExitStatus : public CliProgramTest, public ::testing::WithParamInterface<TStatusCase> {};

TEST_P(CliExitStatus, EndsWithTheStatusTheSummaryOnOutputAndTheProblemOnError) {
    const TStatusCase& c = GetParam();
    Server.Script(c.Script);
    ReadTimeout = c.ReadTimeout;
    // --password-stdin takes this single line as the password.
    Console.Input = {"secret"};
    // -y is needed because the console is not a terminal. Without it, emptying is refused with
    // status 64 before anything is sent.
    const int status = Run({"empty", "-y", "--password-stdin", "-u", "ann", FakeAddress()});
    EXPECT_EQ(status, c.Status) << Console.Stdout() << Console.Stderr();
    std::string expected = c.Summary;
    // Replaces every SERVER placeholder. FakeAddress contains no "SERVER", so restarting the
    // search from the start cannot loop.
    for (size_t at; (at = expected.find("SERVER")) != std::string::npos;) {
        expected.replace(at, 6, FakeAddress());
    }
    EXPECT_EQ(LastLine(Console.Stdout()), expected) << Console.Stdout();
    // With a summary, the first newline must fall just past the summary's length, so no earlier
    // line comes before it. Without one, stdout must have no newline at all.
    EXPECT_EQ(Console.Stdout().find('\n'), expected.empty() ? std::string::npos : expected.size())
        << "one summary line at most: " << Console.Stdout();
    // A case without a problem requires standard error to stay completely empty.
    if (c.Problem.empty()) {
        EXPECT_EQ(Console.Stderr(), "");
    } else {
        EXPECT_EQ(LastLine(Console.Stderr()), "purlox-cli: " + c.Problem) << Console.Stderr();
    }

    // Whatever the server sent, neither stream may carry control bytes.
    EXPECT_TRUE(Plain(Console.Stdout() + Console.Stderr())) << Console.Stdout() << Console.Stderr();
}

// The cases tie statuses to outcomes. 0 means everything went. 75 covers a partial deletion, an
// unconfirmed end, a lost or timed-out session, and IN-USE. 76 covers a refused STAT, an unusable
// count and mismatched replies. 77 is a refused login, and 69 is SYS/PERM.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliExitStatus,
    ::testing::Values(
        TStatusCase{"AllRemoved",
                    LoggedInSteps("+OK 2 200", {TFakeStep::Reply("-ERR no CAPA"), TFakeStep::Reply("+OK"),
                                                TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK bye")}),
                    0, "Removed 2 of 2 messages from ann at SERVER.", ""},
        TStatusCase{"LoginRefused",
                    {TFakeStep::SendLine("+OK ready"), TFakeStep::Reply("+OK"),
                     TFakeStep::Reply("-ERR [AUTH] Authentication failed."), TFakeStep::Reply("+OK bye")},
                    77,
                    "",
                    "-ERR [AUTH] Authentication failed."},
        // No count was read, so no "Removed 0 of 0" beside the error.
        TStatusCase{"StatusRefused", LoggedInSteps("-ERR mailbox busy", {TFakeStep::Reply("+OK bye")}), 76, "",
                    "-ERR mailbox busy"},
        TStatusCase{
            "DeletionRefused",
            LoggedInSteps("+OK 2 200", {TFakeStep::Reply("-ERR no CAPA"), TFakeStep::Reply("+OK"),
                                        TFakeStep::Reply("-ERR message 2 is locked"), TFakeStep::Reply("+OK bye")}),
            75, "Removed 1 of 2 messages from ann at SERVER.", "The server refused 1 deletion."},
        TStatusCase{"RemovalNotConfirmed",
                    LoggedInSteps("+OK 1 100", {TFakeStep::Reply("-ERR no CAPA"), TFakeStep::Reply("+OK"),
                                                TFakeStep::Reply("-ERR cannot update the maildir")}),
                    75, "Removed 0 of 1 message from ann at SERVER.",
                    "The server did not confirm the end of the session, so it removed nothing."},
        TStatusCase{
            "ConnectionLost",
            LoggedInSteps("+OK 2 200", {TFakeStep::Reply("-ERR no CAPA"), TFakeStep::ReadLine(), TFakeStep::Reset()}),
            75, "Removed 0 of 2 messages from ann at SERVER.", "Socket Error # 10054 Connection reset by peer."},
        TStatusCase{
            "TimedOut",
            {TFakeStep::SendLine("+OK ready"), TFakeStep::Reply("+OK"), TFakeStep::ReadLine(), TFakeStep::Silence(3s)},
            75,
            "",
            "Read timed out.",
            300},
        // A server's line is shown, its control characters (C0 and C1) and bytes that are not
        // UTF-8 written out.
        TStatusCase{"ControlCharactersOfTheServerAreNotPassedOn",
                    {TFakeStep::SendLine("+OK ready"), TFakeStep::Reply("+OK"),
                     TFakeStep::Reply("-ERR \x1b]0;owned\x07 \xc2\x9b"
                                      "2J \xc2 no"),
                     TFakeStep::Reply("+OK bye")},
                    77,
                    "",
                    "-ERR \\x1B]0;owned\\x07 \\x9B2J \\xC2 no"},
        TStatusCase{"TryLater",
                    {TFakeStep::SendLine("+OK ready"), TFakeStep::Reply("+OK"),
                     TFakeStep::Reply("-ERR [IN-USE] mailbox locked by another session"), TFakeStep::Reply("+OK bye")},
                    75,
                    "",
                    "-ERR [IN-USE] mailbox locked by another session"},
        TStatusCase{"ServerFailure",
                    {TFakeStep::SendLine("+OK ready"), TFakeStep::Reply("+OK"),
                     TFakeStep::Reply("-ERR [SYS/PERM] mail store damaged"), TFakeStep::Reply("+OK bye")},
                    69,
                    "",
                    "-ERR [SYS/PERM] mail store damaged"},
        // STAT replies without a usable count: a clear error, and no "Removed 0 of 0".
        TStatusCase{"NegativeCount", LoggedInSteps("+OK -5 100", {TFakeStep::Reply("+OK bye")}), 76, "",
                    "The server reported a negative number of messages: +OK -5 100"},
        TStatusCase{"CountWithoutSize", LoggedInSteps("+OK 3", {TFakeStep::Reply("+OK bye")}), 76, "",
                    "The server's reply to STAT is not \"+OK count size\": +OK 3"},
        TStatusCase{"CountPast32Bits", LoggedInSteps("+OK 4294967296 100", {TFakeStep::Reply("+OK bye")}), 76, "",
                    "The server reported more messages than can be counted: +OK 4294967296 100"},
        TStatusCase{"DeletionsAnsweredWithLinesThatAreNotPop3",
                    LoggedInSteps("+OK 2 200", {TFakeStep::Reply("-ERR no CAPA"), TFakeStep::Reply("250 2.0.0 Ok"),
                                                TFakeStep::Reply("+OK bye"), TFakeStep::Close()}),
                    76, "Removed an unknown number of 2 messages from ann at SERVER.",
                    "The server's replies did not match the commands, so they do not tell what was "
                    "removed. Checking again failed too (Connection Closed Gracefully.), so the "
                    "messages may or may not have been removed."}),
    [](const ::testing::TestParamInfo<TStatusCase>& info) { return std::string(info.param.Name); });

// A response code gets its own explanation, the server's reason quoted apart, and the server's line below it.
TEST_F(CliProgramTest, EachResponseCodeIsExplainedApartFromTheServersLine) {
    // Each reply answers PASS. The expected explanation gives the bracketed code its own sentence
    // and quotes the rest. For example, "[SYS/TEMP] disk busy" gives "...(SYS/TEMP): \"disk
    // busy\"." and status 75.
    const struct {
        const char* Reply;  // to PASS
        int Status;
        std::string Explanation;
    } cases[] = {
        {"-ERR [LOGIN-DELAY] try later", 75, "The server asks to try again later (LOGIN-DELAY): \"try later\"."},
        {"-ERR [IN-USE] mailbox locked by another session", 75,
         "The mailbox is in use by another session; try again once that has ended (IN-USE): \"mailbox locked by "
         "another session\"."},
        {"-ERR [SYS/TEMP] disk busy", 75,
         "The server has a passing problem of its own; try again later (SYS/TEMP): \"disk busy\"."},
        {"-ERR [SYS/PERM] mail store damaged", 69,
         "The server reports a lasting problem of its own, not one of your login (SYS/PERM): \"mail store "
         "damaged\"."},
        {"-ERR [AUTH] Authentication failed.", 77,
         "The server refused the user id or the password (AUTH): \"Authentication failed.\"."},
    };
    // Every case uses its own server and console, and a program without the fixture's
    // AdjustSettings hook, so these runs keep the program's own timeouts.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Reply);
        TFakePop3Server fake;
        fake.Script({TFakeStep::SendLine("+OK ready"), TFakeStep::Reply("+OK"), TFakeStep::Reply(c.Reply),
                     TFakeStep::Reply("+OK bye")});
        TFakeConsole console;
        console.Input = {"secret"};
        TCliProgram program(console);
        EXPECT_EQ(
            program.Run({"count", "--password-stdin", "-u", "ann", "pop3://127.0.0.1:" + std::to_string(fake.Port())}),
            c.Status);
        EXPECT_EQ(console.Stdout(), "");
        // Exactly two lines, each with the prefix: the explanation first, then the server's reply
        // unchanged.
        EXPECT_EQ(console.Stderr(), "purlox-cli: " + c.Explanation + "\npurlox-cli: " + c.Reply + "\n");
    }
}

TEST_F(CliProgramTest, AServerThatCannotBeReachedOrFoundHasItsStatus) {
    // Two lines are queued because the test runs the program twice and each run reads one
    // password.
    Console.Input = {"secret", "secret"};
    // The port from UnusedLoopbackPort is taken to have no listener, so the connect is refused.
    EXPECT_EQ(
        Run({"count", "--password-stdin", "-u", "ann", "pop3://127.0.0.1:" + std::to_string(UnusedLoopbackPort())}),
        69);
    EXPECT_EQ(Console.Stdout(), "");
    EXPECT_EQ(LastLine(Console.Stderr()), "purlox-cli: Socket Error # 10061 Connection refused.");

    // The lookup fails with 11001 and no address. The run must end with 68 and repeat that number
    // in the socket error.
    Resolver = [](const std::string&) { return TIdLookupResult{11001, {}}; };
    EXPECT_EQ(Run({"count", "--password-stdin", "-u", "ann", "pop3://mail.example.invalid"}), 68);
    EXPECT_EQ(LastLine(Console.Stderr()),
              "purlox-cli: Socket Error # 11001 Host not found: pop3://mail.example.invalid.");
}

// A plain sentence naming the server and the address tried comes first, the connection layer's text after it.
TEST_F(CliProgramTest, AFailedConnectNamesTheServerAndTheAddressTried) {
    // One unused port serves all three cases and replaces the PORT placeholder below.
    const std::string port = std::to_string(UnusedLoopbackPort());
    // The name is answered by the test's own lookup, never by the system's resolver.
    Resolver = [](const std::string& name) {
        // Only mail.example.com gets an address. Any other name gets the failing result, so the
        // third case tests an unknown name.
        return name == "mail.example.com" ? TIdLookupResult{0, {127, 0, 0, 1}} : TIdLookupResult{11001, {}};
    };
    const struct {
        const char* Server;
        int Status;
        TLines Errors;
    } cases[] = {
        {"pop3://mail.example.com:PORT",
         69,
         {"purlox-cli: could not connect to mail.example.com (127.0.0.1, port PORT): the connection was refused",
          "purlox-cli: Socket Error # 10061 Connection refused."}},
        {"pop3://127.0.0.1:PORT",
         69,
         {"purlox-cli: could not connect to 127.0.0.1 (port PORT): the connection was refused",
          "purlox-cli: Socket Error # 10061 Connection refused."}},
        {"pop3://mail.example.invalid",
         68,
         {"purlox-cli: could not find the server mail.example.invalid: no such name is known (check its spelling)",
          "purlox-cli: Socket Error # 11001 Host not found: pop3://mail.example.invalid."}},
    };
    for (const auto& c : cases) {
        std::string server = c.Server;
        // The third address has no PORT, so it stays as written.
        if (const size_t at = server.find("PORT"); at != std::string::npos) {
            server.replace(at, 4, port);
        }
        SCOPED_TRACE(server);
        TFakeConsole console;
        console.Input = {"secret"};
        // Each case gets a new program and console and shares only the fixture's resolver, so each
        // case's standard error can be compared whole.
        TCliProgram program(console);
        program.Resolver = Resolver;
        EXPECT_EQ(program.Run({"count", "--password-stdin", "-u", "ann", server}), c.Status);
        EXPECT_EQ(console.Stdout(), "");
        // The expected errors are joined one per line, in the order the program writes them.
        std::string expected;
        for (std::string line : c.Errors) {
            if (const size_t at = line.find("PORT"); at != std::string::npos) {
                line.replace(at, 4, port);
            }
            expected += line + "\n";
        }
        // Exact match: the plain sentence first, then the connection layer's text. For a literal
        // loopback address the parentheses give only the port.
        EXPECT_EQ(console.Stderr(), expected);
    }
}

// A server reached by a name (not loopback) that offers no STLS: the password goes out in plain text only when the
// user allows it, and never to a server that has set up TLS before.
TEST_F(CliProgramTest, APlainTextLoginNeedsConsentAndNeverFollowsTls) {
    Resolver = [](const std::string&) { return TIdLookupResult{0, {127, 0, 0, 1}}; };
    // CAPA is refused, so STLS is never offered. The remaining replies would accept USER, PASS,
    // STAT and QUIT if the client got that far.
    const TScript noStls = {TFakeStep::SendLine("+OK ready"), TFakeStep::Reply("-ERR no CAPA here"),
                            TFakeStep::Reply("+OK"),          TFakeStep::Reply("+OK"),
                            TFakeStep::Reply("+OK 3 4711"),   TFakeStep::Reply("+OK bye")};
    struct TCase {
        const char* Name;
        bool Allow;
        bool TlsRecorded;
        int Status;
        TLines Sent;
    };
    // A refused run must stop after CAPA with status 69. Only consent without a TLS record reaches
    // the full login and status 0.
    const TCase cases[] = {
        {"not allowed", false, false, 69, {"CAPA"}},
        {"allowed", true, false, 0, {"CAPA", "USER ann", "PASS secret", "STAT", "Quit"}},
        {"allowed, but TLS was set up before", true, true, 69, {"CAPA"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakePop3Server fake;
        fake.Script(noStls);
        // A bare host:port with no scheme. The same string is the key under which
        // RecordServerDoesTls files its record.
        const std::string address = "mail.example.com:" + std::to_string(fake.Port());
        if (c.TlsRecorded) {
            RecordServerDoesTls(address);
        }
        TArgs args{"count", "--password-stdin", "-u", "ann", address};
        if (c.Allow) {
            // Inserted right after the command word, before the other options.
            args.insert(args.begin() + 1, "--allow-plaintext");
        }
        Console.Input = {"secret"};
        EXPECT_EQ(Run(args), c.Status) << Console.Stdout() << Console.Stderr();
        // Waits for connection 0 to close, so ReceivedLines is read only after everything the
        // client sent has arrived.
        EXPECT_TRUE(fake.WaitUntilClientClosed(0, 30s));
        EXPECT_EQ(fake.ReceivedLines(), c.Sent);
        // The last error line names the reason: the earlier TLS record if there is one, otherwise
        // the option that would give consent.
        if (c.Status == 69) {
            EXPECT_NE(
                LastLine(Console.Stderr()).find(c.TlsRecorded ? "offered encryption before" : "--allow-plaintext"),
                std::string::npos)
                << Console.Stderr();
        }
    }
}

// The script accepts USER and PASS, answers STAT with 3 messages of 4711 bytes, then answers QUIT.
// No DELE appears among the received lines, so counting deletes nothing.
TEST_F(CliProgramTest, CountReportsNumberAndSizeAndDeletesNothing) {
    const TScript script{TFakeStep::SendLine("+OK ready"), TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK"),
                         TFakeStep::Reply("+OK 3 4711"), TFakeStep::Reply("+OK bye")};
    Server.Script(script);
    Console.Input = {"secret"};
    EXPECT_EQ(Run({"count", "--password-stdin", "-u", "ann", FakeAddress()}), 0) << Console.Stderr();
    EXPECT_EQ(Console.Stdout(), "3 messages (4711 bytes) for ann at " + FakeAddress() + ".\n");
    EXPECT_EQ(Server.ReceivedLines(), (TLines{"USER ann", "PASS secret", "STAT", "Quit"}));

    // Quiet: the number alone, for a script.
    TFakeConsole quiet;
    quiet.Input = {"secret"};
    Server.Script(script);
    TCliProgram program(quiet);
    // This program has no AdjustSettings hook, so it runs with its own timeouts.
    EXPECT_EQ(program.Run({"count", "-q", "--password-stdin", "-u", "ann", FakeAddress()}), 0) << quiet.Stderr();
    EXPECT_EQ(quiet.Stdout(), "3\n");
    EXPECT_EQ(quiet.Stderr(), "");
}

// ---- usage, confirmation and the sources of the password ----

TEST_F(CliProgramTest, UsageErrorsGoToStandardErrorWithStatus64) {
    // A run given --password must fail as a usage error before any connection.
    EXPECT_EQ(Run({"empty", "--password", "secret", "h"}), 64);
    EXPECT_EQ(Console.Stdout(), "");
    EXPECT_NE(Console.Stderr().find("purlox-cli: a password is never taken as an argument"), std::string::npos);
    // The usage hint is looked for anywhere in standard error, after the specific message.
    EXPECT_NE(Console.Stderr().find("Try 'purlox-cli --help' for more information.\n"), std::string::npos);

    TFakeConsole other;
    TCliProgram program(other);
    // An unknown scheme in the server field is also a usage error.
    EXPECT_EQ(program.Run({"count", "-u", "ann", "pop5://h"}), 64);
    EXPECT_NE(other.Stderr().find("purlox-cli: "), std::string::npos) << "a server field that cannot be used";
    // Neither run reached the fixture's server.
    EXPECT_EQ(Server.Connections(), 0u);
}

TEST_F(CliProgramTest, HelpAndVersionGoToStandardOutput) {
    // The --help output is kept as the reference, because -h must match it byte for byte.
    EXPECT_EQ(Run({"--help"}), 0);
    const std::string help = Console.Stdout();
    TFakeConsole shortHelp;
    EXPECT_EQ(TCliProgram(shortHelp).Run({"-h"}), 0);
    EXPECT_EQ(shortHelp.Stdout(), help) << "-h is --help";
    // rfind starting at 0 can only match at position 0, so this is a starts-with check: the help
    // opens with the usage line for empty.
    EXPECT_EQ(help.rfind("Usage: purlox-cli empty [OPTION]... [SELECTION]... SERVER\n", 0), 0u) << help;
    // The two-space padding around each status number aims at the exit-status table in the help,
    // not at digits elsewhere.
    for (const char* text : {"--password-file=FILE", "--password-stdin", "--stored", "--trust-fingerprint=SHA256",
                             "  64  ", "  68  ", "  69  ", "  75  ", "  76  ", "  77  "}) {
        EXPECT_NE(help.find(text), std::string::npos) << text;
    }
    TFakeConsole other;
    TCliProgram program(other);
    EXPECT_EQ(program.Run({"--version"}), 0);
    // The same starts-with check for the version line.
    EXPECT_EQ(other.Stdout().rfind("purlox-cli ", 0), 0u);
}

TEST_F(CliProgramTest, WithoutATerminalEmptyingNeedsYesAndNothingIsReadOrSent) {
    Console.Input = {"secret"};
    // The console is not a terminal and -y is missing, so the run is refused with 64.
    EXPECT_EQ(Run({"empty", "--password-stdin", "-u", "ann", FakeAddress()}), 64);
    EXPECT_NE(Console.Stderr().find("refusing to empty the mailbox without confirmation"), std::string::npos)
        << Console.Stderr();
    // The refusal comes before the password is read: no input line was used.
    EXPECT_EQ(Console.LinesRead, 0);
    EXPECT_EQ(Server.Connections(), 0u);
}

TEST_F(CliProgramTest, OnATerminalTheUserConfirmsOrDeclines) {
    // With input on a terminal, the password is prompted for rather than read from stdin, and the
    // first queued line answers that prompt.
    Console.InputTerminal = true;
    Console.Input = {"secret", "n"};
    // "n" declines: the run ends with 1 and reports that nothing was removed.
    EXPECT_EQ(Run({"empty", "-u", "ann", FakeAddress()}), 1);
    // Only the password prompt goes through the console's prompt call. The deletion question is
    // written to standard error.
    EXPECT_EQ(Console.Prompts, TLines{"Password for ann: "});
    EXPECT_NE(Console.Stderr().find("Delete all the messages of ann at " + FakeAddress() + "? [y/N] "),
              std::string::npos);
    EXPECT_EQ(Server.Connections(), 0u) << "declined: nothing sent";
    EXPECT_EQ(Console.Stdout(), "Nothing was removed.\n");

    Server.Script(LoggedInSteps("+OK 0 0", {TFakeStep::Reply("+OK bye")}));
    // "Yes" in mixed case counts as confirmation. The mailbox is empty, so QUIT follows STAT
    // directly.
    Console.Input = {"typed", "Yes"};
    EXPECT_EQ(Run({"empty", "-u", "ann", FakeAddress()}), 0) << Console.Stdout();
    EXPECT_EQ(Server.ReceivedLines(), (TLines{"USER ann", "PASS typed", "STAT", "Quit"}));
}

TEST_F(CliProgramTest, WithoutUniqueIdsTheChoiceIsDeletedInTheSessionThatListedIt) {
    // UIDL refused: the session stays open while the user confirms, is asked NOOP once the answer is in, and the
    // chosen message goes by the number the list showed.
    Server.Script(LoggedInSteps(
        "+OK 2 300", {TFakeStep::Reply("+OK\r\nUSER\r\nTOP\r\n."), TFakeStep::Reply("-ERR no UIDL"),
                      TFakeStep::Reply("+OK\r\n1 100\r\n2 200\r\n."),
                      TFakeStep::Reply("+OK\r\nSubject: keep\r\nMessage-ID: <m1@x>\r\n\r\n."),
                      TFakeStep::Reply("+OK\r\nSubject: drop\r\nMessage-ID: <m2@x>\r\n\r\n."), TFakeStep::Reply("+OK"),
                      TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK bye"), TFakeStep::Close()}));
    // Confirmation comes from a terminal, so the program must ask after listing, while the session
    // is still open.
    Console.InputTerminal = true;
    Console.Input = {"secret", "y"};
    // --subject drop selects messages whose Subject contains "drop". Only message 2 matches, so
    // one is deleted and one kept.
    EXPECT_EQ(Run({"empty", "--subject", "drop", "-u", "ann", FakeAddress()}), 0) << Console.Stderr();
    ASSERT_TRUE(Server.WaitUntilClientClosed());
    // A single connection: listing, confirmation and deletion all happened in the same session.
    EXPECT_EQ(Server.Connections(), 1u);
    // NOOP comes after the answer and before DELE 2. The 2 is the number LIST gave the chosen
    // message.
    EXPECT_EQ(Server.ReceivedLines(), (TLines{"USER ann", "PASS secret", "STAT", "CAPA", "UIDL", "LIST", "TOP 1 0",
                                              "TOP 2 0", "NOOP", "DELE 2", "Quit"}));
    // The 200 bytes are message 2's size from the LIST reply, not the 300 that STAT reported for
    // the whole mailbox.
    EXPECT_EQ(LastLine(Console.Stdout()), "Removed 1 of 2 messages (200 bytes) Subject contains \"drop\" from ann at " +
                                              FakeAddress() + "; 1 kept.");
}

TEST_F(CliProgramTest, APasswordFileIsRead) {
    TTempDir dir;
    const std::string file = dir.File("password");
    // The file ends with a newline, but the PASS line must carry only "from-file", so the line end
    // is not part of the password.
    std::ofstream(file) << "from-file\n";
    Server.Script(LoggedInSteps("+OK 0 0", {TFakeStep::Reply("+OK bye")}));
    EXPECT_EQ(Run({"empty", "--yes", "--password-file", file, "-u", "ann", FakeAddress()}), 0) << Console.Stdout();
    // Index 1 is the second received line, the one after USER.
    EXPECT_EQ(Server.ReceivedLines().at(1), "PASS from-file");

    // A missing file gives status 66, and the error names its path.
    EXPECT_EQ(Run({"empty", "--yes", "--password-file", dir.File("missing"), "-u", "ann", FakeAddress()}), 66);
    EXPECT_NE(Console.Stderr().find("Cannot read the password file " + dir.File("missing")), std::string::npos);
}

TEST_F(CliProgramTest, StoredTakesServerUserAndPasswordTheWindowRemembered) {
    // The form holds the values as the window would save them, with the password remembered.
    TFakeSettingsForm form;
    form.Server = FakeAddress();
    form.UserId = "stored-user";
    form.Remember = true;
    form.Password = "stored-secret";
    SaveSettings(form);
    // Set only by the keyring variant of this suite. In that variant the saved file must not
    // contain the password key.
    if (std::getenv("PURLOX_TEST_KEYRING_PID") != nullptr) {
        // With a keyring running (CliProgramKeyringTest) the file holds no password: it can only come from there.
        ASSERT_EQ(registry_test::ReadFile(Xdg.SettingsFile()).find("\"P\"="), std::string::npos);
    }
    // One message: CAPA refused, DELE 1 accepted, QUIT accepted.
    Server.Script(
        LoggedInSteps("+OK 1 10", {TFakeStep::Reply("-ERR"), TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK")}));
    // No user, password or server on the command line, so all three come from the stored settings.
    EXPECT_EQ(Run({"empty", "--stored", "--yes"}), 0) << Console.Stdout() << Console.Stderr();
    EXPECT_EQ(Server.ReceivedLines(),
              (TLines{"USER stored-user", "PASS stored-secret", "STAT", "CAPA", "DELE 1", "Quit"}));
    EXPECT_EQ(LastLine(Console.Stdout()), "Removed 1 of 1 message from stored-user at " + FakeAddress() + ".");

    // What the command line gives comes first.
    Server.Script(LoggedInSteps("+OK 0 0", {TFakeStep::Reply("+OK")}));
    Console.Input = {"typed"};
    // The user from the command line and the password from stdin override the stored ones. The
    // server still comes from the settings.
    EXPECT_EQ(Run({"empty", "--stored", "--yes", "-u", "other", "--password-stdin"}), 0);
    // ReceivedLines(1) reads the second connection's lines.
    EXPECT_EQ(Server.ReceivedLines(1), (TLines{"USER other", "PASS typed", "STAT", "Quit"}));

    // The remembered password never goes to another server or for another user.
    TFakePop3Server other;
    const std::string otherAddress = "pop3://127.0.0.1:" + std::to_string(other.Port());
    // Aiming the stored password at another server, or at another user, must be refused with 64
    // before any connection.
    EXPECT_EQ(Run({"empty", "--stored", "--yes", otherAddress}), 64);
    EXPECT_EQ(Run({"empty", "--stored", "--yes", "-u", "someone-else"}), 64);
    EXPECT_NE(Console.Stderr().find("\"Remember the password\" was off"), std::string::npos) << Console.Stderr();
    EXPECT_EQ(other.Connections(), 0u);

    // Saving with Remember off leaves no password to take, and without a terminal none can be
    // asked for.
    form.Remember = false;
    SaveSettings(form);
    EXPECT_EQ(Run({"empty", "--stored", "--yes"}), 64) << "nothing remembered and no terminal";
    // Only the two successful runs connected; every refused run stopped before connecting.
    EXPECT_EQ(Server.Connections(), 2u);
}

TEST_F(CliProgramTest, StoredSettingsThatCannotBeReadAreReported) {
    ::mkdir(Xdg.ConfigHome.c_str(), 0700);
    ::mkdir(Xdg.SettingsFolder().c_str(), 0700);
    // The settings folders are made first, so the unparsable file sits where the program looks for
    // it.
    registry_test::WriteFile(Xdg.SettingsFile(), "this is not a registry file\n");
    // Settings that cannot be parsed give status 66, like an unreadable password file.
    EXPECT_EQ(Run({"count", "--stored"}), 66);
    EXPECT_NE(Console.Stderr().find("Cannot read the window's stored settings"), std::string::npos) << Console.Stderr();
}

// ---- what reaches the output ----

TEST_F(CliProgramTest, VerboseShowsTheSessionButNeverThePassword) {
    Server.Script(
        LoggedInSteps("+OK 1 10", {TFakeStep::Reply("-ERR"), TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK")}));
    Console.Input = {"Very-Secret-Word"};
    // -v writes the session to standard error, with C: before client lines and S: before server
    // lines.
    EXPECT_EQ(Run({"empty", "-y", "-v", "--password-stdin", "-u", "ann", FakeAddress()}), 0);
    const std::string all = Console.Stdout() + Console.Stderr();
    EXPECT_EQ(all.find("Very-Secret-Word"), std::string::npos) << all;
    // The PASS line appears with the password masked, and the real password must appear in neither
    // stream.
    EXPECT_NE(Console.Stderr().find("C: PASS ****\n"), std::string::npos) << Console.Stderr();
    EXPECT_NE(Console.Stderr().find("C: USER ann\n"), std::string::npos);
    EXPECT_NE(Console.Stderr().find("S: +OK ready\n"), std::string::npos);
    EXPECT_NE(Console.Stderr().find("C: DELE 1\n"), std::string::npos);
    // Standard error is not a terminal here, so no carriage returns or escapes may appear.
    EXPECT_TRUE(Plain(all)) << "no terminal: no progress line";
}

TEST_F(CliProgramTest, OnATerminalTheProgressIsDrawnInPlaceAndCleared) {
    // Standard error is a terminal 60 columns wide, which turns the progress line on.
    Console.ErrorTerminal = true;
    Console.Columns = 60;
    Server.Script(
        LoggedInSteps("+OK 3 300", {TFakeStep::Reply("-ERR"), TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK"),
                                    TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK")}));
    Console.Input = {"secret"};
    EXPECT_EQ(Run({"empty", "-y", "--password-stdin", "-u", "ann", FakeAddress()}), 0);
    const std::string err = Console.Stderr();
    EXPECT_NE(err.find("\rConnecting to " + FakeAddress() + " ..."), std::string::npos) << err;
    // The first progress state shows 0 of 3 done, with no rate or time left known yet.
    EXPECT_NE(err.find("0/3  --/s  --:-- left"), std::string::npos) << err;
    // The last four characters are a carriage return and the erase-to-end-of-line escape, which
    // leave the terminal line blank.
    EXPECT_EQ(err.substr(err.size() - 4), "\r\x1b[K") << "the line is cleared at the end";
    // Progress is redrawn with carriage returns only, so standard error never receives a newline.
    EXPECT_EQ(err.find('\n'), std::string::npos);
    EXPECT_EQ(Console.Stdout(), "Removed 3 of 3 messages from ann at " + FakeAddress() + ".\n");

    // Quiet: no progress, and nothing on success.
    TFakeConsole quiet;
    quiet.ErrorTerminal = true;
    quiet.Input = {"secret"};
    Server.Script(LoggedInSteps("+OK 0 0", {TFakeStep::Reply("+OK")}));
    TCliProgram program(quiet);
    // -yq combines -y and -q. Quiet mode writes nothing at all on success.
    EXPECT_EQ(program.Run({"empty", "-yq", "--password-stdin", "-u", "ann", FakeAddress()}), 0);
    EXPECT_EQ(quiet.Stdout(), "");
    EXPECT_EQ(quiet.Stderr(), "");
}

// ---- against Dovecot ----

class CliDovecotTest : public CliProgramTest {
protected:
    // Queues the server's password for --password-stdin and logs in as its user. Extra arguments
    // are placed after the address.
    int RunAgainst(const TDovecotServer& server, const std::string& address, TArgs more = {}) {
        Console.Input = {server.Password()};
        TArgs args = {Command, "-y", "--password-stdin", "-u", server.User(), address};
        args.insert(args.end(), more.begin(), more.end());
        return Run(args);
    }

    // Tests switch this between "count" and "empty" before each call.
    std::string Command = "empty";
};

TEST_F(CliDovecotTest, PlainCountThenEmpty) {
    // The shared server is reused across tests, so its mailbox is refilled first.
    TDovecotServer& server = TDovecotServer::Shared();
    server.FillMailbox(7);
    const std::string address = "127.0.0.1:" + std::to_string(server.Port());
    Command = "count";
    EXPECT_EQ(RunAgainst(server, address), 0) << Console.Stdout();
    // Only the first 12 characters are fixed; the size depends on the generated messages.
    EXPECT_EQ(LastLine(Console.Stdout()).substr(0, 12), "7 messages (");
    // Counting left all 7 messages in place.
    EXPECT_EQ(server.MessageCount(), 7u);

    Command = "empty";
    EXPECT_EQ(RunAgainst(server, address), 0) << Console.Stdout() << server.Log();
    // The summary repeats the address as it was given, without a scheme.
    EXPECT_EQ(LastLine(Console.Stdout()), "Removed 7 of 7 messages from purlox at " + address + ".");
    // The test waits for the server to report no messages rather than reading the count once.
    EXPECT_TRUE(server.WaitForMessageCount(0)) << server.Log();
}

TEST_F(CliDovecotTest, OverTlsFromTheFirstByteAndThroughStls) {
    // The test CA's file is set in SSL_CERT_FILE for the scope of the test, so the valid
    // certificate can be verified against it.
    TScopedEnv trustTheTestCa{"SSL_CERT_FILE", Certificates().CaFile()};
    const auto pair = Certificates().Valid();
    // Runs once with TLS from the first byte (the pop3s scheme) and once upgraded through STLS on
    // a bare host:port.
    for (const bool implicit : {true, false}) {
        SCOPED_TRACE(implicit ? "pop3s" : "STLS");
        TDovecotServer& server = TDovecotServer::Shared(0, {pair.CertFile, pair.KeyFile, implicit, !implicit});
        server.FillMailbox(4);
        // localhost is the name in both cases; only the implicit case gets the pop3s scheme.
        const std::string address = (implicit ? "pop3s://localhost:" : "localhost:") + std::to_string(server.Port());
        Command = "count";
        EXPECT_EQ(RunAgainst(server, address), 0) << Console.Stdout();
        EXPECT_EQ(LastLine(Console.Stdout()).substr(0, 12), "4 messages (");
        Command = "empty";
        // -v here also checks that the verbose transcript never prints the password.
        EXPECT_EQ(RunAgainst(server, address, {"-v"}), 0) << Console.Stdout() << server.Log();
        EXPECT_EQ(LastLine(Console.Stdout()), "Removed 4 of 4 messages from purlox at " + address + ".");
        EXPECT_TRUE(server.WaitForMessageCount(0)) << server.Log();
        EXPECT_EQ(Console.Stderr().find(server.Password()), std::string::npos);
    }
}

// Dovecot offers STLS; an attacker in between strips it. A server reached by name (not loopback) gets no password:
// a new one is refused for want of --allow-plaintext, one known for TLS or with a trusted certificate even with it.
TEST_F(CliDovecotTest, AnAttackerWhoStripsStlsGetsNoPassword) {
    TScopedEnv trustTheTestCa{"SSL_CERT_FILE", Certificates().CaFile()};
    const auto pair = Certificates().Valid();
    // This server offers STLS with a valid certificate.
    TDovecotServer& server = TDovecotServer::Shared(0, {pair.CertFile, pair.KeyFile});
    server.FillMailbox(2);
    // Every name resolves to loopback, so the name leads to the proxy.
    Resolver = [](const std::string&) { return TIdLookupResult{0, {127, 0, 0, 1}}; };
    struct TCase {
        const char* Name;
        TMeddlingProxy::TAttack Attack;
        const char* Known;  // "", "tls" or "fingerprint"
        TArgs More;
        // Text that the last standard error line must contain.
        std::string Words;
    };
    // Without a record, the missing consent is named. With a TLS record or a trusted fingerprint,
    // the run stops even with --allow-plaintext.
    const TCase cases[] = {
        {"new server, STLS stripped", TMeddlingProxy::TAttack::StripStls, "", {}, "--allow-plaintext"},
        {"new server, CAPA refused", TMeddlingProxy::TAttack::RefuseCapa, "", {}, "--allow-plaintext"},
        {"TLS recorded", TMeddlingProxy::TAttack::StripStls, "tls", {"--allow-plaintext"}, "offered encryption before"},
        {"certificate trusted",
         TMeddlingProxy::TAttack::RefuseCapa,
         "fingerprint",
         {"--allow-plaintext"},
         "offered encryption before"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The proxy forwards to the server and applies this case's tampering.
        TMeddlingProxy proxy(server.Port(), c.Attack);
        // The address names the proxy's port, so records and trust are filed under that key.
        const std::string address = "mail.example.com:" + std::to_string(proxy.Port());
        if (std::string(c.Known) == "tls") {
            RecordServerDoesTls(address);
        } else if (std::string(c.Known) == "fingerprint") {
            TrustCertificate(address, TTestCertificates::FingerprintOf(pair.CertFile));
        }
        // Every case must end with 69.
        EXPECT_EQ(RunAgainst(server, address, c.More), 69) << Console.Stderr();
        EXPECT_NE(LastLine(Console.Stderr()).find(c.Words), std::string::npos) << Console.Stderr();
        // The proxy saw only CAPA from the client: neither user id nor password went out.
        EXPECT_EQ(proxy.ClientLines(), TLines{"CAPA"}) << "no USER, no PASS";
        // Nothing was deleted through the proxy.
        EXPECT_EQ(server.MessageCount(), 2u);
    }
}

// purlox-cli records a server that set up TLS under the key every reader uses, an IPv6 address in brackets: the
// next run to the same [::1]:PORT that finds STLS missing from CAPA stops before the user id goes out, although a
// loopback address would otherwise get a plain-text login.
TEST_F(CliDovecotTest, AnIPv6ServerThatDidTlsIsRefusedWhenStlsIsStripped) {
    // The certificate is self-signed, so the first run needs --trust-fingerprint.
    const auto pair = Certificates().SelfSigned();
    // Keeps the port after the server is gone, so the stripped server can bind it.
    uint16_t port = 0;
    {
        TDovecotTls tls{pair.CertFile, pair.KeyFile};
        // Listens on ::1 rather than the default address.
        tls.Address = "::1";
        // A server of its own, not the shared one, destroyed at the end of the block so the port
        // is freed.
        TDovecotServer server(0, tls);
        port = server.Port();
        Command = "count";
        // Brackets around the IPv6 address keep it apart from the port.
        EXPECT_EQ(RunAgainst(server, "[::1]:" + std::to_string(port),
                             {"--trust-fingerprint", TTestCertificates::FingerprintOf(pair.CertFile)}),
                  0)
            << Console.Stderr() << server.Log();
    }
    const std::string address = "[::1]:" + std::to_string(port);
    // The successful TLS run left a record under the bracketed key.
    EXPECT_TRUE(ServerDoesTls(address));
    // The same address and port, with STLS taken out of CAPA as a man in the middle would.
    TFakePop3Server stripped("::1", port);
    // The CAPA answer lists USER and UIDL but no STLS.
    stripped.Script({TFakeStep::SendLine("+OK ready"), TFakeStep::Reply("+OK\r\nUSER\r\nUIDL\r\n.")});
    Console.Input = {"secret"};
    // No --allow-plaintext and a loopback address, yet the TLS record stops the run with 69.
    EXPECT_EQ(Run({"count", "--password-stdin", "-u", "purlox", address}), 69) << Console.Stderr();
    EXPECT_NE(LastLine(Console.Stderr()).find("offered encryption before"), std::string::npos) << Console.Stderr();
    // Waits for the client to close before reading what it sent.
    EXPECT_TRUE(stripped.WaitUntilClientClosed(0, 30s));
    EXPECT_EQ(stripped.ReceivedLines(), TLines{"CAPA"}) << "no USER, no PASS";
}

TEST_F(CliDovecotTest, ASelfSignedCertificateIsRefusedUntilItsFingerprintIsTrusted) {
    const auto pair = Certificates().SelfSigned();
    const std::string fingerprint = TTestCertificates::FingerprintOf(pair.CertFile);
    // Implicit TLS with a certificate that no trusted CA has signed.
    TDovecotServer& server = TDovecotServer::Shared(0, {pair.CertFile, pair.KeyFile, true});
    server.FillMailbox(2);
    const std::string address = "pop3s://localhost:" + std::to_string(server.Port());

    // The untrusted certificate gives 77 before login, and the mailbox keeps both messages.
    EXPECT_EQ(RunAgainst(server, address), 77);
    // find must return exactly the prefix's length, so the suggestion with the fingerprint follows
    // that opening phrase directly.
    EXPECT_EQ(LastLine(Console.Stderr()).find("run again with --trust-fingerprint " + fingerprint),
              std::string("purlox-cli: If this is your server's certificate, ").size())
        << Console.Stderr();
    EXPECT_EQ(server.MessageCount(), 2u);

    // Strips the colons and lower-cases the fingerprint. The option must accept this form as well
    // as the one printed.
    std::string plainHex;
    for (const char c : fingerprint) {
        if (c != ':') {
            plainHex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    Command = "count";
    EXPECT_EQ(RunAgainst(server, address, {"--trust-fingerprint", plainHex}), 0) << Console.Stdout();

    // The fingerprint the window stored for that server is trusted as well.
    TrustCertificate("localhost:" + std::to_string(server.Port()), fingerprint);
    Command = "empty";
    EXPECT_EQ(RunAgainst(server, address), 0) << Console.Stdout();
    EXPECT_TRUE(server.WaitForMessageCount(0)) << server.Log();

    // Another certificate than the trusted one is refused.
    EXPECT_EQ(RunAgainst(server, address, {"--trust-fingerprint", std::string(64, 'a')}), 77);
}

}  // namespace

namespace {

// The two ReadLine steps take the client's next commands and answer with raw text through Send.
// The later Reply delivers a message body shorter than the size listed.
TEST_F(CliProgramTest, AMessageShorterThanListedStaysOnTheServerAndTheRunAsksToBeTriedAgain) {
    // 20 of the 40 octets listed arrive; nothing is deleted.
    Server.Script(LoggedInSteps(
        "+OK 1 40", {TFakeStep::Reply("-ERR no CAPA"), TFakeStep::ReadLine(), TFakeStep::Send("+OK\r\n1 a\r\n.\r\n"),
                     TFakeStep::ReadLine(), TFakeStep::Send("+OK\r\n1 40\r\n.\r\n"),
                     TFakeStep::Reply("+OK\r\nSubject: y\r\n\r\nhalf\r\n."), TFakeStep::Reply("+OK bye"),
                     TFakeStep::Close()}));
    // A temporary directory serves as the archive target.
    TTempDir dir("purlox-cli-short");
    Console.Input = {"secret"};
    // --archive names a folder under the temporary directory. Status 75 asks for another run.
    EXPECT_EQ(Run({"empty", "-y", "--password-stdin", "-u", "ann", "--archive", dir.File("Mail"), FakeAddress()}), 75)
        << Console.Stdout() << Console.Stderr();
    EXPECT_NE(Console.Stdout().find("1 message was shorter than the server announced and stays on the server."),
              std::string::npos)
        << Console.Stdout();
    // The short message was not archived: the folder's new subfolder is empty.
    EXPECT_TRUE(std::filesystem::is_empty(dir.File("Mail/new")));
}

}  // namespace
