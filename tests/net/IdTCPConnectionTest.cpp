#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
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

class ConnectionTest : public ::testing::Test {
protected:
    void ConnectClient() {
        client.Host = "127.0.0.1";
        client.Port = server.Port();
        client.Connect();
    }

    // Sends a command and waits for its reply, so that everything written
    // before it has reached the server.
    void SyncWithServer() { client.SendCommand("SYNC", 1); }

    FakePop3Server server;
    TOpenConnection<TIdTCPClient> client;

    void SetUp() override { client.ReadTimeout = 10000; }
};

TEST_F(ConnectionTest, TwoLinesOfOneReceiveAreReadOneAfterTheOther) {
    server.Script({FakeStep::Send("first\r\nsecond\r\n")});
    ConnectClient();
    EXPECT_EQ(client.ReadLine(), "first");
    EXPECT_EQ(client.BufferedInput(), "second\r\n") << "the second line must already be buffered";
    EXPECT_EQ(client.ReadLine("", 0), "second");
    EXPECT_FALSE(client.ReadLineTimedOut());
}

TEST_F(ConnectionTest, ALineSplitOverManyReceivesComesBackWhole) {
    const std::string line = "+OK this line arrives three bytes at a time";
    server.Script({FakeStep::SendInPieces(line + "\r\n", 3)});
    ConnectClient();
    EXPECT_EQ(client.ReadLine(), line);
    EXPECT_EQ(client.BufferedInput().size(), 0u);
}

TEST_F(ConnectionTest, ATerminatorSplitBetweenTwoReceivesIsFound) {
    server.Script({FakeStep::SendInPieces("abc<END>def", 5)});
    ConnectClient();
    EXPECT_EQ(client.ReadLine("<END>", 5000), "abc");
    EXPECT_EQ(client.ReadLine("", 0), "") << "the rest has no line end";
    EXPECT_TRUE(client.ReadLineTimedOut());
}

TEST_F(ConnectionTest, LineEndsReadAlike) {
    server.Script({FakeStep::Send("crlf\r\nlf\ncrcrlf\r\r\nagain\r\r\nx\r\r\nexplicit\r\r\n")});
    ConnectClient();
    EXPECT_EQ(client.ReadLine(), "crlf");
    EXPECT_EQ(client.ReadLine(), "lf");
    EXPECT_EQ(client.ReadLine(), "crcrlf\r") << "only one CR is removed";
    EXPECT_EQ(client.ReadNonEmptyLine(), "again");
    EXPECT_EQ(client.ReadLine("\n", 1000), "x\r\r") << "an explicit terminator removes nothing";
    EXPECT_EQ(client.ReadLine("\r\n", 1000), "explicit\r");
}

TEST_F(ConnectionTest, BlankLinesAreSkippedAndReplyLinesTrimmed) {
    server.Script({FakeStep::Send("\r\n   \r\n\t\r\n\r\r\n \t +ok hello \t\r\n")});
    ConnectClient();
    EXPECT_EQ(client.ReadReply({1}), 1);
    EXPECT_EQ(client.ReplyLines(), std::vector<std::string>{"+ok hello"});
    EXPECT_EQ(client.ReplyText(), "+ok hello");
}

TEST_F(ConnectionTest, AMultiLineReplyEndsAtItsMarkerOrAShortLine) {
    server.Script(
        {FakeStep::Send("250-first\r\n\r\n250-second\r\n250 last\r\n"
                        "abc-one\r\nABC two\r\n"
                        "123-x\r\nok\r\n")});
    ConnectClient();
    EXPECT_EQ(client.ReadReply({}), 250);
    EXPECT_EQ(client.ReplyLines(), (std::vector<std::string>{"250-first", "250-second", "250 last"}));
    EXPECT_EQ(client.ReadReply({}), 0);
    EXPECT_EQ(client.ReplyLines(), (std::vector<std::string>{"abc-one", "ABC two"})) << "the marker ignores case";
    EXPECT_EQ(client.ReadReply({}), 0);
    EXPECT_EQ(client.ReplyLines(), (std::vector<std::string>{"123-x", "ok"}));
}

TEST_F(ConnectionTest, AReplyCutOffPartWayKeepsItsLinesAndThePreviousCode) {
    server.Script({FakeStep::Send("+OK first\r\n250-one\r\n250-two\r\n"), FakeStep::Close()});
    ConnectClient();
    EXPECT_EQ(client.ReadReply({}), 1);
    EXPECT_THROW(client.ReadReply({}), EIdConnClosedGracefully);
    EXPECT_EQ(client.ReplyLines(), (std::vector<std::string>{"250-one", "250-two"}));
    EXPECT_EQ(client.ReplyCode(), 1) << "no reply was complete to classify";
}

TEST_F(ConnectionTest, SendCommandWritesTheEmptyTextAsABareLineEnd) {
    server.Script({FakeStep::Reply("+OK")});
    ConnectClient();
    EXPECT_EQ(client.SendCommand("", 1), 1);
    EXPECT_EQ(server.Received(), "\r\n");
}

TEST_F(ConnectionTest, SendCommandWithTheOneNulTextOnlyReadsAReply) {
    server.Script({FakeStep::SendLine("+OK unasked"), FakeStep::Reply("+OK")});
    ConnectClient();
    EXPECT_EQ(client.SendCommand(std::string(1, '\0'), 1), 1);
    EXPECT_EQ(client.ReplyText(), "+OK unasked");
    SyncWithServer();
    EXPECT_EQ(server.Received(), "SYNC\r\n");
}

TEST_F(ConnectionTest, ARefusedReplyRaisesWithTheLineAndLeavesTheConnectionOpen) {
    server.Script({FakeStep::Reply("-ERR no such message"), FakeStep::Reply("-ERR again"),
                   FakeStep::Reply("-ERR once more"), FakeStep::Reply("+OK")});
    ConnectClient();
    try {
        client.SendCommand("DELE 9", 1);
        ADD_FAILURE() << "no exception";
    } catch (const EIdProtocolReplyError& e) {
        EXPECT_STREQ(e.what(), "-ERR no such message");
        EXPECT_EQ(e.ServerCode, 0);
    }
    EXPECT_EQ(client.ReplyCode(), 0);
    EXPECT_TRUE(client.Connected());
    EXPECT_EQ(client.SendCommand("RSET", -1), 0) << "code -1 accepts every reply";
    EXPECT_EQ(client.SendCommand("RSET", {}), 0) << "so does the empty list";
    EXPECT_EQ(client.SendCommand("NOOP", TIdReplyCodes{0, 1}), 1);
}

TEST_F(ConnectionTest, WriteLineRefusesLineBreaksAndNulAndSendsNothing) {
    server.Script({FakeStep::Reply("+OK")});
    ConnectClient();
    for (const std::string& text : {std::string("USER a\r\nDELE 1"), std::string("a\rb"), std::string("a\nb"),
                                    std::string("a\0b", 3), std::string("\r\n")}) {
        EXPECT_THROW(client.WriteLine(text), EIdInvalidCommandText);
        EXPECT_THROW(client.SendCommand(text, 1), EIdInvalidCommandText);
    }
    SyncWithServer();
    EXPECT_EQ(server.Received(), "SYNC\r\n");
}

TEST_F(ConnectionTest, ThePeersCloseIsNoticedByTheNextReadAndEndsTheConnection) {
    server.Script({FakeStep::Send("one\r\ntwo\r\npartial"), FakeStep::Close()});
    ConnectClient();
    EXPECT_EQ(client.ReadLine(), "one");
    EXPECT_EQ(client.ReadLine(), "two");
    // The read that meets the close with bytes still buffered returns early;
    // the next one that would have to wait raises.
    EXPECT_EQ(client.ReadLine(), "");
    EXPECT_TRUE(client.ReadLineTimedOut());
    try {
        client.ReadLine();
        ADD_FAILURE() << "a last line without its line end must not be delivered";
    } catch (const EIdConnClosedGracefully& e) {
        EXPECT_STREQ(e.what(), "Connection Closed Gracefully.");
    }
    EXPECT_FALSE(client.Connected());
    EXPECT_TRUE(client.PeerClosed());
    EXPECT_THROW(client.WriteLine("Quit"), EIdConnClosedGracefully);
    EXPECT_TRUE(server.WaitUntilClientClosed());
    EXPECT_EQ(server.Received(), "") << "nothing may be written after the close";
}

TEST_F(ConnectionTest, ConnectedIsFalseWithoutEverConnectingAndRaisesNothing) {
    EXPECT_FALSE(client.Connected());
    EXPECT_FALSE(client.PeerClosed());
    EXPECT_THROW(client.WriteLine("NOOP"), EIdConnClosedGracefully);
    EXPECT_THROW(client.ReadLine(), EIdConnClosedGracefully);
}

TEST_F(ConnectionTest, ASilentServerEndsTheReplyWaitWithReadTimedOut) {
    server.Script({FakeStep::Silence(5s)});
    ConnectClient();
    client.ReadTimeout = 200;
    const auto start = Clock::now();
    try {
        client.ReadReply({1});
        ADD_FAILURE() << "no exception";
    } catch (const EIdReadTimeout& e) {
        EXPECT_STREQ(e.what(), "Read timed out.");
    }
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, 200ms);
    EXPECT_LT(waited, 4s);
    EXPECT_FALSE(client.Connected()) << "the connection must be dropped";
}

TEST_F(ConnectionTest, TheReplyTimeBoundsTheWholeLineNotEachPiece) {
    // The whole line takes about 3.7 s; a bound on each wait alone would let it through.
    server.Script({FakeStep::SendInPieces("+OK trickling in one byte at a time\r\n", 1, 100ms)});
    ConnectClient();
    client.ReadTimeout = 400;
    const auto start = Clock::now();
    EXPECT_THROW(client.ReadNonEmptyLine(), EIdReadTimeout);
    EXPECT_LT(Clock::now() - start, 3s);
    EXPECT_FALSE(client.Connected());
}

TEST_F(ConnectionTest, AStreamOfBlankLinesCannotHoldTheReplyWaitOpen) {
    std::string blankLines;
    for (int i = 0; i < 1000; ++i) {
        blankLines += " \r\n";
    }
    server.Script({FakeStep::SendInPieces(blankLines, 3, 3ms)});
    ConnectClient();
    client.ReadTimeout = 300;
    const auto start = Clock::now();
    EXPECT_THROW(client.ReadReply({1}), EIdReadTimeout);
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_FALSE(client.Connected());
}

TEST_F(ConnectionTest, AnEndlessTrickleOfContinuationLinesEndsWithinTheReplyBound) {
    // Every line comes well within the bound; the reply as a whole never ends.
    std::string lines;
    for (int i = 0; i < 200; ++i) {
        lines += "+OK-more " + std::to_string(i) + "\r\n";
    }
    server.Script({FakeStep::SendInPieces(lines, 14, 20ms)});
    ConnectClient();
    client.ReadTimeout = 400;
    const auto start = Clock::now();
    EXPECT_THROW(client.ReadReply({1}), EIdReadTimeout);
    EXPECT_LT(Clock::now() - start, 1500ms);
    EXPECT_FALSE(client.Connected());
}

TEST_F(ConnectionTest, TheLinesKeptOfALongReplyAreCappedAndTheDecidingLastOneStays) {
    std::string reply;
    for (int i = 0; i < 5000; ++i) {
        reply += "+OK-line " + std::to_string(i) + "\r\n";
    }
    reply += "+OK done\r\n";
    server.Script({FakeStep::Send(reply)});
    ConnectClient();
    client.MaxReplyLines = 10;
    EXPECT_EQ(client.ReadReply({1}), 1);
    ASSERT_EQ(client.ReplyLines().size(), 10u);
    EXPECT_EQ(client.ReplyLines().front(), "+OK-line 0");
    EXPECT_EQ(client.ReplyText(), "+OK done");
}

TEST_F(ConnectionTest, ReadLineWithATimeOutReturnsEmptyAndKeepsTheConnection) {
    server.Script({FakeStep::Silence(300ms), FakeStep::SendLine("late")});
    ConnectClient();
    EXPECT_EQ(client.ReadLine("", 50), "");
    EXPECT_TRUE(client.ReadLineTimedOut());
    EXPECT_TRUE(client.Connected());
    EXPECT_EQ(client.ReadLine("", 5000), "late");
    EXPECT_FALSE(client.ReadLineTimedOut());
}

TEST_F(ConnectionTest, ALineAtTheBoundPassesAndOneBeyondItDropsTheConnection) {
    const std::string atBound(100, 'a');
    server.Script({FakeStep::Send(atBound + "\r\n" + atBound + "b\n")});
    ConnectClient();
    client.MaxLineLength = 100;
    EXPECT_EQ(client.ReadLine(), atBound);
    try {
        client.ReadLine();
        ADD_FAILURE() << "no exception";
    } catch (const EIdMaxLineLengthExceeded& e) {
        EXPECT_STREQ(e.what(), "Max line length exceeded.");
    }
    EXPECT_FALSE(client.Connected());
}

TEST_F(ConnectionTest, AnEndlessLineIsCutOffWithBoundedMemory) {
    server.Script({FakeStep::SendInPieces(std::string(1 << 20, 'x'), 16384, 1ms)});
    ConnectClient();
    client.MaxLineLength = 1000;
    EXPECT_THROW(client.ReadNonEmptyLine(), EIdMaxLineLengthExceeded);
    EXPECT_FALSE(client.Connected());
    EXPECT_LE(client.BufferedInput().size(), client.MaxLineLength + static_cast<size_t>(client.RecvBufferSize));
}

TEST_F(ConnectionTest, DestroyingAConnectedObjectSendsNothing) {
    server.Script({FakeStep::SendLine("+OK hello")});
    auto doomed = std::make_unique<TOpenConnection<TIdTCPClient>>();
    doomed->Host = "127.0.0.1";
    doomed->Port = server.Port();
    doomed->Connect();
    doomed->ReadReply({1});
    doomed.reset();
    EXPECT_TRUE(server.WaitUntilClientClosed());
    EXPECT_EQ(server.Received(), "");
}

TEST_F(ConnectionTest, ARefusedConnectReleasesTheSocketAndASecondConnectWorks) {
    server.Script({FakeStep::Reply("+OK")});
    client.Host = "127.0.0.1";
    client.Port = UnusedLoopbackPort();
    try {
        client.Connect();
        ADD_FAILURE() << "no exception";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.ErrorCode, 10061);
        EXPECT_STREQ(e.what(), "Socket Error # 10061\r\nConnection refused.");
    }
    EXPECT_FALSE(client.Socket().IsAllocated());
    EXPECT_EQ(client.Socket().OsHandle(), -1);
    EXPECT_EQ(client.Socket().IP(), "");
    EXPECT_EQ(client.Socket().Port(), 0);
    EXPECT_EQ(client.Socket().RemoteIP(), "");
    EXPECT_EQ(client.Socket().RemotePort(), 0);

    client.Port = server.Port();
    client.Connect();
    EXPECT_EQ(client.SendCommand("NOOP", 1), 1);
    EXPECT_EQ(server.Received(), "NOOP\r\n");
}

TEST_F(ConnectionTest, ConnectWhileConnectedRaisesAndLeavesTheConnectionAlone) {
    server.Script({FakeStep::Reply("+OK")});
    ConnectClient();
    const int socket = client.Socket().OsHandle();
    try {
        client.Connect();
        ADD_FAILURE() << "no exception";
    } catch (const EIdAlreadyConnected& e) {
        EXPECT_STREQ(e.what(), "Already connected.");
    }
    EXPECT_EQ(client.Socket().OsHandle(), socket);
    EXPECT_EQ(client.SendCommand("NOOP", 1), 1);
    EXPECT_EQ(server.Connections(), 1u);
}

TEST_F(ConnectionTest, ConnectWhileConnectedRaisesEvenAfterThePeerClosed) {
    server.Script({FakeStep::Close()});
    ConnectClient();
    std::this_thread::sleep_for(100ms);
    EXPECT_THROW(client.Connect(), EIdAlreadyConnected);
}

TEST_F(ConnectionTest, TheAddressesAreThoseTheSystemReports) {
    server.Script({});
    client.Host = "$7F.0.0.1";
    client.Port = server.Port();
    client.Connect();
    EXPECT_EQ(client.Socket().RemoteIP(), "127.0.0.1");
    EXPECT_EQ(client.Socket().RemotePort(), server.Port());
    EXPECT_EQ(client.Socket().IP(), "127.0.0.1");
    EXPECT_GT(client.Socket().Port(), 0);
}

TEST_F(ConnectionTest, StatusReportsFollowTheConnection) {
    server.Script({});
    std::vector<std::string> reports;
    client.OnStatus = [&](TIdComponent*, TIdStatus, const std::string& text) { reports.push_back(text); };
    bool connectedFired = false;
    client.OnConnected = [&](TIdTCPClient*) { connectedFired = true; };
    client.Host = "LocalHost";
    client.Port = server.Port();
    client.Connect();
    client.Disconnect();
    EXPECT_TRUE(connectedFired);
    EXPECT_EQ(reports, (std::vector<std::string>{"Resolving hostname LocalHost.", "Connecting to 127.0.0.1.",
                                                 "Connected.", "Disconnecting from 127.0.0.1.", "Not connected."}));
}

TEST_F(ConnectionTest, NagleCanBeSwitchedOff) {
    server.Script({});
    server.Script({});
    for (bool nagle : {true, false}) {
        TOpenConnection<TIdTCPClient> c;
        c.Host = "127.0.0.1";
        c.Port = server.Port();
        c.UseNagle = nagle;
        c.Connect();
        int noDelay = -1;
        socklen_t length = sizeof(noDelay);
        ASSERT_EQ(::getsockopt(c.Socket().OsHandle(), IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
        EXPECT_EQ(noDelay != 0, !nagle);
    }
}

TEST_F(ConnectionTest, BytesOfAnEarlierConnectionAreNeverReadOnANewOne) {
    server.Script({FakeStep::Send("+OK first\r\n+OK stale\r\n")});
    server.Script({FakeStep::SendLine("+OK fresh")});
    ConnectClient();
    EXPECT_EQ(client.ReadNonEmptyLine(), "+OK first");
    client.Disconnect();
    client.Connect();
    EXPECT_EQ(client.ReadNonEmptyLine(), "+OK fresh");
}

TEST_F(ConnectionTest, AResetIsASocketErrorThatLeavesTheSocketToDisconnect) {
    server.Script({FakeStep::Reset()});
    ConnectClient();
    ASSERT_TRUE(server.WaitUntilClientClosed());
    try {
        client.ReadLine();
        ADD_FAILURE() << "no exception";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.ErrorCode, 10054);
        EXPECT_STREQ(e.what(), "Socket Error # 10054\r\nConnection reset by peer.");
    }
    EXPECT_TRUE(client.Connected());
    client.Disconnect();
    EXPECT_FALSE(client.Connected());
}

TEST_F(ConnectionTest, WritingToAConnectionThePeerHasDroppedRaisesInsteadOfEndingTheProcess) {
    server.Script({FakeStep::Reset()});
    ConnectClient();
    ASSERT_TRUE(server.WaitUntilClientClosed());
    int failures = 0;
    int lastCode = 0;
    for (int attempt = 0; attempt < 10 && client.Socket().IsAllocated(); ++attempt) {
        try {
            client.WriteLine("NOOP");
        } catch (const EIdSocketError& e) {
            ++failures;
            lastCode = e.ErrorCode;
        }
    }
    EXPECT_GE(failures, 1);
    EXPECT_TRUE(lastCode == 10054 || lastCode == 10058) << lastCode;
}

// A stack that makes chosen calls fail with a chosen code; every other call
// goes to the system as usual.
class TFailingStack : public TIdStackWinsock {
public:
    int WSSocket(int family, int type, int protocol) override {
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
    int LastSocketError() override { return FailedWith != 0 ? FailedWith : TIdStackWinsock::LastSocketError(); }

    bool RefuseSockets = false;
    int RecvError = 0;
    int SendError = 0;
    int OptionError = 0;

private:
    // -1 with `code` as the last error when a code is chosen, else the system's call.
    template <class TCall>
    int FailOr(int code, TCall call) {
        FailedWith = code;
        return code != 0 ? -1 : call();
    }

    int FailedWith = 0;
};

// A client on a TFailingStack of its own.
class SocketFailureTest : public ::testing::Test {
protected:
    void SetUp() override { client.ReadTimeout = 10000; }

    void ConnectClient() {
        client.Host = "127.0.0.1";
        client.Port = server.Port();
        client.Connect();
    }

    TFailingStack stack;
    FakePop3Server server;
    TOpenConnection<TIdTCPClient> client{stack};
};

TEST_F(SocketFailureTest, OnlyAShutDownSocketIsReleasedByAFailedCall) {
    struct TCase {
        bool OnSend;
        int Code;
        const char* Message;
        bool Released;
    };
    const TCase cases[] = {
        {false, 10058, "Socket Error # 10058\r\nCannot send or receive after socket is closed.", true},
        {true, 10058, "Socket Error # 10058\r\nCannot send or receive after socket is closed.", true},
        {false, 10054, "Socket Error # 10054\r\nConnection reset by peer.", false},
        {true, 10054, "Socket Error # 10054\r\nConnection reset by peer.", false},
    };
    for (const TCase& c : cases) {
        server.Script({FakeStep::SendLine("+OK")});
        ConnectClient();
        (c.OnSend ? stack.SendError : stack.RecvError) = c.Code;
        try {
            if (c.OnSend) {
                client.WriteLine("NOOP");
            } else {
                client.ReadLine();
            }
            ADD_FAILURE() << "no exception for " << c.Code;
        } catch (const EIdSocketError& e) {
            EXPECT_EQ(e.ErrorCode, c.Code);
            EXPECT_STREQ(e.what(), c.Message);
        }
        EXPECT_EQ(client.Socket().IsAllocated(), !c.Released) << c.Code << (c.OnSend ? " on send" : " on receive");
        EXPECT_EQ(client.PeerClosed(), c.Released) << c.Code;
        stack.SendError = stack.RecvError = 0;
        client.Disconnect();
    }
    for (size_t connection = 0; connection < std::size(cases); ++connection) {
        EXPECT_EQ(server.Received(connection), "") << "no failed write may reach the server";
    }
}

TEST_F(SocketFailureTest, AShutDownReceiveWithBytesBufferedEndsTheDataWithoutAnError) {
    server.Script({FakeStep::Send("one\r\npart"), FakeStep::ReadLine(), FakeStep::SendLine("ial")});
    ConnectClient();
    EXPECT_EQ(client.ReadLine(), "one");
    for (int i = 0; i < 50 && client.BufferedInput().size() < 4; ++i) {
        client.FillInputBuffer(true, 100);
    }
    ASSERT_EQ(client.BufferedInput(), "part");
    client.WriteLine("GO");
    stack.RecvError = 10058;
    EXPECT_EQ(client.ReadLine("", 5000), "");
    EXPECT_TRUE(client.ReadLineTimedOut());
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(client.BufferedInput(), "part");
    EXPECT_THROW(client.ReadLine(), EIdConnClosedGracefully) << "a line without its end is never delivered";
}

// A client whose Disconnect counts its calls and then fails, as a protocol
// client's closing command does on a socket that never connected.
class TCountingClient : public TOpenConnection<TIdTCPClient> {
public:
    using TOpenConnection::TOpenConnection;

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
    const TCase cases[] = {
        {"socket", true, "", false, "Cannot allocate socket.", 0},
        {"bind", false, "1.2.3", false, "'' is not a valid integer value", 1},
        {"option", false, "", true, "Socket Error # 10042\r\nBad protocol option.", 1},
        {"connect", false, "", false, "Socket Error # 10061\r\nConnection refused.", 1},
    };
    for (const TCase& c : cases) {
        TFailingStack stack;
        TCountingClient client(stack);
        stack.RefuseSockets = c.RefuseSocket;
        stack.OptionError = c.RefuseNoDelay ? 10042 : 0;
        client.Host = "127.0.0.1";
        client.Port = UnusedLoopbackPort();
        client.BoundIP = c.BoundIP;
        client.UseNagle = !c.RefuseNoDelay;
        try {
            client.Connect();
            ADD_FAILURE() << "no exception at " << c.Step;
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), c.Message) << c.Step;
        }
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
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t length = sizeof(address);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    bool hung = false;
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
    if (!hung) {
        GTEST_SKIP() << "this system completed every handshake; no hanging connect to time out";
    }
}

}  // namespace
