/*
 * Tests a TCP client connection against a scripted fake POP3 server on loopback, covering line
 * reading, reply parsing, command writing, time and size bounds, and the socket's life from
 * connect to close. Each test queues the server's steps with Script, connects a
 * TOpenConnection<TIdTCPClient>, then drives reads and writes and checks the results, the
 * exceptions raised and the Connected and PeerClosed state. Tests that connect more than once call
 * Script once per connection. TFailingStack wraps the socket stack so chosen socket, receive, send
 * and option calls fail with a chosen code. TCountingClient counts the Disconnect calls that a
 * failed Connect makes.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "net/IdException.h"
#include "net/IdPOP3.h"
#include "net/IdStackWinsock.h"
#include "net/IdTCPClient.h"
#include "tests/fixtures/FakePop3Server.h"
#include "tests/fixtures/Loopback.h"
#include "tests/net/TOpenConnection.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Fixture with one fake server and one client. SetUp gives the client a 10000 ms read timeout, so
// a broken test fails by timing out instead of hanging.
class ConnectionTest : public ::testing::Test {
protected:
    // Connects to the fake server's loopback port. Every test calls Script on the server before
    // this.
    void ConnectClient() {
        Client.Host = "127.0.0.1";
        Client.Port = Server.Port();
        Client.Connect();
    }

    // Sends a command and waits for its reply, so that everything written
    // before it has reached the server.
    void SyncWithServer() { Client.SendCommand("SYNC", 1); }

    // The server resets the connection once Connect has returned: a reset that came sooner (a busy machine can
    // let the server's thread run first) would be the connect's own failure.
    void ConnectThenReset() {
        // Shared so the server's step and this thread see one flag. The server's WaitFor step
        // holds back the reset until the flag is set, after Connect has returned.
        auto connected = std::make_shared<std::atomic<bool>>(false);
        Server.Script({TFakeStep::WaitFor(connected), TFakeStep::Reset()});
        ConnectClient();
        *connected = true;
        // The ASSERT only ends this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
        // the test when the client's close is never seen.
        ASSERT_TRUE(Server.WaitUntilClientClosed());
    }

    TFakePop3Server Server;
    TOpenConnection<TIdTCPClient> Client;

    void SetUp() override { Client.ReadTimeout = 10000; }
};

// Both lines arrive in one send. The first ReadLine must leave the second line in the buffer,
// where a read with a zero wait can still find it.
TEST_F(ConnectionTest, TwoLinesOfOneReceiveAreReadOneAfterTheOther) {
    Server.Script({TFakeStep::Send("first\r\nsecond\r\n")});
    ConnectClient();
    EXPECT_EQ(Client.ReadLine(), "first");
    EXPECT_EQ(Client.BufferedInput(), "second\r\n") << "the second line must already be buffered";
    // A wait of 0 means the line has to come from the buffer, and ReadLineTimedOut staying false
    // shows no timeout was taken.
    EXPECT_EQ(Client.ReadLine("", 0), "second");
    EXPECT_FALSE(Client.ReadLineTimedOut());
}

TEST_F(ConnectionTest, ALineSplitOverManyReceivesComesBackWhole) {
    const std::string line = "+OK this line arrives three bytes at a time";
    // Three-byte sends split the line and its CRLF across many receives, and ReadLine must join
    // them and leave nothing behind.
    Server.Script({TFakeStep::SendInPieces(line + "\r\n", 3)});
    ConnectClient();
    EXPECT_EQ(Client.ReadLine(), line);
    EXPECT_EQ(Client.BufferedInput().size(), 0u);
}

TEST_F(ConnectionTest, ATerminatorSplitBetweenTwoReceivesIsFound) {
    // With 5-byte sends the receives are "abc<E", "ND>de" and "f", so the terminator "<END>"
    // straddles the first two.
    Server.Script({TFakeStep::SendInPieces("abc<END>def", 5)});
    ConnectClient();
    EXPECT_EQ(Client.ReadLine("<END>", 5000), "abc");
    // "def" never gets a terminator, so a zero-wait read returns empty and sets ReadLineTimedOut
    // instead of raising.
    EXPECT_EQ(Client.ReadLine("", 0), "") << "the rest has no line end";
    EXPECT_TRUE(Client.ReadLineTimedOut());
}

TEST_F(ConnectionTest, LineEndsReadAlike) {
    // Traced: "crlf\r\n" gives "crlf"; "lf\n" gives "lf"; "crcrlf\r\r\n" loses one CR;
    // ReadNonEmptyLine also drops the CR left on "again"; an explicit "\n" keeps "x\r\r"; an
    // explicit "\r\n" leaves "explicit\r".
    Server.Script({TFakeStep::Send("crlf\r\nlf\ncrcrlf\r\r\nagain\r\r\nx\r\r\nexplicit\r\r\n")});
    ConnectClient();
    EXPECT_EQ(Client.ReadLine(), "crlf");
    EXPECT_EQ(Client.ReadLine(), "lf");
    EXPECT_EQ(Client.ReadLine(), "crcrlf\r") << "only one CR is removed";
    EXPECT_EQ(Client.ReadNonEmptyLine(), "again");
    EXPECT_EQ(Client.ReadLine("\n", 1000), "x\r\r") << "an explicit terminator removes nothing";
    EXPECT_EQ(Client.ReadLine("\r\n", 1000), "explicit\r");
}

TEST_F(ConnectionTest, BlankLinesAreSkippedAndReplyLinesTrimmed) {
    // The empty, space-only, tab-only and lone-CR lines are skipped. The reply line is trimmed of
    // spaces and tabs at both ends, and the lowercase "+ok" still classes as code 1.
    Server.Script({TFakeStep::Send("\r\n   \r\n\t\r\n\r\r\n \t +ok hello \t\r\n")});
    ConnectClient();
    EXPECT_EQ(Client.ReadReply({1}), 1);
    EXPECT_EQ(Client.ReplyLines(), std::vector<std::string>{"+ok hello"});
    EXPECT_EQ(Client.ReplyText(), "+ok hello");
}

TEST_F(ConnectionTest, AMultiLineReplyEndsAtItsMarkerOrAShortLine) {
    // First reply: "250-" lines continue it, the blank line between them is skipped and "250 last"
    // ends it, giving 250. Second: "ABC two" ends "abc-one" without regard to case, and the
    // non-numeric code is 0. Third: the line "ok" is shorter than the marker "123-", so it ends
    // the reply.
    Server.Script(
        {TFakeStep::Send("250-first\r\n\r\n250-second\r\n250 last\r\n"
                         "abc-one\r\nABC two\r\n"
                         "123-x\r\nok\r\n")});
    ConnectClient();
    EXPECT_EQ(Client.ReadReply({}), 250);
    EXPECT_EQ(Client.ReplyLines(), (std::vector<std::string>{"250-first", "250-second", "250 last"}));
    EXPECT_EQ(Client.ReadReply({}), 0);
    EXPECT_EQ(Client.ReplyLines(), (std::vector<std::string>{"abc-one", "ABC two"})) << "the marker ignores case";
    EXPECT_EQ(Client.ReadReply({}), 0);
    EXPECT_EQ(Client.ReplyLines(), (std::vector<std::string>{"123-x", "ok"}));
}

TEST_F(ConnectionTest, AReplyCutOffPartWayKeepsItsLinesAndThePreviousCode) {
    // The first reply is "+OK first", code 1. The second gathers "250-one" and "250-two" and then
    // meets the close.
    Server.Script({TFakeStep::Send("+OK first\r\n250-one\r\n250-two\r\n"), TFakeStep::Close()});
    ConnectClient();
    EXPECT_EQ(Client.ReadReply({}), 1);
    EXPECT_THROW(Client.ReadReply({}), EIdConnClosedGracefully);
    EXPECT_EQ(Client.ReplyLines(), (std::vector<std::string>{"250-one", "250-two"}));
    // The cut-off reply keeps its lines but does not overwrite the code of the last complete
    // reply.
    EXPECT_EQ(Client.ReplyCode(), 1) << "no reply was complete to classify";
}

TEST_F(ConnectionTest, SendCommandWritesTheEmptyTextAsABareLineEnd) {
    Server.Script({TFakeStep::Reply("+OK")});
    ConnectClient();
    // Empty text still writes a line end and then reads the reply.
    EXPECT_EQ(Client.SendCommand("", 1), 1);
    EXPECT_EQ(Server.Received(), "\r\n");
}

TEST_F(ConnectionTest, SendCommandWithTheOneNulTextOnlyReadsAReply) {
    Server.Script({TFakeStep::SendLine("+OK unasked"), TFakeStep::Reply("+OK")});
    ConnectClient();
    // A text of exactly one NUL writes nothing. It only reads the line the server sent unasked,
    // and the later SYNC shows nothing was sent before it.
    EXPECT_EQ(Client.SendCommand(std::string(1, '\0'), 1), 1);
    EXPECT_EQ(Client.ReplyText(), "+OK unasked");
    SyncWithServer();
    EXPECT_EQ(Server.Received(), "SYNC\r\n");
}

TEST_F(ConnectionTest, ARefusedReplyRaisesWithTheLineAndLeavesTheConnectionOpen) {
    // Four replies are queued: one is refused and three are accepted in turn.
    Server.Script({TFakeStep::Reply("-ERR no such message"), TFakeStep::Reply("-ERR again"),
                   TFakeStep::Reply("-ERR once more"), TFakeStep::Reply("+OK")});
    ConnectClient();
    try {
        // "-ERR" classes as 0, which is not in {1}, so SendCommand raises EIdProtocolReplyError
        // carrying the reply line and code 0.
        Client.SendCommand("DELE 9", 1);
        ADD_FAILURE() << "no exception";
    } catch (const EIdProtocolReplyError& e) {
        EXPECT_STREQ(e.what(), "-ERR no such message");
        EXPECT_EQ(e.ServerCode, 0);
    }
    EXPECT_EQ(Client.ReplyCode(), 0);
    EXPECT_TRUE(Client.Connected());
    // -1 and the empty list accept any reply, and the list {0, 1} accepts "+OK" as 1.
    EXPECT_EQ(Client.SendCommand("RSET", -1), 0) << "code -1 accepts every reply";
    EXPECT_EQ(Client.SendCommand("RSET", {}), 0) << "so does the empty list";
    EXPECT_EQ(Client.SendCommand("NOOP", TIdReplyCodes{0, 1}), 1);
}

TEST_F(ConnectionTest, WriteLineRefusesLineBreaksAndNulAndSendsNothing) {
    Server.Script({TFakeStep::Reply("+OK")});
    ConnectClient();
    // Each text holds a CR, an LF or a NUL. Both WriteLine and SendCommand must refuse it before
    // any byte is sent, which the SYNC-only traffic confirms.
    for (const std::string& text : {std::string("USER a\r\nDELE 1"), std::string("a\rb"), std::string("a\nb"),
                                    std::string("a\0b", 3), std::string("\r\n")}) {
        EXPECT_THROW(Client.WriteLine(text), EIdInvalidCommandText);
        EXPECT_THROW(Client.SendCommand(text, 1), EIdInvalidCommandText);
    }
    SyncWithServer();
    EXPECT_EQ(Server.Received(), "SYNC\r\n");
}

TEST_F(ConnectionTest, ThePeersCloseIsNoticedByTheNextReadAndEndsTheConnection) {
    // "partial" has no line end, so the close that follows it must surface as
    // EIdConnClosedGracefully, never as a returned line.
    Server.Script({TFakeStep::Send("one\r\ntwo\r\npartial"), TFakeStep::Close()});
    ConnectClient();
    EXPECT_EQ(Client.ReadLine(), "one");
    EXPECT_EQ(Client.ReadLine(), "two");
    try {
        Client.ReadLine();
        ADD_FAILURE() << "a last line without its line end must not be delivered";
    } catch (const EIdConnClosedGracefully& e) {
        EXPECT_STREQ(e.what(), "Connection Closed Gracefully.");
    }
    // After the close is seen, the object reports not connected and peer-closed, refuses writes,
    // and has sent the server nothing.
    EXPECT_FALSE(Client.Connected());
    EXPECT_TRUE(Client.PeerClosed());
    EXPECT_THROW(Client.WriteLine("Quit"), EIdConnClosedGracefully);
    EXPECT_TRUE(Server.WaitUntilClientClosed());
    EXPECT_EQ(Server.Received(), "") << "nothing may be written after the close";
}

TEST_F(ConnectionTest, ACloseAfterPartOfALineIsReportedByTheReadThatMeetsIt) {
    // The part line may arrive together with the close or before it; either
    // way the first read that finds no line end raises, at once.
    struct TCase {
        const char* Name;
        std::vector<TFakeStep> Script;
        std::function<void(TOpenConnection<TIdTCPClient>&)> Read;
    };
    const auto readLine = [](TOpenConnection<TIdTCPClient>& c) { c.ReadLine(); };
    // Each case gets its own server and client because every case ends with the connection closed.
    // The part line comes in the same write as the close, before a 200 ms pause, short of a
    // "<END>" terminator, after blank lines, or as the second line of a continued reply.
    const TCase cases[] = {
        {"ReadLine, close with the bytes", {TFakeStep::Send("+OK part"), TFakeStep::Close()}, readLine},
        {"ReadLine, close later",
         {TFakeStep::Send("+OK part"), TFakeStep::Silence(200ms), TFakeStep::Close()},
         readLine},
        {"ReadLine with a terminator",
         {TFakeStep::Send("abc<EN"), TFakeStep::Close()},
         [](TOpenConnection<TIdTCPClient>& c) { c.ReadLine("<END>", 5000); }},
        {"ReadNonEmptyLine",
         {TFakeStep::Send("\r\n  \r\n+OK"), TFakeStep::Close()},
         [](TOpenConnection<TIdTCPClient>& c) { c.ReadNonEmptyLine(); }},
        {"ReadReply",
         {TFakeStep::Send("+OK-one\r\n+OK-tw"), TFakeStep::Close()},
         [](TOpenConnection<TIdTCPClient>& c) { c.ReadReply({}); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakePop3Server server;
        server.Script(c.Script);
        TOpenConnection<TIdTCPClient> client;
        client.Host = "127.0.0.1";
        client.Port = server.Port();
        client.ReadTimeout = 10000;
        client.Connect();
        // The read timeout is 10000 ms, so raising within 2 s shows the close was noticed at once
        // rather than waited out.
        const auto start = Clock::now();
        try {
            c.Read(client);
            ADD_FAILURE() << "no exception";
        } catch (const EIdConnClosedGracefully& e) {
            EXPECT_STREQ(e.what(), "Connection Closed Gracefully.");
        }
        EXPECT_LT(Clock::now() - start, 2s);
        // A close is not a timeout, so the timed-out flag must stay clear.
        EXPECT_FALSE(client.ReadLineTimedOut());
        EXPECT_FALSE(client.Connected());
    }
}

// A client that never connected reports not connected without raising, and both reading and
// writing raise the closed-connection error.
TEST_F(ConnectionTest, ConnectedIsFalseWithoutEverConnectingAndRaisesNothing) {
    EXPECT_FALSE(Client.Connected());
    EXPECT_FALSE(Client.PeerClosed());
    EXPECT_THROW(Client.WriteLine("NOOP"), EIdConnClosedGracefully);
    EXPECT_THROW(Client.ReadLine(), EIdConnClosedGracefully);
}

TEST_F(ConnectionTest, ASilentServerEndsTheReplyWaitWithReadTimedOut) {
    // The server stays silent for 5 s, far longer than the 200 ms timeout.
    Server.Script({TFakeStep::Silence(5s)});
    ConnectClient();
    // Set after Connect; only the reply wait is under test.
    Client.ReadTimeout = 200;
    const auto start = Clock::now();
    try {
        Client.ReadReply({1});
        ADD_FAILURE() << "no exception";
    } catch (const EIdReadTimeout& e) {
        EXPECT_STREQ(e.what(), "Read timed out.");
    }
    const auto waited = Clock::now() - start;
    // The wait must last at least the timeout and end well before the server would speak. A
    // timeout also drops the connection.
    EXPECT_GE(waited, 200ms);
    EXPECT_LT(waited, 4s);
    EXPECT_FALSE(Client.Connected()) << "the connection must be dropped";
}

TEST_F(ConnectionTest, TheReplyTimeBoundsTheWholeLineNotEachPiece) {
    // The whole line takes about 3.7 s; a bound on each wait alone would let it through.
    Server.Script({TFakeStep::SendInPieces("+OK trickling in one byte at a time\r\n", 1, 100ms)});
    ConnectClient();
    Client.ReadTimeout = 400;
    const auto start = Clock::now();
    EXPECT_THROW(Client.ReadNonEmptyLine(), EIdReadTimeout);
    EXPECT_LT(Clock::now() - start, 3s);
    EXPECT_FALSE(Client.Connected());
}

TEST_F(ConnectionTest, AStreamOfBlankLinesCannotHoldTheReplyWaitOpen) {
    std::string blankLines;
    // 1000 blank lines of " \r\n" sent 3 bytes every 3 ms take about 3 s. Each one is skipped as
    // blank, so the 300 ms bound must cover the skipping as well.
    for (int i = 0; i < 1000; ++i) {
        blankLines += " \r\n";
    }
    Server.Script({TFakeStep::SendInPieces(blankLines, 3, 3ms)});
    ConnectClient();
    Client.ReadTimeout = 300;
    const auto start = Clock::now();
    EXPECT_THROW(Client.ReadReply({1}), EIdReadTimeout);
    EXPECT_LT(Clock::now() - start, 30s);
    EXPECT_FALSE(Client.Connected());
}

TEST_F(ConnectionTest, AnEndlessTrickleOfContinuationLinesEndsWithinTheReplyBound) {
    // Every line comes well within the bound; the reply as a whole takes minutes.
    std::string lines;
    // 20000 continuation lines sent 14 bytes every 20 ms take minutes, while each line comes in
    // tens of milliseconds. Only a bound on the whole reply can stop the read.
    for (int i = 0; i < 20000; ++i) {
        lines += "+OK-more " + std::to_string(i) + "\r\n";
    }
    Server.Script({TFakeStep::SendInPieces(lines, 14, 20ms)});
    ConnectClient();
    Client.ReadTimeout = 400;
    const auto start = Clock::now();
    EXPECT_THROW(Client.ReadReply({1}), EIdReadTimeout);
    EXPECT_LT(Clock::now() - start, 30s);
    EXPECT_FALSE(Client.Connected());
}

TEST_F(ConnectionTest, AnEndlessReplyFasterThanItIsReadEndsWithinTheReplyBound) {
    // Data is always waiting, so no wait ever runs out: the bound must be
    // looked at line by line.
    Server.Script({TFakeStep::SendRepeated("+OK-more\r\n", 4'000'000'000)});
    ConnectClient();
    Client.ReadTimeout = 300;
    const auto start = Clock::now();
    EXPECT_THROW(Client.ReadReply({1}), EIdReadTimeout);
    EXPECT_LT(Clock::now() - start, 30s);
    EXPECT_FALSE(Client.Connected());
}

TEST_F(ConnectionTest, TheLinesKeptOfALongReplyAreCappedAndTheDecidingLastOneStays) {
    std::string reply;
    // 5000 continuation lines and a final "+OK done" make a reply of 5001 lines.
    for (int i = 0; i < 5000; ++i) {
        reply += "+OK-line " + std::to_string(i) + "\r\n";
    }
    reply += "+OK done\r\n";
    Server.Script({TFakeStep::Send(reply)});
    ConnectClient();
    // With MaxReplyLines at 10, only 10 lines are kept. The first line stays, and ReplyText still
    // gives the final line that decided the code.
    Client.MaxReplyLines = 10;
    EXPECT_EQ(Client.ReadReply({1}), 1);
    ASSERT_EQ(Client.ReplyLines().size(), 10u);
    EXPECT_EQ(Client.ReplyLines().front(), "+OK-line 0");
    EXPECT_EQ(Client.ReplyText(), "+OK done");
}

TEST_F(ConnectionTest, ReadLineWithATimeOutReturnsEmptyAndKeepsTheConnection) {
    // The line comes after 300 ms of silence. A 50 ms read returns empty and sets the flag but
    // keeps the connection, so a longer read then gets "late".
    Server.Script({TFakeStep::Silence(300ms), TFakeStep::SendLine("late")});
    ConnectClient();
    EXPECT_EQ(Client.ReadLine("", 50), "");
    EXPECT_TRUE(Client.ReadLineTimedOut());
    EXPECT_TRUE(Client.Connected());
    EXPECT_EQ(Client.ReadLine("", 5000), "late");
    EXPECT_FALSE(Client.ReadLineTimedOut());
}

TEST_F(ConnectionTest, ALineAtTheBoundPassesAndOneBeyondItDropsTheConnection) {
    const std::string atBound(100, 'a');
    // The first line is exactly 100 bytes before CRLF and passes. The second is 101 bytes before a
    // bare LF, one past the bound.
    Server.Script({TFakeStep::Send(atBound + "\r\n" + atBound + "b\n")});
    ConnectClient();
    Client.MaxLineLength = 100;
    EXPECT_EQ(Client.ReadLine(), atBound);
    try {
        Client.ReadLine();
        ADD_FAILURE() << "no exception";
    } catch (const EIdMaxLineLengthExceeded& e) {
        EXPECT_STREQ(e.what(), "Max line length exceeded.");
    }
    EXPECT_FALSE(Client.Connected());
}

TEST_F(ConnectionTest, AnEndlessLineIsCutOffWithBoundedMemory) {
    // A 1 MiB run with no line end comes in 16384-byte sends. Raising once 1000 bytes are passed
    // keeps the buffer within MaxLineLength plus one receive, instead of holding the whole run.
    Server.Script({TFakeStep::SendInPieces(std::string(1 << 20, 'x'), 16384, 1ms)});
    ConnectClient();
    Client.MaxLineLength = 1000;
    EXPECT_THROW(Client.ReadNonEmptyLine(), EIdMaxLineLengthExceeded);
    EXPECT_FALSE(Client.Connected());
    EXPECT_LE(Client.BufferedInput().size(), Client.MaxLineLength + static_cast<size_t>(Client.RecvBufferSize));
}

// ReadLinePartBy: a line of any length comes in parts of at most `most` octets; put together, each part's line is
// exactly what ReadLine gives (one CR before the LF removed, however the receives split them), and a line far past
// MaxLineLength neither raises nor drops the connection.
struct TLinePartCase {
    // Name is the test name, Bytes what the server sends, Piece the size of each send, Most the
    // limit on one part's text, and Lines the lines expected after joining the parts.
    const char* Name;
    std::string Bytes;
    size_t Piece;
    size_t Most;
    std::vector<std::string> Lines;
};

class LinePartTest : public ConnectionTest, public ::testing::WithParamInterface<TLinePartCase> {};

TEST_P(LinePartTest, PartsMakeUpEachLineWithinTheirSize) {
    const TLinePartCase& c = GetParam();
    Server.Script({TFakeStep::SendInPieces(c.Bytes, c.Piece)});
    ConnectClient();
    // A low MaxLineLength lets the FarPastTheLineBound case show that reading in parts neither
    // raises nor drops the connection.
    Client.MaxLineLength = 100;
    // One deadline covers every part of every line, not each part on its own.
    const auto deadline = TIdTCPConnection::DeadlineAfter(10000);
    for (const std::string& expected : c.Lines) {
        std::string line;
        // Ends starts false so the loop runs at least once, and it stops at the part that carries
        // the line's end.
        for (TIdTCPConnection::TLinePart part{"", false}; !part.Ends;) {
            part = Client.ReadLinePartBy(deadline, c.Most);
            EXPECT_LE(part.Text.size(), c.Most);
            line += part.Text;
        }
        EXPECT_EQ(line, expected);
    }
    EXPECT_TRUE(Client.Connected());
    EXPECT_EQ(Client.BufferedInput().size(), 0u);
}

// In CrAtTheEndOfAPart the first receive "abcd\r" ends in a CR whose LF only comes in the next
// receive, yet the joined line is "abcd". In BareLfAndLoneCr a bare LF ends "ab\rcd" with its
// inner CR kept, and "\r\r\n" loses one CR. In EmptyLines one-byte sends give two empty lines
// before "z".
INSTANTIATE_TEST_SUITE_P(
    Cases, LinePartTest,
    ::testing::Values(
        TLinePartCase{"LongLinesInSmallReceives", "abcdefghij\r\nxy\r\n", 3, 4, {"abcdefghij", "xy"}},
        TLinePartCase{"CrAtTheEndOfAPart", "abcd\r\nef\r\n", 5, 4, {"abcd", "ef"}},
        TLinePartCase{"BareLfAndLoneCr", "ab\rcd\nlast\r\r\n", 2, 3, {"ab\rcd", "last\r"}},
        TLinePartCase{"EmptyLines", "\r\n\r\nz\r\n", 1, 2, {"", "", "z"}},
        TLinePartCase{
            "FarPastTheLineBound", std::string(1000, 'l') + "\r\nnext\r\n", 64, 300, {std::string(1000, 'l'), "next"}}),
    [](const ::testing::TestParamInfo<TLinePartCase>& info) { return std::string(info.param.Name); });

TEST_F(ConnectionTest, AnEndlessLineReadInPartsHoldsNoMoreThanAPartAndAReceive) {
    // 1 MiB of 'x' and a CRLF come in 16384-byte sends. Parts of at most 1000 bytes must carry
    // every 'x' while the buffer never holds more than one part plus one receive.
    Server.Script({TFakeStep::SendInPieces(std::string(1 << 20, 'x') + "\r\n", 16384, 1ms)});
    ConnectClient();
    const size_t most = 1000;
    const auto deadline = TIdTCPConnection::DeadlineAfter(30000);
    size_t octets = 0;
    size_t mostHeld = 0;
    for (bool ends = false; !ends;) {
        const TIdTCPConnection::TLinePart part = Client.ReadLinePartBy(deadline, most);
        octets += part.Text.size();
        ends = part.Ends;
        mostHeld = std::max(mostHeld, Client.BufferedInput().size());
    }
    // The line end is not part of any part's text, so the total is exactly 1 << 20.
    EXPECT_EQ(octets, size_t{1} << 20);
    EXPECT_LE(mostHeld, most + static_cast<size_t>(Client.RecvBufferSize));
}

TEST_F(ConnectionTest, APartWaitsNoLongerThanItsDeadline) {
    Server.Script({TFakeStep::Send("no line end yet")});
    ConnectClient();
    // No line end ever comes, so the 200 ms deadline runs out, raises EIdReadTimeout and drops the
    // connection.
    EXPECT_THROW(Client.ReadLinePartBy(TIdTCPConnection::DeadlineAfter(200), 100), EIdReadTimeout);
    EXPECT_FALSE(Client.Connected());
}

TEST_F(ConnectionTest, DestroyingAConnectedObjectSendsNothing) {
    // Destroying the object while connected closes the socket without writing anything: the server
    // sees the close and has received nothing.
    Server.Script({TFakeStep::SendLine("+OK hello")});
    auto doomed = std::make_unique<TOpenConnection<TIdTCPClient>>();
    doomed->Host = "127.0.0.1";
    doomed->Port = Server.Port();
    doomed->Connect();
    doomed->ReadReply({1});
    doomed.reset();
    EXPECT_TRUE(Server.WaitUntilClientClosed());
    EXPECT_EQ(Server.Received(), "");
}

TEST_F(ConnectionTest, ARefusedConnectReleasesTheSocketAndASecondConnectWorks) {
    Server.Script({TFakeStep::Reply("+OK")});
    Client.Host = "127.0.0.1";
    // A loopback port with no listener makes Connect fail with the code paired with "Connection
    // refused.".
    Client.Port = UnusedLoopbackPort();
    try {
        Client.Connect();
        ADD_FAILURE() << "no exception";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.ErrorCode, 10061);
        EXPECT_STREQ(e.what(), "Socket Error # 10061\r\nConnection refused.");
    }
    // After the failure the socket is released, with handle -1 and empty addresses and ports.
    EXPECT_FALSE(Client.Socket().IsAllocated());
    EXPECT_EQ(Client.Socket().OsHandle(), -1);
    EXPECT_EQ(Client.Socket().IP(), "");
    EXPECT_EQ(Client.Socket().Port(), 0);
    EXPECT_EQ(Client.Socket().RemoteIP(), "");
    EXPECT_EQ(Client.Socket().RemotePort(), 0);

    // The same object connects on the next try, so the failed attempt left nothing behind.
    Client.Port = Server.Port();
    Client.Connect();
    EXPECT_EQ(Client.SendCommand("NOOP", 1), 1);
    EXPECT_EQ(Server.Received(), "NOOP\r\n");
}

TEST_F(ConnectionTest, ConnectWhileConnectedRaisesAndLeavesTheConnectionAlone) {
    Server.Script({TFakeStep::Reply("+OK")});
    ConnectClient();
    // The handle is noted so the test can check that the refused second Connect kept the same
    // socket, and the server counts a single connection.
    const int socket = Client.Socket().OsHandle();
    try {
        Client.Connect();
        ADD_FAILURE() << "no exception";
    } catch (const EIdAlreadyConnected& e) {
        EXPECT_STREQ(e.what(), "Already connected.");
    }
    EXPECT_EQ(Client.Socket().OsHandle(), socket);
    EXPECT_EQ(Client.SendCommand("NOOP", 1), 1);
    EXPECT_EQ(Server.Connections(), 1u);
}

TEST_F(ConnectionTest, ConnectWhileConnectedRaisesEvenAfterThePeerClosed) {
    Server.Script({TFakeStep::Close()});
    ConnectClient();
    // The pause gives the server's close time to arrive. No read has met it, so the object still
    // holds its socket and Connect still refuses.
    std::this_thread::sleep_for(100ms);
    EXPECT_THROW(Client.Connect(), EIdAlreadyConnected);
}

TEST_F(ConnectionTest, TheAddressesAreThoseTheSystemReports) {
    // An empty script: the server accepts and sends nothing.
    Server.Script({});
    // The host is written as "$7F.0.0.1", and the addresses checked are the system's dotted forms,
    // with a local port that must be above 0.
    Client.Host = "$7F.0.0.1";
    Client.Port = Server.Port();
    Client.Connect();
    EXPECT_EQ(Client.Socket().RemoteIP(), "127.0.0.1");
    EXPECT_EQ(Client.Socket().RemotePort(), Server.Port());
    EXPECT_EQ(Client.Socket().IP(), "127.0.0.1");
    EXPECT_GT(Client.Socket().Port(), 0);
}

TEST_F(ConnectionTest, StatusReportsFollowTheConnection) {
    Server.Script({});
    std::vector<std::string> reports;
    // OnStatus gathers each status text in order, and OnConnected records that connecting
    // finished.
    Client.OnStatus = [&](TIdComponent*, TIdStatus, const std::string& text) { reports.push_back(text); };
    bool connectedFired = false;
    Client.OnConnected = [&](TIdTCPClient*) { connectedFired = true; };
    Client.Host = "LocalHost";
    Client.Port = Server.Port();
    Client.Connect();
    Client.Disconnect();
    EXPECT_TRUE(connectedFired);
    EXPECT_EQ(reports, (std::vector<std::string>{"Resolving hostname LocalHost.", "Connecting to 127.0.0.1.",
                                                 "Connected.", "Disconnecting from 127.0.0.1.", "Not connected."}));
}

TEST_F(ConnectionTest, NagleCanBeSwitchedOff) {
    // One empty script for each of the two connections the loop makes.
    Server.Script({});
    Server.Script({});
    for (bool nagle : {true, false}) {
        TOpenConnection<TIdTCPClient> c;
        c.Host = "127.0.0.1";
        c.Port = Server.Port();
        c.UseNagle = nagle;
        c.Connect();
        int noDelay = -1;
        socklen_t length = sizeof(noDelay);
        ASSERT_EQ(::getsockopt(c.Socket().OsHandle(), IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
        // TCP_NODELAY is set exactly when UseNagle is false.
        EXPECT_EQ(noDelay != 0, !nagle);
    }
}

TEST_F(ConnectionTest, BytesOfAnEarlierConnectionAreNeverReadOnANewOne) {
    // The first connection leaves "+OK stale" in the client's buffer. After Disconnect and Connect
    // the next read must get the new connection's "+OK fresh".
    Server.Script({TFakeStep::Send("+OK first\r\n+OK stale\r\n")});
    Server.Script({TFakeStep::SendLine("+OK fresh")});
    ConnectClient();
    EXPECT_EQ(Client.ReadNonEmptyLine(), "+OK first");
    Client.Disconnect();
    Client.Connect();
    EXPECT_EQ(Client.ReadNonEmptyLine(), "+OK fresh");
}

TEST_F(ConnectionTest, AResetIsASocketErrorThatLeavesTheSocketToDisconnect) {
    ASSERT_NO_FATAL_FAILURE(ConnectThenReset());
    try {
        Client.ReadLine();
        ADD_FAILURE() << "no exception";
    } catch (const EIdSocketError& e) {
        // A reset raises the code paired with "Connection reset by peer.". Unlike a shut-down
        // socket, it leaves the object connected until Disconnect.
        EXPECT_EQ(e.ErrorCode, 10054);
        EXPECT_STREQ(e.what(), "Socket Error # 10054\r\nConnection reset by peer.");
    }
    EXPECT_TRUE(Client.Connected());
    Client.Disconnect();
    EXPECT_FALSE(Client.Connected());
}

TEST_F(ConnectionTest, WritingToAConnectionThePeerHasDroppedRaisesInsteadOfEndingTheProcess) {
    ASSERT_NO_FATAL_FAILURE(ConnectThenReset());
    int failures = 0;
    int lastCode = 0;
    // Writes on a reset socket may first succeed while the reset is in flight, so up to ten tries
    // are made. On POSIX such a write can raise SIGPIPE, and the test needs an exception instead.
    // The loop ends once a failure releases the socket.
    for (int attempt = 0; attempt < 10 && Client.Socket().IsAllocated(); ++attempt) {
        try {
            Client.WriteLine("NOOP");
        } catch (const EIdSocketError& e) {
            ++failures;
            lastCode = e.ErrorCode;
        }
    }
    EXPECT_GE(failures, 1);
    // The last failure is either the reset code or the code paired elsewhere with "Cannot send or
    // receive after socket is closed.".
    EXPECT_TRUE(lastCode == 10054 || lastCode == 10058) << lastCode;
}

// A stack that makes chosen calls fail with a chosen code; every other call
// goes to the system as usual.
class TFailingStack : public TIdStackWinsock {
public:
    int WSSocket(int family, int type, int protocol) override {
        // RefuseSockets makes socket creation fail with a fixed code, and false passes the call
        // through.
        return FailOr(RefuseSockets ? 10024 : 0, [&] { return TIdStackWinsock::WSSocket(family, type, protocol); });
    }
    int WSRecv(int socket, void* buffer, int length, int flags) override {
        return FailOr(RecvError, [&] { return TIdStackWinsock::WSRecv(socket, buffer, length, flags); });
    }
    int WSSend(int socket, const void* buffer, int length, int flags) override {
        return FailOr(SendError, [&] { return TIdStackWinsock::WSSend(socket, buffer, length, flags); });
    }
    int WSSetSockOpt(int socket, int level, int name, const void* value, int length) override {
        return FailOr(OptionError, [&] { return TIdStackWinsock::WSSetSockOpt(socket, level, name, value, length); });
    }
    // Reports the injected code after a failed call. Each call through FailOr sets FailedWith, so
    // after a call that passed to the system the system's own error is reported.
    int LastSocketError() override { return FailedWith != 0 ? FailedWith : TIdStackWinsock::LastSocketError(); }

    bool RefuseSockets = false;
    int RecvError = 0;
    int SendError = 0;
    int OptionError = 0;

private:
    // -1 with `code` as the last error when a code is chosen, else the system's call.
    template <class TCall>
    int FailOr(int code, TCall call) {
        // Set before the call, so a passing call clears a code injected earlier.
        FailedWith = code;
        return code != 0 ? -1 : call();
    }

    int FailedWith = 0;
};

// A client on a TFailingStack of its own.
class SocketFailureTest : public ::testing::Test {
protected:
    void SetUp() override { Client.ReadTimeout = 10000; }

    void ConnectClient() {
        Client.Host = "127.0.0.1";
        Client.Port = Server.Port();
        Client.Connect();
    }

    TFailingStack Stack;
    TFakePop3Server Server;
    // Stack is declared before Client, so it is built first and destroyed after Client, which uses
    // it throughout.
    TOpenConnection<TIdTCPClient> Client{Stack};
};

TEST_F(SocketFailureTest, OnlyAShutDownSocketIsReleasedByAFailedCall) {
    struct TCase {
        bool OnSend;
        int Code;
        const char* Message;
        bool Released;
    };
    // The code paired with "Cannot send or receive after socket is closed." must release the
    // socket and count as the peer's close. The reset code must leave the socket allocated. Both
    // are tried on a receive and on a send.
    const TCase cases[] = {
        {false, 10058, "Socket Error # 10058\r\nCannot send or receive after socket is closed.", true},
        {true, 10058, "Socket Error # 10058\r\nCannot send or receive after socket is closed.", true},
        {false, 10054, "Socket Error # 10054\r\nConnection reset by peer.", false},
        {true, 10054, "Socket Error # 10054\r\nConnection reset by peer.", false},
    };
    for (const TCase& c : cases) {
        Server.Script({TFakeStep::SendLine("+OK")});
        ConnectClient();
        (c.OnSend ? Stack.SendError : Stack.RecvError) = c.Code;
        try {
            if (c.OnSend) {
                Client.WriteLine("NOOP");
            } else {
                Client.ReadLine();
            }
            ADD_FAILURE() << "no exception for " << c.Code;
        } catch (const EIdSocketError& e) {
            EXPECT_EQ(e.ErrorCode, c.Code);
            EXPECT_STREQ(e.what(), c.Message);
        }
        EXPECT_EQ(Client.Socket().IsAllocated(), !c.Released) << c.Code << (c.OnSend ? " on send" : " on receive");
        EXPECT_EQ(Client.PeerClosed(), c.Released) << c.Code;
        // The codes are cleared before Disconnect, so its own socket calls go to the system.
        Stack.SendError = Stack.RecvError = 0;
        Client.Disconnect();
    }
    // Each case makes its own connection, and none of the four may have received a byte.
    for (size_t connection = 0; connection < std::size(cases); ++connection) {
        EXPECT_EQ(Server.Received(connection), "") << "no failed write may reach the server";
    }
}

TEST_F(SocketFailureTest, AShutDownReceiveWithBytesBufferedIsReportedAsTheClose) {
    // The server sends "one" and a part line, waits for a line from the client, then sends the
    // line's end.
    Server.Script({TFakeStep::Send("one\r\npart"), TFakeStep::ReadLine(), TFakeStep::SendLine("ial")});
    ConnectClient();
    EXPECT_EQ(Client.ReadLine(), "one");
    // Fills the buffer for up to 50 tries until the part line "part" is there.
    for (int i = 0; i < 50 && Client.BufferedInput().size() < 4; ++i) {
        Client.FillInputBuffer(true, 100);
    }
    ASSERT_EQ(Client.BufferedInput(), "part");
    // "GO" lets the server send "ial". Once the receive is made to fail with the shut-down code,
    // that end can never be read.
    Client.WriteLine("GO");
    Stack.RecvError = 10058;
    // Not the socket error: the bytes before it were data, and their end is
    // the close; a line without its end is never delivered.
    try {
        Client.ReadLine("", 5000);
        ADD_FAILURE() << "no exception";
    } catch (const EIdConnClosedGracefully& e) {
        EXPECT_STREQ(e.what(), "Connection Closed Gracefully.");
    }
    EXPECT_FALSE(Client.ReadLineTimedOut());
    EXPECT_FALSE(Client.Connected());
    // The buffered part line stays in the buffer and is not returned.
    EXPECT_EQ(Client.BufferedInput(), "part");
}

// A client whose Disconnect counts its calls and then fails, as a protocol
// client's closing command does on a socket that never connected.
class TCountingClient : public TOpenConnection<TIdTCPClient> {
public:
    using TOpenConnection::TOpenConnection;

    // Counts the call, runs the client's own Disconnect, then throws. This lets the test check
    // that Connect raises its first error rather than this one.
    void Disconnect() override {
        ++Disconnects;
        TIdTCPClient::Disconnect();
        throw EIdAlreadyConnected();
    }
    int Disconnects = 0;
};

TEST(ConnectCleanUpTest, AFailureAfterTheSocketIsMadeRunsDisconnectAndRaisesTheOriginalError) {
    struct TCase {
        const char* Step;
        bool RefuseSocket;
        std::string BoundIP;
        bool RefuseNoDelay;
        const char* Message;
        int Disconnects;
    };
    // Socket creation refused gives no Disconnect. A bad BoundIP, a refused option or a refused
    // connect each come after the socket exists and give exactly one Disconnect, while Connect
    // still raises the step's own error.
    const TCase cases[] = {
        {"socket", true, "", false, "Cannot allocate socket.", 0},
        {"bind", false, "1.2.3", false, "'' is not a valid integer value", 1},
        {"option", false, "", true, "Socket Error # 10042\r\nBad protocol option.", 1},
        {"connect", false, "", false, "Socket Error # 10061\r\nConnection refused.", 1},
    };
    for (const TCase& c : cases) {
        // Each case has its own stack and client, so no failure setting carries over.
        TFailingStack stack;
        TCountingClient client(stack);
        stack.RefuseSockets = c.RefuseSocket;
        stack.OptionError = c.RefuseNoDelay ? 10042 : 0;
        client.Host = "127.0.0.1";
        client.Port = UnusedLoopbackPort();
        client.BoundIP = c.BoundIP;
        // Nagle is off only in the option case, so the no-delay option is set, and refused, only
        // there.
        client.UseNagle = !c.RefuseNoDelay;
        try {
            client.Connect();
            ADD_FAILURE() << "no exception at " << c.Step;
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), c.Message) << c.Step;
        }
        // In every case the socket ends released, with handle -1.
        EXPECT_EQ(client.Disconnects, c.Disconnects) << c.Step;
        EXPECT_FALSE(client.Socket().IsAllocated()) << c.Step;
        EXPECT_EQ(client.Socket().OsHandle(), -1) << c.Step;
    }
}

TEST_F(ConnectionTest, AConnectThatTakesTooLongFailsLikeATimedOutConnect) {
    // A listener whose accept queue is full lets further handshakes hang. POP3
    // clients, because their clean-up writes "Quit" on the half-open socket,
    // which must fail at once rather than wait for the handshake.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and bind lets the system choose one, read back by getsockname.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // A backlog of 0 makes the accept queue full after very few handshakes, and later connects can
    // then hang.
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t length = sizeof(address);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    bool hung = false;
    // Early connects may complete and time out waiting for a greeting. A connect that hangs must
    // fail after the 300 ms ConnectTimeout with the code paired with "Connection timed out." and
    // leave the socket released.
    for (int i = 0; i < 8 && !hung; ++i) {
        TOpenConnection<TIdPOP3> pop;
        pop.Host = "127.0.0.1";
        pop.Port = ntohs(address.sin_port);
        pop.ConnectTimeout = 300;
        pop.ReadTimeout = 50;  // a handshake that completes waits in vain for a greeting
        const auto start = Clock::now();
        try {
            pop.Connect();
            ADD_FAILURE() << "no greeting can come";
        } catch (const EIdReadTimeout&) {
        } catch (const EIdSocketError& e) {
            const auto waited = Clock::now() - start;
            EXPECT_EQ(e.ErrorCode, 10060);
            EXPECT_STREQ(e.what(), "Socket Error # 10060\r\nConnection timed out.");
            EXPECT_GE(waited, 300ms);
            EXPECT_LT(waited, 3s);
            EXPECT_FALSE(pop.Socket().IsAllocated());
            hung = true;
        }
    }
    ::close(listener);
    // Some systems complete every handshake, and then there is no hanging connect to test.
    if (!hung) {
        GTEST_SKIP() << "this system completed every handshake; no hanging connect to time out";
    }
}

}  // namespace
