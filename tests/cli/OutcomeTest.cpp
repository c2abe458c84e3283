// What a finished session means: the exit status for every failure kind and
// ending, and the lines that report it.

#include "cli/Outcome.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/IdException.h"

namespace {

using TLines = std::vector<std::string>;

// The fingerprint and validity dates are what make a TLS failure count as a certificate problem,
// and they fill the trust hint in the report.
TSessionError CertificateError() {
    TSessionError error;
    error.Raised = true;
    error.Words = "The certificate of h cannot be verified: self-signed.";
    error.Certificate = TIdCertificateFacts{"AB:CD:EF", "2026-01-01 00:00:00 UTC", "2027-01-01 00:00:00 UTC"};
    return error;
}

TEST(Outcome, EachFailureKindHasItsStatus) {
    TSessionError handshake;
    handshake.Raised = true;
    handshake.Words = "The secure connection to h failed: the handshake failed.";
    // Tls appears twice: the same failure kind gives NoPerm with certificate facts and Unavailable
    // for a handshake failure, so ExitCodeFor looks at the error as well as the kind.
    const struct {
        TSessionFailure Failure;
        TSessionError Error;
        TExitCode Expected;
    } cases[] = {
        {TSessionFailure::None, {}, TExitCode::Ok},
        {TSessionFailure::HostNotFound, {}, TExitCode::NoHost},
        {TSessionFailure::CannotConnect, {}, TExitCode::Unavailable},
        {TSessionFailure::TimedOut, {}, TExitCode::TempFail},
        {TSessionFailure::ConnectionLost, {}, TExitCode::TempFail},
        {TSessionFailure::NotConfirmed, {}, TExitCode::TempFail},
        {TSessionFailure::LoginRefused, {}, TExitCode::NoPerm},
        {TSessionFailure::ProtocolError, {}, TExitCode::Protocol},
        {TSessionFailure::Tls, CertificateError(), TExitCode::NoPerm},
        {TSessionFailure::Tls, handshake, TExitCode::Unavailable},
        {TSessionFailure::TryLater, {}, TExitCode::TempFail},
        {TSessionFailure::ServerFailure, {}, TExitCode::Unavailable},
        {TSessionFailure::EncryptionMissing, {}, TExitCode::Unavailable},
        {TSessionFailure::PlaintextRefused, {}, TExitCode::Unavailable},
        {TSessionFailure::Other, {}, TExitCode::Unavailable},
    };
    for (const auto& c : cases) {
        // The cast puts the failure kind's number into the failure message, since the enum has no
        // printer.
        EXPECT_EQ(ExitCodeFor(c.Failure, c.Error), c.Expected) << static_cast<int>(c.Failure);
    }
    // These are the same numbers as sysexits.h: EX_USAGE, EX_NOHOST, EX_UNAVAILABLE, EX_TEMPFAIL,
    // EX_PROTOCOL and EX_NOPERM.
    EXPECT_EQ(ToInt(TExitCode::Usage), 64);
    EXPECT_EQ(ToInt(TExitCode::NoHost), 68);
    EXPECT_EQ(ToInt(TExitCode::Unavailable), 69);
    EXPECT_EQ(ToInt(TExitCode::TempFail), 75);
    EXPECT_EQ(ToInt(TExitCode::Protocol), 76);
    EXPECT_EQ(ToInt(TExitCode::NoPerm), 77);
}

// A session that logged in, read the count and sent Quit: the base for a report that begins with
// "Removed accepted of count".
TEmptyResult Emptied(int32_t count, int64_t accepted, int64_t refused, bool confirmed) {
    TEmptyResult r;
    r.LoggedIn = true;
    r.Counted = true;
    r.Count = count;
    r.Accepted = accepted;
    r.Refused = refused;
    r.QuitConfirmed = confirmed;
    return r;
}

// Name becomes the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct TEmptyCase {
    const char* Name;
    TEmptyResult Result;
    TExitCode Expected;
    TLines Lines;
};

// r is taken by value, so each case changes its own copy of the base result inline.
TEmptyResult With(TEmptyResult r, std::function<void(TEmptyResult&)> change) {
    change(r);
    return r;
}

class OutcomeOfEmpty : public ::testing::TestWithParam<TEmptyCase> {};

TEST_P(OutcomeOfEmpty, ReportsWhatTheServerReallyRemoved) {
    const TEmptyCase& c = GetParam();
    // The exit status and the report lines are checked from one result, so the two cannot
    // disagree.
    EXPECT_EQ(ExitCodeOf(c.Result), c.Expected);
    EXPECT_EQ(ReportOf(c.Result, "ann", "pop.example.com"), c.Lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutcomeOfEmpty,
    ::testing::Values(
        TEmptyCase{"AllRemoved",
                   Emptied(3, 3, 0, true),
                   TExitCode::Ok,
                   {"Removed 3 of 3 messages from ann at pop.example.com."}},
        TEmptyCase{"OneMessage",
                   Emptied(1, 1, 0, true),
                   TExitCode::Ok,
                   {"Removed 1 of 1 message from ann at pop.example.com."}},
        TEmptyCase{"EmptyMailbox",
                   Emptied(0, 0, 0, true),
                   TExitCode::Ok,
                   {"Removed 0 of 0 messages from ann at pop.example.com."}},
        TEmptyCase{"SomeRefused",
                   Emptied(3, 2, 1, true),
                   TExitCode::TempFail,
                   {"Removed 2 of 3 messages from ann at pop.example.com.", "The server refused 1 deletion."}},
        TEmptyCase{"Interrupted",
                   With(Emptied(5, 2, 0, true), [](TEmptyResult& r) { r.Cancelled = true; }),
                   TExitCode::TempFail,
                   {"Removed 2 of 5 messages from ann at pop.example.com.",
                    "Interrupted: the other messages are still on the server."}},
        TEmptyCase{"InterruptedBeforeTheLogin",
                   With(TEmptyResult{}, [](TEmptyResult& r) { r.Cancelled = true; }),
                   TExitCode::TempFail,
                   {"Interrupted before the login: nothing was removed."}},
        // A -ERR to "Quit": the deletions the server accepted are not done.
        TEmptyCase{"QuitRefused",
                   With(Emptied(3, 3, 0, false),
                        [](TEmptyResult& r) {
                            // The server accepted all 3 deletions, but because the Quit reply came
                            // and was -ERR (not lost), the report counts 0 as removed, and the
                            // exit is TempFail.
                            r.Failure = TSessionFailure::NotConfirmed;
                            r.Cause = "-ERR cannot update the mailbox";
                        }),
                   TExitCode::TempFail,
                   {"Removed 0 of 3 messages from ann at pop.example.com.", "-ERR cannot update the mailbox",
                    "The server did not confirm the end of the session, so it removed nothing."}},
        TEmptyCase{"LoginRefused",
                   With(TEmptyResult{},
                        [](TEmptyResult& r) {
                            // The code in brackets is named in parentheses, the reason after it is
                            // quoted without "-ERR [AUTH]", and the raw line follows unchanged
                            // apart from escaping.
                            r.Failure = TSessionFailure::LoginRefused;
                            r.Cause = "-ERR [AUTH] Authentication failed.";
                        }),
                   TExitCode::NoPerm,
                   {"The server refused the user id or the password (AUTH): \"Authentication failed.\".",
                    "-ERR [AUTH] Authentication failed."}},
        // The connection layer's texts hold CR LF; a server's line may hold anything.
        TEmptyCase{"TextMadePrintable",
                   With(TEmptyResult{},
                        [](TEmptyResult& r) {
                            // The CR LF becomes one space and ESC is written as \x1B; with no port
                            // in the server, port 110 is named.
                            r.Failure = TSessionFailure::CannotConnect;
                            r.Cause = "Socket Error # 10061\r\nConnection refused.\x1b[2J";
                            // SocketCode 10061 picks the words "the connection was refused"; with
                            // no dial record, no addresses are listed.
                            r.Error.SocketCode = 10061;
                        }),
                   TExitCode::Unavailable,
                   {"could not connect to pop.example.com (port 110): the connection was refused",
                    "Socket Error # 10061 Connection refused.\\x1B[2J"}},
        // A C1 control (the terminal's CSI, U+009B) and bytes that are not UTF-8 are written out too.
        TEmptyCase{"C1ControlsAndInvalidUtf8MadeVisible",
                   With(TEmptyResult{},
                        [](TEmptyResult& r) {
                            // The C1 control shows as its code point, \x9B, not as its two bytes;
                            // the lone \xc2 and \xff show byte by byte, while valid UTF-8 (ü)
                            // passes unchanged; a protocol error has no lead line.
                            r.Failure = TSessionFailure::ProtocolError;
                            r.Cause =
                                "-ERR \xc2\x9b"
                                "2J \xc2 \xff M\xc3\xbcller";
                        }),
                   TExitCode::Protocol,
                   {"-ERR \\x9B2J \\xC2 \\xFF M\xc3\xbcller"}},
        // The answer to "Quit" lost: a second session counted what was left.
        TEmptyCase{"QuitLostAndTheSecondCountShowsAllRemoved",
                   With(Emptied(400, 400, 0, false),
                        [](TEmptyResult& r) {
                            // Recheck Done with 0 left: 400 − 0 = 400 removed, all that were
                            // accepted, so the exit is Ok despite NotConfirmed.
                            r.Failure = TSessionFailure::NotConfirmed;
                            r.Cause = "Read timed out.";
                            r.QuitReplyLost = true;
                            r.Recheck = TRecheck::Done;
                            r.RecheckedCount = 0;
                        }),
                   TExitCode::Ok,
                   {"Removed 400 of 400 messages from ann at pop.example.com.",
                    "The server did not confirm the end of the session. Checked again: 0 messages remain on the "
                    "server, so all 400 were removed."}},
        TEmptyCase{"QuitLostAndTheSecondCountFails",
                   With(Emptied(400, 400, 0, false),
                        [](TEmptyResult& r) {
                            // With the recheck failed, the number removed is unknown, its cause is
                            // quoted in parentheses, and the exit is TempFail.
                            r.Failure = TSessionFailure::NotConfirmed;
                            r.Cause = "Read timed out.";
                            r.QuitReplyLost = true;
                            r.Recheck = TRecheck::Failed;
                            r.RecheckCause = "Connection Closed Gracefully.";
                        }),
                   TExitCode::TempFail,
                   {"Removed an unknown number of 400 messages from ann at pop.example.com.",
                    "The server did not confirm the end of the session. Checking again failed too (Connection Closed "
                    "Gracefully.), so the messages may or may not have been removed."}},
        // Replies that did not match the commands: a broken protocol, whatever the second count shows.
        TEmptyCase{"UnaskedLineBeforeQuit",
                   With(Emptied(3, 3, 0, false),
                        [](TEmptyResult& r) {
                            // The recheck counts 3 of 3 still there, so 3 − 3 = 0 removed; unlike
                            // a lost reply, a protocol error keeps its own exit status whatever
                            // the recheck shows.
                            r.Failure = TSessionFailure::ProtocolError;
                            r.Cause = "The server sent a line that was not asked for, before Quit: +OK";
                            r.Recheck = TRecheck::Done;
                            r.RecheckedCount = 3;
                        }),
                   TExitCode::Protocol,
                   {"Removed 0 of 3 messages from ann at pop.example.com.",
                    "The server sent a line that was not asked for, before Quit: +OK",
                    "The server's replies did not match the commands, so they do not tell what was removed. Checked "
                    "again: 3 messages remain on the server, so none were removed."}},
        // Each response code has its own explanation, the server's reason quoted apart, its line below.
        TEmptyCase{"InUse",
                   With(TEmptyResult{},
                        [](TEmptyResult& r) {
                            // Each TryLater code gives its own sentence but the same exit status,
                            // TempFail.
                            r.Failure = TSessionFailure::TryLater;
                            r.Cause = "-ERR [IN-USE] locked";
                        }),
                   TExitCode::TempFail,
                   {"The mailbox is in use by another session; try again once that has ended (IN-USE): \"locked\".",
                    "-ERR [IN-USE] locked"}},
        TEmptyCase{"LoginDelay",
                   With(TEmptyResult{},
                        [](TEmptyResult& r) {
                            r.Failure = TSessionFailure::TryLater;
                            r.Cause = "-ERR [LOGIN-DELAY] try later";
                        }),
                   TExitCode::TempFail,
                   {"The server asks to try again later (LOGIN-DELAY): \"try later\".",
                    "-ERR [LOGIN-DELAY] try later"}},
        TEmptyCase{"SystemTemporary",
                   With(TEmptyResult{},
                        [](TEmptyResult& r) {
                            // The lowercase code is named uppercased in the explanation, while the
                            // raw line keeps its case; ESC is escaped in both the quote and the
                            // line.
                            r.Failure = TSessionFailure::TryLater;
                            r.Cause = "-ERR [sys/temp] disk \x1b[2J busy";
                        }),
                   TExitCode::TempFail,
                   {"The server has a passing problem of its own; try again later (SYS/TEMP): \"disk \\x1B[2J "
                    "busy\".",
                    "-ERR [sys/temp] disk \\x1B[2J busy"}},
        TEmptyCase{"SystemPermanentWithoutReason",
                   With(TEmptyResult{},
                        [](TEmptyResult& r) {
                            // With nothing after the code, the quoted reason is left out and the
                            // sentence ends at the code.
                            r.Failure = TSessionFailure::ServerFailure;
                            r.Cause = "-ERR [SYS/PERM]";
                        }),
                   TExitCode::Unavailable,
                   {"The server reports a lasting problem of its own, not one of your login (SYS/PERM).",
                    "-ERR [SYS/PERM]"}},
        // STAT answered with no usable count: no "Removed 0 of 0" beside the error.
        TEmptyCase{"CountNeverRead",
                   With(TEmptyResult{},
                        [](TEmptyResult& r) {
                            // LoggedIn but not Counted: no count was read, so there is no
                            // "Removed" line, only the cause.
                            r.LoggedIn = true;
                            r.Failure = TSessionFailure::ProtocolError;
                            r.Cause = "The server's reply to STAT is not \"+OK count size\": +OK 3";
                        }),
                   TExitCode::Protocol,
                   {"The server's reply to STAT is not \"+OK count size\": +OK 3"}},
        TEmptyCase{"PlaintextNotAllowedSaysHowToAllowIt",
                   With(TEmptyResult{},
                        [](TEmptyResult& r) {
                            r.Failure = TSessionFailure::PlaintextRefused;
                            r.Cause = "pop.example.com offers no encryption.";
                        }),
                   TExitCode::Unavailable,
                   {"pop.example.com offers no encryption. To send it anyway, give --allow-plaintext or write the "
                    "server as pop3://pop.example.com."}},
        TEmptyCase{"NoGreetingSuggestsTlsFromTheFirstByte",
                   With(TEmptyResult{},
                        [](TEmptyResult& r) {
                            // The hint becomes its own line after the cause; with no dial record,
                            // a timeout gets no lead line about connecting.
                            r.Failure = TSessionFailure::TimedOut;
                            r.Cause = "Read timed out.";
                            r.Hint = "This port may expect TLS from the first byte: try pop3s://h:21995.";
                        }),
                   TExitCode::TempFail,
                   {"Read timed out.", "This port may expect TLS from the first byte: try pop3s://h:21995."}},
        TEmptyCase{"HostNotFoundNamesTheServer",
                   With(TEmptyResult{},
                        [](TEmptyResult& r) {
                            // The cause holds only a code and a line end; the report drops the
                            // line end and adds "Host not found:" with the server, after a plain
                            // lead line.
                            r.Failure = TSessionFailure::HostNotFound;
                            r.Cause = "Socket Error # 11001\r\n";
                        }),
                   TExitCode::NoHost,
                   {"could not find the server pop.example.com: no such name is known (check its spelling)",
                    "Socket Error # 11001 Host not found: pop.example.com."}},
        TEmptyCase{"UntrustedCertificateTellsHowToTrustIt",
                   With(TEmptyResult{},
                        [](TEmptyResult& r) {
                            // The report's first line is Cause, not Error.Words; the error
                            // supplies the fingerprint and dates for the hint.
                            r.Failure = TSessionFailure::Tls;
                            r.Cause = "The certificate cannot be verified.";
                            r.Error = CertificateError();
                        }),
                   TExitCode::NoPerm,
                   {"The certificate cannot be verified.",
                    "If this is your server's certificate, run again with --trust-fingerprint AB:CD:EF (valid from "
                    "2026-01-01 00:00:00 UTC until 2027-01-01 00:00:00 UTC)."}}),
    [](const ::testing::TestParamInfo<TEmptyCase>& info) { return std::string(info.param.Name); });

// Accepted, Chosen and Targets all start at targets, so a change can lower one (Chosen, Gone)
// while the others stay put.
TEmptyResult ChosenRun(int32_t count, int64_t targets, int64_t octets, std::function<void(TEmptyResult&)> change) {
    TEmptyResult r = Emptied(count, targets, 0, true);
    r.ByChoice = true;
    r.Chosen = r.Targets = targets;
    r.TargetOctets = octets;
    change(r);
    return r;
}

class OutcomeOfChoice : public ::testing::TestWithParam<TEmptyCase> {};

// The criterion text goes after the size, or after "messages" when no size is given.
TEST_P(OutcomeOfChoice, SaysWhatWasChosenAndWhatHappened) {
    const TEmptyCase& c = GetParam();
    EXPECT_EQ(ExitCodeOf(c.Result), c.Expected);
    EXPECT_EQ(ReportOfChoice(c.Result, "older than 30 days", "ann", "pop.example.com"), c.Lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutcomeOfChoice,
    ::testing::Values(
        TEmptyCase{"Removed",
                   ChosenRun(10000, 1234, 2254857830, [](TEmptyResult&) {}),
                   TExitCode::Ok,
                   {"Removed 1,234 of 10,000 messages (2.1 GB) older than 30 days from ann at pop.example.com; "
                    "8,766 kept."}},
        TEmptyCase{"GoneAndAmbiguousAreSaid",
                   ChosenRun(5, 1, 300,
                             [](TEmptyResult& r) {
                                 // Kept is count − removed: 5 − 1 = 4, which holds the one gone
                                 // and the two ambiguous as well; "was" is singular for 1.
                                 r.Chosen = 4;
                                 r.Gone = 1;
                                 r.KeptAmbiguous = 2;
                                 r.KeptReason = "the server gives no unique ids";
                             }),
                   TExitCode::Ok,
                   {"Removed 1 of 5 messages (300 bytes) older than 30 days from ann at pop.example.com; 4 kept.",
                    "1 of the chosen messages was no longer on the server.",
                    "Kept 2 chosen messages that could not be told for sure to be the ones previewed: the server "
                    "gives no unique ids."}},
        // Whether the chosen ones went is told by a second count; the size is claimed only when it shows them all gone.
        TEmptyCase{"LostQuitCheckedAgain",
                   ChosenRun(10, 4, 4096,
                             [](TEmptyResult& r) {
                                 // 10 − 6 = 4 gone, equal to the 4 targeted, so all count as
                                 // removed: the size is given (4096 bytes as 4.0 KB) and the exit
                                 // is Ok.
                                 r.QuitConfirmed = false;
                                 r.QuitReplyLost = true;
                                 r.Failure = TSessionFailure::NotConfirmed;
                                 r.Recheck = TRecheck::Done;
                                 r.RecheckedCount = 6;
                             }),
                   TExitCode::Ok,
                   {"Removed 4 of 10 messages (4.0 KB) older than 30 days from ann at pop.example.com; 6 kept.",
                    "The server did not confirm the end of the session. Checked again: 6 messages remain on the "
                    "server, so all 4 were removed."}},
        TEmptyCase{"NotAllRemovedIsNoSuccess",
                   ChosenRun(10, 4, 4096,
                             [](TEmptyResult& r) {
                                 // 10 − 8 = 2 of 4 removed: the size is left out, 8 are kept and
                                 // the exit is TempFail.
                                 r.QuitConfirmed = false;
                                 r.QuitReplyLost = true;
                                 r.Failure = TSessionFailure::NotConfirmed;
                                 r.Recheck = TRecheck::Done;
                                 r.RecheckedCount = 8;
                             }),
                   TExitCode::TempFail,
                   {"Removed 2 of 10 messages older than 30 days from ann at pop.example.com; 8 kept.",
                    "The server did not confirm the end of the session. Checked again: 8 messages remain on the "
                    "server, so 2 of the 4 were removed."}}),
    [](const ::testing::TestParamInfo<TEmptyCase>& info) { return std::string(info.param.Name); });

// A connect that failed (or a connection lost) is said first in plain words, naming the server as typed, the
// addresses tried and what became of them; the connection layer's text follows. A wait for a reply that ran out
// tried no connect.
TEST(Outcome, AFailedConnectNamesTheServerAndTheAddressesTried) {
    using TAttempts = std::vector<TIdDialFailure::TAttempt>;
    const struct {
        const char* Name;
        TSessionFailure Failure;
        std::string Server;
        bool DialFailed;
        TAttempts Tried;
        // The lead is what the report puts before the connection layer's text.
        std::string Lead;  // empty: none
    } cases[] = {
        {"refused", TSessionFailure::CannotConnect, "mail.example.com", true, {{"192.0.2.7", 10061}},
         "could not connect to mail.example.com (192.0.2.7, port 110): the connection was refused"},
        {"no answer from any address", TSessionFailure::TimedOut, "pop3s://mail.example.com", true,
         {{"192.0.2.1", 10060}, {"2001:db8::1", 10060}},
         "could not connect to mail.example.com (192.0.2.1, 2001:db8::1, port 995): no answer came in time"},
        {"outcomes differ", TSessionFailure::CannotConnect, "mail.example.com:1110", true,
         {{"192.0.2.1", 10060}, {"2001:db8::1", 10061}},
         "could not connect to mail.example.com (192.0.2.1, 2001:db8::1, port 1110): none of its addresses took the "
         "connection"},
        {"an address typed is not named twice", TSessionFailure::CannotConnect, "[2001:db8::1]:995", true,
         {{"2001:db8::1", 10065}},
         "could not connect to 2001:db8::1 (port 995): the network or the host cannot be reached from here"},
        {"lookup without answer", TSessionFailure::TimedOut, "mail.example.com", true, {},
         "could not find the server mail.example.com: the name lookup gave no answer in time"},
        {"reply without answer", TSessionFailure::TimedOut, "mail.example.com", false, {}, ""},
        {"connection lost", TSessionFailure::ConnectionLost, "pop3://mail.example.com", false, {},
         "the connection to mail.example.com was lost"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TCountResult result;
        result.Failure = c.Failure;
        result.Cause = "the connection layer's text";
        result.Error.Raised = true;
        // DialFailed tells whether the connect itself failed; with it false, a timeout was a wait
        // for a reply and gets no lead.
        result.Error.Dial = TIdDialFailure{c.DialFailed, c.Tried};
        // The connection layer's text is always the last line; a lead, if any, goes before it.
        TLines expected{"the connection layer's text"};
        if (!c.Lead.empty()) {
            expected.insert(expected.begin(), c.Lead);
        }
        EXPECT_EQ(ReportOf(result, "ann", c.Server), expected);
    }
}

TEST(Outcome, CountReportsNumberAndSizeOrWhatWentWrong) {
    TCountResult counted;
    counted.Count = 12;
    counted.Size = 34567;
    EXPECT_EQ(ExitCodeOf(counted), TExitCode::Ok);
    // Unlike the choice report, the count report gives the raw byte total, with no unit or
    // separators.
    EXPECT_EQ(ReportOf(counted, "ann", "h"), TLines{"12 messages (34567 bytes) for ann at h."});

    TCountResult cancelled;
    cancelled.Cancelled = true;
    EXPECT_EQ(ExitCodeOf(cancelled), TExitCode::TempFail);
    EXPECT_EQ(ReportOf(cancelled, "ann", "h"), TLines{"Interrupted before the count was read."});

    TCountResult refused;
    refused.Failure = TSessionFailure::ProtocolError;
    refused.Cause = "-ERR mailbox busy";
    EXPECT_EQ(ExitCodeOf(refused), TExitCode::Protocol);
    // A protocol failure gives the server's line alone, with no lead.
    EXPECT_EQ(ReportOf(refused, "ann", "h"), TLines{"-ERR mailbox busy"});
}

}  // namespace
