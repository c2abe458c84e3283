// The emptying session against hostile and broken servers, one table: each fault ends the run with a clear error
// within its bound, in a few MB of memory, with nothing claimed as removed unless "Quit" was answered +OK.

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/MailboxSession.h"
#include "tests/fixtures/FakePop3Server.h"
#include "tests/fixtures/ResidentPeak.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int ReadBound = 1000;

// The greeting, then USER and PASS answered +OK, then `more`.
std::vector<TFakeStep> LoggedIn(std::vector<TFakeStep> more) {
    return JoinSteps({TFakeStep::SendLine("+OK ready"), TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK logged in")},
                     more);
}

// Logged in, STAT answered with `stat`, CAPA read and answered with an empty list (no pipelining), then `more`.
std::vector<TFakeStep> Counted(const std::string& stat, std::vector<TFakeStep> more) {
    return LoggedIn(JoinSteps({TFakeStep::Reply(stat), TFakeStep::ReadLine(), TFakeStep::Send("+OK\r\n.\r\n")}, more));
}

// About 100 GB: far more than any run can take within its bound.
constexpr size_t Endless = 4'000'000'000;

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

struct TFault {
    const char* Name;
    std::vector<TFakeStep> Script;
    TSessionFailure Failure;
    // The exact cause; empty: any text (a reset reads as a reset or as a close, depending on timing).
    std::string Cause;
    // The run ends within this many seconds.
    double Bound;
    // What the client sent, in order; empty: not checked.
    std::vector<std::string> Sent;
    int64_t MaxAccepted = 0;
    // The run reads at least this many MB of server lines (an endless reply must really be endless).
    int64_t MinReadMb = 0;
    TIdTlsMode TlsMode = TIdTlsMode::None;
    std::optional<int32_t> Count = std::nullopt;
};

TEST(MailboxSessionFaultTest, EveryFaultEndsClearlyWithinItsBoundAndNothingIsClaimedRemoved) {
    const double timedOut = ReadBound / 1000.0 + 0.8;
    const double atOnce = ReadBound / 1000.0 * 0.6;
    const std::vector<std::string> login{"USER alice", "PASS s3cret"};
    const std::vector<std::string> toStat{"USER alice", "PASS s3cret", "STAT"};
    const std::vector<std::string> toCapa{"USER alice", "PASS s3cret", "STAT", "CAPA"};
    const std::string tenCapabilities = [] {
        std::string s = "+OK\r\n";
        for (int k = 0; k < 10; ++k) {
            s += "X-CAPABILITY-" + std::to_string(k) + "\r\n";
        }
        return s + ".\r\n";
    }();

    const TFault faults[] = {
        // Silence and trickles: each piece well within the bound, the whole beyond it.
        {"no greeting", {TFakeStep::Silence(5s)}, TSessionFailure::TimedOut, "Read timed out.", timedOut, {}},
        {"greeting trickled a byte at a time",
         {TFakeStep::SendInPieces("+OK ready\r\n", 1, 150ms)},
         TSessionFailure::TimedOut,
         "Read timed out.",
         timedOut,
         {}},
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

        // Endless replies: read up to the bound in flat memory.
        {"endless multi-line greeting",
         {TFakeStep::SendRepeated("+OK-and more of the greeting, line after line\r\n", Endless)},
         TSessionFailure::TimedOut,
         "Read timed out.",
         timedOut,
         {},
         0,
         16},
        {"endless multi-line STAT reply",
         LoggedIn({TFakeStep::ReadLine(), TFakeStep::SendRepeated("+OK-1 100 and more\r\n", Endless)}),
         TSessionFailure::TimedOut, "Read timed out.", timedOut, toStat, 0, 16},
        {"endless CAPA list",
         LoggedIn({TFakeStep::Reply("+OK 3 300"), TFakeStep::ReadLine(), TFakeStep::Send("+OK\r\n"),
                   TFakeStep::SendRepeated("X-ENDLESS-CAPABILITY\r\n", Endless)}),
         TSessionFailure::TimedOut,
         "Read timed out.",
         timedOut,
         {},
         0,
         16},
        {"endless CAPA list before STLS",
         {TFakeStep::SendLine("+OK ready"), TFakeStep::ReadLine(), TFakeStep::Send("+OK\r\n"),
          TFakeStep::SendRepeated("X-ENDLESS-CAPABILITY\r\n", Endless)},
         TSessionFailure::TimedOut,
         "Read timed out.",
         timedOut,
         {"CAPA"},
         0,
         16,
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
         "'2147483648' is not a valid integer value",
         atOnce,
         {"USER alice", "PASS s3cret", "STAT", "Quit"}},
        {"negative count",
         LoggedIn({TFakeStep::Reply("+OK -7 0"), TFakeStep::Reply("+OK bye")}),
         TSessionFailure::None,
         "",
         atOnce,
         {"USER alice", "PASS s3cret", "STAT", "Quit"},
         0,
         0,
         TIdTlsMode::None,
         -7},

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
        {"reset at Quit",
         Counted("+OK 2 200",
                 {TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK"), TFakeStep::ReadLine(), TFakeStep::Reset()}),
         TSessionFailure::ConnectionLost,
         "",
         atOnce,
         {"USER alice", "PASS s3cret", "STAT", "CAPA", "DELE 1", "DELE 2", "Quit"},
         2},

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
         "'\x01\xff\x7f' is not a valid integer value",
         atOnce,
         {"USER alice", "PASS s3cret", "STAT", "Quit"}},
        {"deletion and Quit answered with a bare reply code",
         Counted("+OK 2 200", {TFakeStep::Reply("001"), TFakeStep::Reply("+OK"), TFakeStep::Reply("1")}),
         TSessionFailure::NotConfirmed,
         "1",
         atOnce,
         {"USER alice", "PASS s3cret", "STAT", "CAPA", "DELE 1", "DELE 2", "Quit"},
         1},
        {"garbage for the reply to Quit",
         Counted("+OK 1 100", {TFakeStep::Reply("+OK"), TFakeStep::Reply(std::string("\xff\xfe\0+OK", 6))}),
         TSessionFailure::NotConfirmed,
         "",
         atOnce,
         {"USER alice", "PASS s3cret", "STAT", "CAPA", "DELE 1", "Quit"},
         1},
    };

    for (const TFault& f : faults) {
        SCOPED_TRACE(f.Name);
        TFakePop3Server server;
        server.Script(f.Script);
        TSessionSettings settings;
        settings.Host = "127.0.0.1";
        settings.Port = server.Port();
        settings.UserId = "alice";
        settings.Password = "s3cret";
        settings.TlsMode = f.TlsMode;
        settings.ConnectTimeout = ReadBound;
        settings.ReadTimeout = ReadBound;
        settings.QuitTimeout = ReadBound / 2;
        settings.PipelineWindow = 4;
        TMailboxSession session(settings);
        int64_t readBytes = 0;
        session.OnTrace = [&readBytes](bool sent, std::string_view line) {
            if (!sent) {
                readBytes += static_cast<int64_t>(line.size()) + 2;
            }
        };

        TResidentPeak resident;
        ASSERT_TRUE(resident.Start());
        const auto start = Clock::now();
        const TEmptyResult result = session.Empty();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const int64_t peakGrowthKb = resident.GrowthKb();

        EXPECT_LT(seconds, f.Bound);
        EXPECT_EQ(result.Failure, f.Failure) << result.Cause;
        if (!f.Cause.empty()) {
            EXPECT_EQ(result.Cause, f.Cause);
        } else if (f.Failure != TSessionFailure::None) {
            EXPECT_FALSE(result.Cause.empty());
        }
        EXPECT_EQ(result.Error != nullptr,
                  f.Failure != TSessionFailure::None && f.Failure != TSessionFailure::NotConfirmed);
        EXPECT_LE(result.Accepted, f.MaxAccepted);
        if (f.Failure != TSessionFailure::None) {
            EXPECT_EQ(result.Removed(), 0);
        }
        if (f.Count) {
            EXPECT_EQ(result.Count, *f.Count);
            EXPECT_EQ(result.Remaining(), std::max<int64_t>(*f.Count, 0) - result.Removed());
        }
        if (TResidentPeak::Meaningful()) {
            EXPECT_LT(peakGrowthKb, 8 * 1024) << "the resident set grew by " << peakGrowthKb << " kB";
            // Several times the memory budget went through the client.
            EXPECT_GE(readBytes, f.MinReadMb << 20) << "read " << readBytes << " bytes";
        }
        if (!f.Sent.empty()) {
            EXPECT_TRUE(server.WaitUntilClientClosed());
            EXPECT_EQ(server.ReceivedLines(), f.Sent);
        }
    }
}

}  // namespace
