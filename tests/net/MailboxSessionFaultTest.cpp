// The emptying session against hostile and broken servers, one table: each fault ends the run with a clear error
// within its bound, in a few MB of memory, claiming as removed only what a +OK to "Quit" (that can only belong to
// "Quit") or a second count shows. Nothing here depends on the machine's speed: a run either waits for a short bound
// it is given, or is given bounds of a minute and must end long before them.

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/MailboxSession.h"
#include "report/RecheckReport.h"
#include "tests/fixtures/FakePop3Server.h"
#include "tests/fixtures/ResidentPeak.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The bound of a row that is meant to run into it.
constexpr int ReadBound = 1000;
// The bounds of a row that must end without waiting: far beyond any run.
constexpr int LongBound = 60000;
// Every run ends well within this, however busy the machine: a run that waits for LongBound does not.
constexpr double RunLimit = 30.0;

// The greeting, then USER and PASS answered +OK, then `more`.
std::vector<TFakeStep> LoggedIn(std::vector<TFakeStep> more) {
    // Each Reply step answers one command. The first two answer USER and PASS, so `more` starts at
    // the first command after the login.
    return JoinSteps({TFakeStep::SendLine("+OK ready"), TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK logged in")},
                     more);
}

// Logged in, STAT answered with `stat`, CAPA read and answered with an empty list (no pipelining), then `more`.
std::vector<TFakeStep> Counted(const std::string& stat, std::vector<TFakeStep> more) {
    // CAPA is answered with an empty list, so the session does not pipeline, and each DELE waits
    // for its own reply in rows built on this.
    return LoggedIn(JoinSteps({TFakeStep::Reply(stat), TFakeStep::ReadLine(), TFakeStep::Send("+OK\r\n.\r\n")}, more));
}

// About 100 GB: far more than any run can take within its bound.
constexpr size_t Endless = 4'000'000'000;

// The second session that finds out what a run removed: logged in, STAT answered with `stat`, "Quit" answered.
std::vector<TFakeStep> Recheck(const std::string& stat) {
    // This is a new connection, so it starts with its own greeting. The script answers four
    // commands (USER, PASS, STAT and Quit) and then closes.
    return {TFakeStep::SendLine("+OK ready"), TFakeStep::Reply("+OK"),     TFakeStep::Reply("+OK logged in"),
            TFakeStep::Reply(stat),           TFakeStep::Reply("+OK bye"), TFakeStep::Close()};
}

// The greeting and USER answered, PASS answered with `reply`.
std::vector<TFakeStep> PassAnswered(const std::string& reply) {
    // The last Reply answers the Quit that the session sends after the refused PASS, as the
    // loginThenQuit rows expect.
    return {TFakeStep::SendLine("+OK ready"), TFakeStep::Reply("+OK"), TFakeStep::Reply(reply),
            TFakeStep::Reply("+OK bye")};
}

// The bytes come from i * 37 + 11 for i from 0 to 255. Since 37 is odd, the 256 results are 256
// different byte values. Without line ends, CR and LF are left out, so a reader waiting for a line
// end never finds one. Three NUL bytes close the block either way.
std::string Garbage(bool withLineEnds) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) {
        const char c = static_cast<char>(i * 37 + 11);
        if (!withLineEnds && (c == '\n' || c == '\r')) {
            continue;
        }
        bytes += c;
    }
    bytes += std::string(3, '\0');
    return bytes;
}

// One row of the table. Members from Sent onward may be left out of a row's braces; they then take
// their defaults, or stay empty where no default is given.
struct TFault {
    const char* Name;
    std::vector<TFakeStep> Script;
    TSessionFailure Failure;
    // The exact cause; empty: any text (a reset reads as a reset or as a close, depending on timing).
    std::string Cause;
    // True: the run is meant to end at its bound (ReadBound); false: it must end without waiting for one.
    bool WaitsForBound;
    // What the client sent, in order; empty: not checked.
    std::vector<std::string> Sent;
    // Upper bound on result.Accepted, the deletions the server answered with +OK.
    int64_t MaxAccepted = 0;
    // The run reads at least this many MB of server lines (a long reply must really go through the client).
    int64_t MinReadMb = 0;
    // The TLS mode of the run. In ExplicitIfOffered rows, CAPA is the first command, before any
    // login.
    TIdTlsMode TlsMode = TIdTlsMode::None;
    // The count the session must report from STAT; if left out, it is not checked.
    std::optional<int32_t> Count = std::nullopt;
    // The script of a second connection (the session checking what was removed); empty: none.
    std::vector<TFakeStep> Second = {};
    // The outcome of the second count. It is None where no recheck happens.
    TRecheck Rechecked = TRecheck::None;
    // Exactly what Removed() must return. It is 0 in every row where nothing is proven gone.
    int64_t Removed = 0;
    // Words the report about the second count must hold; empty: not checked.
    std::string Words = "";
    // The run suggests TLS from the first byte.
    bool SuggestsTls = false;
};

// Each row gets its own fake server and session. The same checks run on every row, and a check is
// skipped where its column is empty or left at its default.
TEST(MailboxSessionFaultTest, EveryFaultEndsClearlyWithinItsBoundAndNothingIsClaimedRemoved) {
    // Named values for the WaitsForBound column, so that a row reads as timedOut or atOnce rather
    // than true or false.
    const bool timedOut = true;
    const bool atOnce = false;
    // What the client sends, in order, up to the step where a row ends. Rows compare the whole
    // list.
    const std::vector<std::string> login{"USER alice", "PASS s3cret"};
    const std::vector<std::string> loginThenQuit{"USER alice", "PASS s3cret", "Quit"};
    const std::vector<std::string> toStat{"USER alice", "PASS s3cret", "STAT"};
    const std::vector<std::string> toCapa{"USER alice", "PASS s3cret", "STAT", "CAPA"};
    // Ten lines of 16 bytes plus "+OK" and the final dot come to 168 bytes. Sent 8 bytes every 100
    // ms, that is 21 pieces spread over about two seconds, past the 1 s bound.
    const std::string tenCapabilities = [] {
        std::string s = "+OK\r\n";
        for (int k = 0; k < 10; ++k) {
            s += "X-CAPABILITY-" + std::to_string(k) + "\r\n";
        }
        return s + ".\r\n";
    }();
    const std::string greetingLine = "+OK-and more of the greeting, line after line\r\n";
    // The greeting line is 47 bytes, and 16 MiB is 16777216 bytes. 16777216 / 47 gives 356962
    // lines, which come 2 bytes short. Adding 1 gives 356963 lines, or 16777261 bytes, just over
    // 16 MiB.
    const size_t sixteenMb = (size_t{16} << 20) / greetingLine.size() + 1;

    // Rows are positional, in TFault's member order. In "huge count, reset after three deletions",
    // STAT reports INT32_MAX and three DELEs get +OK. The fourth DELE is read before the reset, so
    // Sent lists DELE 1 to DELE 4 while Accepted stays at 3 or less and nothing counts as removed.
    // In the trickled greeting, 11 bytes at 150 ms each take about 1.5 s, past the 1 s bound,
    // though no single gap reaches it.
    const TFault faults[] = {
        // Silence and trickles: each piece well within the bound, the whole beyond it.
        {"no greeting",
         {TFakeStep::Silence(5s)},
         TSessionFailure::TimedOut,
         "Read timed out.",
         timedOut,
         {},
         0,
         0,
         TIdTlsMode::None,
         std::nullopt,
         {},
         TRecheck::None,
         0,
         "",
         true},
        {"greeting trickled a byte at a time",
         {TFakeStep::SendInPieces("+OK ready\r\n", 1, 150ms)},
         TSessionFailure::TimedOut,
         "Read timed out.",
         timedOut,
         {},
         0,
         0,
         TIdTlsMode::None,
         std::nullopt,
         {},
         TRecheck::None,
         0,
         "",
         true},
        {"CAPA list trickled",
         LoggedIn({TFakeStep::Reply("+OK 3 300"), TFakeStep::ReadLine(),
                   TFakeStep::SendInPieces(tenCapabilities, 8, 100ms)}),
         TSessionFailure::TimedOut, "Read timed out.", timedOut, toCapa},
        {"CAPA list before STLS trickled",
         {TFakeStep::SendLine("+OK ready"), TFakeStep::ReadLine(), TFakeStep::SendInPieces(tenCapabilities, 8, 100ms)},
         TSessionFailure::TimedOut,
         "Read timed out.",
         timedOut,
         {"CAPA"},
         0,
         0,
         TIdTlsMode::ExplicitIfOffered},

        // A TLS record where the greeting belongs: the port expects TLS from the first byte.
        {"TLS alert instead of the greeting",
         {TFakeStep::Send(std::string("\x15\x03\x03\x00\x02\x02\x28", 7)), TFakeStep::Close()},
         TSessionFailure::ConnectionLost,
         "Connection Closed Gracefully.",
         atOnce,
         {},
         0,
         0,
         TIdTlsMode::None,
         std::nullopt,
         {},
         TRecheck::None,
         0,
         "",
         true},

        // Long replies: read to their end, or up to the bound, in flat memory.
        {"16 MB multi-line greeting, then the close",
         {TFakeStep::SendRepeated(greetingLine, sixteenMb), TFakeStep::Close()},
         TSessionFailure::ConnectionLost,
         "Connection Closed Gracefully.",
         atOnce,
         {},
         0,
         16},
        {"endless multi-line greeting",
         {TFakeStep::SendRepeated(greetingLine, Endless)},
         TSessionFailure::TimedOut,
         "Read timed out.",
         timedOut,
         {},
         0,
         0,
         TIdTlsMode::None,
         std::nullopt,
         {},
         TRecheck::None,
         0,
         "",
         true},
        {"endless lines after the STAT reply",
         LoggedIn({TFakeStep::ReadLine(), TFakeStep::SendRepeated("+OK 1 100 and more\r\n", Endless)}),
         TSessionFailure::ProtocolError,
         "The server sent a line that was not asked for, before CAPA: +OK 1 100 and more",
         timedOut,
         {"USER alice", "PASS s3cret", "STAT", "Quit"}},
        {"endless CAPA list",
         LoggedIn({TFakeStep::Reply("+OK 3 300"), TFakeStep::ReadLine(), TFakeStep::Send("+OK\r\n"),
                   TFakeStep::SendRepeated("X-ENDLESS-CAPABILITY\r\n", Endless)}),
         TSessionFailure::TimedOut,
         "Read timed out.",
         timedOut,
         {}},
        {"endless CAPA list before STLS",
         {TFakeStep::SendLine("+OK ready"), TFakeStep::ReadLine(), TFakeStep::Send("+OK\r\n"),
          TFakeStep::SendRepeated("X-ENDLESS-CAPABILITY\r\n", Endless)},
         TSessionFailure::TimedOut,
         "Read timed out.",
         timedOut,
         {"CAPA"},
         0,
         0,
         TIdTlsMode::ExplicitIfOffered},
        {"endless blank lines for a reply",
         LoggedIn({TFakeStep::ReadLine(), TFakeStep::SendRepeated(" \r\n\r\n", Endless)}), TSessionFailure::TimedOut,
         "Read timed out.", timedOut, toStat},

        // Counts.
        {"huge count, reset after three deletions",
         Counted("+OK 2147483647 0", {TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK"),
                                      TFakeStep::ReadLine(), TFakeStep::Reset()}),
         TSessionFailure::ConnectionLost,
         "",
         atOnce,
         {"USER alice", "PASS s3cret", "STAT", "CAPA", "DELE 1", "DELE 2", "DELE 3", "DELE 4"},
         3,
         0,
         TIdTlsMode::None,
         INT32_MAX},
        {"huge count, pipelined, reset after three deletions",
         LoggedIn({TFakeStep::Reply("+OK 2147483647 0"), TFakeStep::ReadLine(),
                   TFakeStep::Send("+OK\r\nPIPELINING\r\n.\r\n"), TFakeStep::ReadLine(),
                   TFakeStep::Send("+OK\r\n+OK\r\n+OK\r\n"), TFakeStep::Silence(50ms), TFakeStep::Reset()}),
         TSessionFailure::ConnectionLost,
         "",
         atOnce,
         {},
         3,
         0,
         TIdTlsMode::None,
         INT32_MAX},
        {"count beyond the largest",
         LoggedIn({TFakeStep::Reply("+OK 2147483648 0"), TFakeStep::Reply("+OK bye")}),
         TSessionFailure::ProtocolError,
         "The server reported more messages than can be counted: +OK 2147483648 0",
         atOnce,
         {"USER alice", "PASS s3cret", "STAT", "Quit"}},
        {"negative count",
         LoggedIn({TFakeStep::Reply("+OK -5 100"), TFakeStep::Reply("+OK bye"), TFakeStep::Close()}),
         TSessionFailure::ProtocolError,
         "The server reported a negative number of messages: +OK -5 100",
         atOnce,
         {"USER alice", "PASS s3cret", "STAT", "Quit"},
         0,
         0,
         TIdTlsMode::None,
         0},

        // A reset at each step.
        {"reset instead of the greeting", {TFakeStep::Reset()}, TSessionFailure::ConnectionLost, "", atOnce, {}},
        {"reset at USER",
         {TFakeStep::SendLine("+OK ready"), TFakeStep::ReadLine(), TFakeStep::Reset()},
         TSessionFailure::ConnectionLost,
         "",
         atOnce,
         {"USER alice"}},
        {"reset at PASS",
         {TFakeStep::SendLine("+OK ready"), TFakeStep::Reply("+OK"), TFakeStep::ReadLine(), TFakeStep::Reset()},
         TSessionFailure::ConnectionLost,
         "",
         atOnce,
         login},
        {"reset at STAT", LoggedIn({TFakeStep::ReadLine(), TFakeStep::Reset()}), TSessionFailure::ConnectionLost, "",
         atOnce, toStat},
        {"reset at CAPA", LoggedIn({TFakeStep::Reply("+OK 2 200"), TFakeStep::ReadLine(), TFakeStep::Reset()}),
         TSessionFailure::ConnectionLost, "", atOnce, toCapa},
        {"reset at CAPA before STLS",
         {TFakeStep::SendLine("+OK ready"), TFakeStep::ReadLine(), TFakeStep::Reset()},
         TSessionFailure::ConnectionLost,
         "",
         atOnce,
         {"CAPA"},
         0,
         0,
         TIdTlsMode::ExplicitIfOffered},
        {"reset at DELE",
         Counted("+OK 2 200", {TFakeStep::ReadLine(), TFakeStep::Reset()}),
         TSessionFailure::ConnectionLost,
         "",
         atOnce,
         {"USER alice", "PASS s3cret", "STAT", "CAPA", "DELE 1"}},

        // The answer to "Quit" lost: a second session finds out what was removed.
        {"reset at Quit, the second count shows all removed",
         Counted("+OK 2 200",
                 {TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK"), TFakeStep::ReadLine(), TFakeStep::Reset()}),
         TSessionFailure::NotConfirmed,
         "",
         atOnce,
         {"USER alice", "PASS s3cret", "STAT", "CAPA", "DELE 1", "DELE 2", "Quit"},
         2,
         0,
         TIdTlsMode::None,
         2,
         Recheck("+OK 0 0"),
         TRecheck::Done,
         2,
         "The server did not confirm the end of the session. Checked again: 0 messages remain on the server, so "
         "all 2 were removed."},
        {"Quit never answered, the second count shows none removed",
         Counted("+OK 2 200", {TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK"), TFakeStep::ReadLine(),
                               TFakeStep::Silence(3s), TFakeStep::Close()}),
         TSessionFailure::NotConfirmed,
         "Read timed out.",
         timedOut,
         {"USER alice", "PASS s3cret", "STAT", "CAPA", "DELE 1", "DELE 2", "Quit"},
         2,
         0,
         TIdTlsMode::None,
         2,
         Recheck("+OK 2 200"),
         TRecheck::Done,
         0,
         "The server did not confirm the end of the session. Checked again: 2 messages remain on the server, so "
         "none were removed."},
        {"reset at Quit, and the second session fails too",
         Counted("+OK 2 200",
                 {TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK"), TFakeStep::ReadLine(), TFakeStep::Reset()}),
         TSessionFailure::NotConfirmed,
         "",
         atOnce,
         {},
         2,
         0,
         TIdTlsMode::None,
         2,
         {TFakeStep::Reset()},
         TRecheck::Failed,
         0,
         "may or may not have been removed"},

        // Replies that do not match the commands: a protocol error, no further deletion, no removal claimed.
        {"every deletion answered twice, pipelined, Quit refused",
         LoggedIn({TFakeStep::Reply("+OK 3 300"), TFakeStep::ReadLine(), TFakeStep::Send("+OK\r\nPIPELINING\r\n.\r\n"),
                   TFakeStep::ReadLine(), TFakeStep::ReadLine(), TFakeStep::ReadLine(),
                   TFakeStep::Send("+OK\r\n+OK\r\n+OK\r\n+OK\r\n+OK\r\n+OK\r\n"),
                   TFakeStep::Reply("-ERR nothing removed"), TFakeStep::Close()}),
         TSessionFailure::ProtocolError,
         "The server sent a line that was not asked for, before Quit: +OK",
         atOnce,
         {"USER alice", "PASS s3cret", "STAT", "CAPA", "DELE 1", "DELE 2", "DELE 3", "Quit"},
         3,
         0,
         TIdTlsMode::None,
         3,
         Recheck("+OK 3 300"),
         TRecheck::Done,
         0,
         "The server's replies did not match the commands, so they do not tell what was removed. Checked again: 3 "
         "messages remain on the server, so none were removed."},
        {"every deletion answered twice, one at a time, Quit refused",
         Counted("+OK 3 300", {TFakeStep::ReadLine(), TFakeStep::Send("+OK\r\n+OK\r\n"),
                               TFakeStep::Reply("-ERR nothing removed"), TFakeStep::Close()}),
         TSessionFailure::ProtocolError,
         "The server sent a line that was not asked for, before DELE 2: +OK",
         atOnce,
         {"USER alice", "PASS s3cret", "STAT", "CAPA", "DELE 1", "Quit"},
         1,
         0,
         TIdTlsMode::None,
         3,
         Recheck("+OK 3 300"),
         TRecheck::Done,
         0},
        {"a spare +OK taken for the answer to Quit, the real one follows",
         Counted("+OK 1 100", {TFakeStep::Reply("+OK"), TFakeStep::ReadLine(),
                               TFakeStep::Send("+OK\r\n-ERR nothing removed\r\n"), TFakeStep::Close()}),
         TSessionFailure::ProtocolError,
         "The server sent more after the reply taken for the answer to Quit (+OK): -ERR nothing removed",
         atOnce,
         {"USER alice", "PASS s3cret", "STAT", "CAPA", "DELE 1", "Quit"},
         1,
         0,
         TIdTlsMode::None,
         1,
         Recheck("+OK 1 100"),
         TRecheck::Done,
         0},
        {"part of a line after the answer to Quit",
         Counted("+OK 1 100", {TFakeStep::Reply("+OK"), TFakeStep::ReadLine(), TFakeStep::Send("+OK bye\r\n-ER"),
                               TFakeStep::Close()}),
         TSessionFailure::ProtocolError,
         "The server sent more after the reply taken for the answer to Quit (+OK bye): -ER",
         atOnce,
         {"USER alice", "PASS s3cret", "STAT", "CAPA", "DELE 1", "Quit"},
         1,
         0,
         TIdTlsMode::None,
         1,
         Recheck("+OK 1 100"),
         TRecheck::Done,
         0},
        {"deletions answered with lines that are not POP3",
         Counted("+OK 2 200", {TFakeStep::Reply("250 OK"), TFakeStep::Reply("+OK bye"), TFakeStep::Close()}),
         TSessionFailure::ProtocolError,
         "The server answered DELE with a line that is not a POP3 reply: 250 OK",
         atOnce,
         {"USER alice", "PASS s3cret", "STAT", "CAPA", "DELE 1", "Quit"},
         0,
         0,
         TIdTlsMode::None,
         2,
         Recheck("+OK 2 200"),
         TRecheck::Done,
         0},
        {"deletion answered with a bare reply code",
         Counted("+OK 2 200", {TFakeStep::Reply("001"), TFakeStep::Reply("+OK"), TFakeStep::Close()}),
         TSessionFailure::ProtocolError,
         "The server answered DELE with a line that is not a POP3 reply: 001",
         atOnce,
         {"USER alice", "PASS s3cret", "STAT", "CAPA", "DELE 1", "Quit"},
         0,
         0,
         TIdTlsMode::None,
         2,
         Recheck("+OK 2 200"),
         TRecheck::Done,
         0},
        {"+OK followed by a hyphen is +OK, not a continuation",
         Counted("+OK 2 200", {TFakeStep::Reply("+OK-deleted"), TFakeStep::Reply("+OK-deleted"),
                               TFakeStep::Reply("+OK-bye"), TFakeStep::Close()}),
         TSessionFailure::None,
         "",
         atOnce,
         {"USER alice", "PASS s3cret", "STAT", "CAPA", "DELE 1", "DELE 2", "Quit"},
         2,
         0,
         TIdTlsMode::None,
         2,
         {},
         TRecheck::None,
         2},

        // Response codes: try later, the login, the server's own failure.
        {"[LOGIN-DELAY] at PASS", PassAnswered("-ERR [LOGIN-DELAY] wait a minute"), TSessionFailure::TryLater,
         "-ERR [LOGIN-DELAY] wait a minute", atOnce, loginThenQuit},
        {"[IN-USE] at PASS", PassAnswered("-ERR [IN-USE] mailbox locked"), TSessionFailure::TryLater,
         "-ERR [IN-USE] mailbox locked", atOnce, loginThenQuit},
        {"[SYS/TEMP] at PASS", PassAnswered("-ERR [SYS/TEMP] disk busy"), TSessionFailure::TryLater,
         "-ERR [SYS/TEMP] disk busy", atOnce, loginThenQuit},
        {"[AUTH] at PASS", PassAnswered("-ERR [AUTH] wrong password"), TSessionFailure::LoginRefused,
         "-ERR [AUTH] wrong password", atOnce, loginThenQuit},
        {"[SYS/PERM] at PASS", PassAnswered("-err [sys/perm] mailbox damaged"), TSessionFailure::ServerFailure,
         "-err [sys/perm] mailbox damaged", atOnce, loginThenQuit},
        {"[IN-USE] for STAT",
         LoggedIn({TFakeStep::Reply("-ERR [IN-USE] locked"), TFakeStep::Reply("+OK bye")}),
         TSessionFailure::TryLater,
         "-ERR [IN-USE] locked",
         atOnce,
         {"USER alice", "PASS s3cret", "STAT", "Quit"}},

        // Binary garbage.
        {"garbage without line ends",
         {TFakeStep::SendRepeated(Garbage(false), Endless)},
         TSessionFailure::ProtocolError,
         "Max line length exceeded.",
         atOnce,
         {}},
        {"garbage without line ends, then the close",
         {TFakeStep::Send(Garbage(false)), TFakeStep::Close()},
         TSessionFailure::ConnectionLost,
         "Connection Closed Gracefully.",
         atOnce,
         {}},
        {"garbage lines for a greeting",
         {TFakeStep::Send(std::string("\x80\0\xff\xfe garbage \x01\r\n", 16)),
          TFakeStep::SendRepeated(Garbage(true), Endless)},
         TSessionFailure::ProtocolError,
         std::string("\x80\0\xff\xfe garbage", 12),
         atOnce,
         {}},
        {"garbage for a count",
         LoggedIn({TFakeStep::Reply("+OK \x01\xff\x7f 12"), TFakeStep::Reply("+OK bye")}),
         TSessionFailure::ProtocolError,
         "The server's reply to STAT is not \"+OK count size\": +OK \x01\xff\x7f 12",
         atOnce,
         {"USER alice", "PASS s3cret", "STAT", "Quit"}},
        {"garbage for the reply to Quit",
         Counted("+OK 1 100",
                 {TFakeStep::Reply("+OK"), TFakeStep::Reply(std::string("\xff\xfe\0+OK", 6)), TFakeStep::Close()}),
         TSessionFailure::ProtocolError,
         "",
         atOnce,
         {"USER alice", "PASS s3cret", "STAT", "CAPA", "DELE 1", "Quit"},
         1,
         0,
         TIdTlsMode::None,
         1,
         Recheck("+OK 0 0"),
         TRecheck::Done,
         1},

        // A server whose STLS is broken: "+OK", then its reason in plain text instead of the handshake.
        {"STLS accepted, then -ERR in plain text",
         {TFakeStep::SendLine("+OK ready"), TFakeStep::ReadLine(), TFakeStep::Send("+OK\r\nSTLS\r\n.\r\n"),
          TFakeStep::Reply("+OK Begin TLS negotiation"), TFakeStep::Silence(200ms),
          TFakeStep::SendLine("-ERR STARTTLS failed: \xc2\x9b"
                              "31m no certificate"),
          TFakeStep::Close()},
         TSessionFailure::Tls,
         "The secure connection to 127.0.0.1 failed: the server answered in plain text instead of setting up TLS: "
         "-ERR STARTTLS failed: \xc2\x9b"
         "31m no certificate",
         atOnce,
         {},
         0,
         0,
         TIdTlsMode::ExplicitIfOffered},
    };

    // Rows are independent: each one gets a fresh server, fresh settings and a fresh session.
    for (const TFault& f : faults) {
        SCOPED_TRACE(f.Name);
        TFakePop3Server server;
        server.Script(f.Script);
        // The second script serves the connection the recheck opens; Connections() is checked to
        // be 2 below.
        if (!f.Second.empty()) {
            server.Script(f.Second);
        }
        TSessionSettings settings;
        settings.Host = "127.0.0.1";
        settings.Port = server.Port();
        settings.UserId = "alice";
        settings.Password = "s3cret";
        settings.TlsMode = f.TlsMode;
        // Bounded rows get 1000 for connect and read and 500 for Quit. The other rows get 60000
        // and 30000, far beyond RunLimit, so a run that waited for one of those would fail the
        // time check.
        const int bound = f.WaitsForBound ? ReadBound : LongBound;
        settings.ConnectTimeout = bound;
        settings.ReadTimeout = bound;
        settings.QuitTimeout = bound / 2;
        // With a window of 4, the three DELEs of the pipelined three-message row fit in one batch.
        // The script reads them as three lines before it answers.
        settings.PipelineWindow = 4;
        TMailboxSession session(settings);
        int64_t readBytes = 0;
        // Counts only received lines. It adds 2 to each line for its line end, so the total comes
        // close to the bytes that arrived.
        session.OnTrace = [&readBytes](bool sent, std::string_view line) {
            if (!sent) {
                readBytes += static_cast<int64_t>(line.size()) + 2;
            }
        };

        // Started right before the run and read right after it, so the growth covers only Empty().
        TResidentPeak resident;
        ASSERT_TRUE(resident.Start());
        const auto start = Clock::now();
        const TEmptyResult result = session.Empty();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const int64_t peakGrowthKb = resident.GrowthKb();

        // Every row must end within RunLimit, including the rows given 60 s bounds.
        EXPECT_LT(seconds, RunLimit);
        EXPECT_EQ(result.Failure, f.Failure) << result.Cause;
        // When the Cause column is empty, a failure must still carry some cause text.
        if (!f.Cause.empty()) {
            EXPECT_EQ(result.Cause, f.Cause);
        } else if (f.Failure != TSessionFailure::None) {
            EXPECT_FALSE(result.Cause.empty());
        }
        // Rows that end with no failure or with NotConfirmed raise no error. Every other failure
        // must have raised one.
        if (f.Failure != TSessionFailure::None && f.Failure != TSessionFailure::NotConfirmed) {
            EXPECT_TRUE(result.Error.Raised);
        }
        EXPECT_LE(result.Accepted, f.MaxAccepted);
        EXPECT_EQ(result.Removed(), f.Removed);
        EXPECT_EQ(result.Recheck, f.Rechecked) << result.RecheckCause;
        if (!f.Words.empty()) {
            EXPECT_NE(RecheckSentence(result).find(f.Words), std::string::npos) << RecheckSentence(result);
        }
        // A hint appears exactly in the rows marked SuggestsTls: no greeting, a trickled or
        // endless greeting, or the TLS record in the greeting's place.
        EXPECT_EQ(!result.Hint.empty(), f.SuggestsTls) << result.Hint;
        if (f.SuggestsTls) {
            EXPECT_EQ(result.Hint, "This port may expect TLS from the first byte: try pop3s://127.0.0.1:" +
                                       std::to_string(server.Port()) + ".");
        }
        if (f.Count) {
            EXPECT_EQ(result.Count, *f.Count);
            // Remaining() is checked only where no recheck runs. For the huge-count rows it must
            // be INT32_MAX minus 0; for the row with "+OK-deleted" replies, 2 minus 2.
            if (f.Rechecked == TRecheck::None) {
                EXPECT_EQ(result.Remaining(), *f.Count - result.Removed());
            }
        }
        // The memory and read checks run only where the peak measure means something on this
        // machine.
        if (TResidentPeak::Meaningful()) {
            // The 16 MB greeting row reads all 16 MB yet must grow by less than 8 MB, so the
            // client never held the whole greeting at once.
            EXPECT_LT(peakGrowthKb, 8 * 1024) << "the resident set grew by " << peakGrowthKb << " kB";
            // Several times the memory budget went through the client.
            EXPECT_GE(readBytes, f.MinReadMb << 20) << "read " << readBytes << " bytes";
        }
        if (!f.Sent.empty()) {
            // Waiting for the close makes sure every line the client sent, Quit included, has
            // arrived before the comparison.
            EXPECT_TRUE(server.WaitUntilClientClosed(0, 20s));
            EXPECT_EQ(server.ReceivedLines(), f.Sent);
        }
        if (!f.Second.empty()) {
            // One connection for the run and one for the recheck, no more.
            EXPECT_EQ(server.Connections(), 2u);
        }
    }
}

}  // namespace
