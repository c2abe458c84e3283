/*
 * Drives the POP3 client against a scripted fake server on loopback and checks both the exact
 * bytes the client writes and how each failure ends a session. The Pop3Test fixture points a
 * client at the fake with fixed credentials. A test scripts the server's side, often through
 * LoginThen, calls Connect, CountMessages, DeleteMessage and Disconnect, and then compares what
 * the server received once the client closed. The cases take in refused logins, servers that
 * close, reset or fall silent, malformed status lines, credentials with line breaks or NUL, bounds
 * that run out, and a client destroyed while logged in.
 */
#include "net/IdPOP3.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "net/IdException.h"
#include "platform/core/SysUtils.h"
#include "tests/fixtures/FakePop3Server.h"
#include "tests/fixtures/Loopback.h"
#include "tests/net/TOpenConnection.h"

namespace {

using namespace std::chrono_literals;

class Pop3Test : public ::testing::Test {
protected:
    void SetUp() override {
        Pop.Host = "127.0.0.1";
        Pop.Port = Server.Port();
        Pop.UserId = "alice";
        Pop.Password = "s3cret";
        // Bounds each read, so a script that stops answering ends the test rather than hanging it.
        Pop.ReadTimeout = 10000;
    }

    // The server's side of a login that succeeds, followed by `more`.
    static std::vector<TFakeStep> LoginThen(std::vector<TFakeStep> more) {
        // A login the client accepts: the greeting, then one reply each to USER and PASS.
        std::vector<TFakeStep> steps{TFakeStep::SendLine("+OK POP3 server ready"), TFakeStep::Reply("+OK"),
                                     TFakeStep::Reply("+OK logged in")};
        steps.insert(steps.end(), more.begin(), more.end());
        return steps;
    }

    // Everything the client sent on the first connection, once it has closed it.
    std::string SentByClient() {
        // Waiting for the close first means Received holds every byte, the final Quit included.
        EXPECT_TRUE(Server.WaitUntilClientClosed());
        return Server.Received();
    }

    TFakePop3Server Server;
    TOpenConnection<TIdPOP3> Pop;
};

TEST(Pop3DefaultsTest, APop3ClientStartsOnPort110WithEmptyCredentials) {
    TIdPOP3 pop;
    EXPECT_EQ(pop.Port, 110);
    EXPECT_EQ(pop.UserId, "");
    EXPECT_EQ(pop.Password, "");
    EXPECT_TRUE(pop.UseNagle);
    EXPECT_EQ(pop.MsgLineLength, 79);
    EXPECT_EQ(pop.MsgLineFold, "\t");
    EXPECT_FALSE(pop.Connected());
}

// Quit goes out in the mixed case the expected bytes show; the script takes it with ReadLine
// because Disconnect waits for no answer.
TEST_F(Pop3Test, ATypicalSessionExchangesExactlyTheseBytes) {
    Server.Script(LoginThen({TFakeStep::Reply("+OK 2 320"), TFakeStep::Reply("+OK message 1 deleted"),
                             TFakeStep::Reply("+OK message 2 deleted"), TFakeStep::ReadLine()}));
    Pop.Connect();
    EXPECT_TRUE(Pop.Connected());
    EXPECT_EQ(Pop.CountMessages(), 2);
    EXPECT_TRUE(Pop.DeleteMessage(1));
    EXPECT_TRUE(Pop.DeleteMessage(2));
    Pop.Disconnect();
    EXPECT_FALSE(Pop.Connected());
    EXPECT_EQ(SentByClient(), "USER alice\r\nPASS s3cret\r\nSTAT\r\nDELE 1\r\nDELE 2\r\nQuit\r\n");
}

TEST_F(Pop3Test, DisconnectRightAfterConnectSendsOnlyQuitAndReadsNoReply) {
    Server.Script(LoginThen({}));
    Pop.Connect();
    Pop.Disconnect();
    EXPECT_EQ(SentByClient(), "USER alice\r\nPASS s3cret\r\nQuit\r\n");
}

TEST_F(Pop3Test, EmptyCredentialsAreSentAsTheyAre) {
    Server.Script(LoginThen({}));
    Pop.UserId.clear();
    Pop.Password.clear();
    Pop.Connect();
    Pop.Disconnect();
    EXPECT_EQ(SentByClient(), "USER \r\nPASS \r\nQuit\r\n");
}

// With OnLogin set, Connect sends no USER or PASS; what the handler writes and reads is the whole
// login.
TEST_F(Pop3Test, AnOnLoginRunsInPlaceOfUserAndPass) {
    Server.Script({TFakeStep::SendLine("+OK ready"), TFakeStep::Reply("+OK welcome"), TFakeStep::ReadLine()});
    Pop.OnLogin = [](TIdPOP3* sender) {
        sender->WriteLine("APOP alice 0123");
        EXPECT_EQ(sender->ReadNonEmptyLine(), "+OK welcome");
    };
    Pop.Connect();
    EXPECT_TRUE(Pop.Connected());
    Pop.Disconnect();
    EXPECT_EQ(SentByClient(), "APOP alice 0123\r\nQuit\r\n");
}

TEST_F(Pop3Test, WhatAnOnLoginRaisesEndsConnectAsARefusedPasswordDoes) {
    Server.Script({TFakeStep::SendLine("+OK ready"), TFakeStep::ReadLine()});
    // An exception from OnLogin ends Connect like a refused reply: the clean-up Quit still goes
    // out and no session is left.
    Pop.OnLogin = [](TIdPOP3*) { throw EIdProtocolReplyError(0, "-ERR [AUTH] no"); };
    try {
        Pop.Connect();
        ADD_FAILURE() << "no exception";
    } catch (const EIdProtocolReplyError& e) {
        EXPECT_STREQ(e.what(), "-ERR [AUTH] no");
    }
    EXPECT_FALSE(Pop.Connected());
    EXPECT_EQ(SentByClient(), "Quit\r\n");
}

struct TRefusalCase {
    const char* Name;
    std::vector<TFakeStep> Steps;
    const char* Message;
    const char* Sent;
};

// Lets gtest show a failing case by its name instead of its steps.
void PrintTo(const TRefusalCase& c, std::ostream* os) {
    *os << c.Name;
}

class Pop3RefusalTest : public Pop3Test, public ::testing::WithParamInterface<TRefusalCase> {};

TEST_P(Pop3RefusalTest, ARefusedLoginSendsQuitAndReleasesTheSocket) {
    const TRefusalCase& c = GetParam();
    Server.Script(c.Steps);
    try {
        Pop.Connect();
        ADD_FAILURE() << "no exception";
    } catch (const EIdProtocolReplyError& e) {
        EXPECT_STREQ(e.what(), c.Message);
        // ServerCode is compared with what ReplyCodeOf makes of the same text; the "-ERR" replies
        // elsewhere give 0.
        EXPECT_EQ(e.ServerCode, TIdTCPConnection::ReplyCodeOf(c.Message));
    }
    EXPECT_FALSE(Pop.Connected());
    EXPECT_FALSE(Pop.Socket().IsAllocated());
    EXPECT_EQ(SentByClient(), c.Sent);
}

// The client stops at the first refused reply and writes only Quit after it; a greeting that does
// not start with "+OK", such as one starting "* OK", counts as refused.
INSTANTIATE_TEST_SUITE_P(
    Table, Pop3RefusalTest,
    ::testing::Values(
        TRefusalCase{"greeting", {TFakeStep::SendLine("-ERR go away")}, "-ERR go away", "Quit\r\n"},
        TRefusalCase{"greeting_not_ok", {TFakeStep::SendLine("* OK IMAP here")}, "* OK IMAP here", "Quit\r\n"},
        TRefusalCase{"user",
                     {TFakeStep::SendLine("+OK ready"), TFakeStep::Reply("-ERR unknown user")},
                     "-ERR unknown user",
                     "USER alice\r\nQuit\r\n"},
        TRefusalCase{"password",
                     {TFakeStep::SendLine("+OK ready"), TFakeStep::Reply("+OK"), TFakeStep::Reply("-ERR [AUTH] wrong")},
                     "-ERR [AUTH] wrong",
                     "USER alice\r\nPASS s3cret\r\nQuit\r\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Pop3Test, AServerThatClosesDuringTheLoginEndsItGracefully) {
    // USER is read, then half a line without CR LF is sent before the close; the unfinished line
    // is not taken as a reply, and Connect raises the close.
    Server.Script({TFakeStep::SendLine("+OK ready"), TFakeStep::ReadLine(), TFakeStep::Send("+OK half a li"),
                   TFakeStep::Close()});
    try {
        Pop.Connect();
        ADD_FAILURE() << "no exception";
    } catch (const EIdConnClosedGracefully& e) {
        EXPECT_STREQ(e.what(), "Connection Closed Gracefully.");
    }
    EXPECT_FALSE(Pop.Connected());
    EXPECT_EQ(SentByClient(), "USER alice\r\n") << "the Quit of the clean-up cannot go out";
}

TEST_F(Pop3Test, RefusedStatAndDeleLeaveTheSessionOpen) {
    // The "-ERR" replies to STAT and DELE raise without ending the session, so the third reply
    // still answers the next STAT.
    Server.Script(LoginThen({TFakeStep::Reply("-ERR mailbox locked"), TFakeStep::Reply("-ERR no such message"),
                             TFakeStep::Reply("+OK 1 10")}));
    Pop.Connect();
    try {
        Pop.CountMessages();
        ADD_FAILURE() << "no exception";
    } catch (const EIdProtocolReplyError& e) {
        EXPECT_STREQ(e.what(), "-ERR mailbox locked");
        EXPECT_EQ(e.ServerCode, 0);
    }
    EXPECT_TRUE(Pop.Connected());
    EXPECT_THROW(Pop.DeleteMessage(5), EIdProtocolReplyError);
    EXPECT_TRUE(Pop.Connected());
    EXPECT_EQ(Pop.CountMessages(), 1);
}

TEST_F(Pop3Test, AServerThatClosesInsteadOfAnsweringStatEndsTheSession) {
    Server.Script(LoginThen({TFakeStep::ReadLine(), TFakeStep::Close()}));
    Pop.Connect();
    // A close while a reply is awaited ends the session, so Disconnect then raises as it does with
    // no connection, and no Quit reaches the server.
    EXPECT_THROW(Pop.CountMessages(), EIdConnClosedGracefully);
    EXPECT_FALSE(Pop.Connected());
    EXPECT_THROW(Pop.Disconnect(), EIdConnClosedGracefully);
    EXPECT_EQ(SentByClient(), "USER alice\r\nPASS s3cret\r\nSTAT\r\n");
}

TEST_F(Pop3Test, ASocketThatFailsDuringACommandStaysOpenUntilTheFailingQuit) {
    Server.Script(LoginThen({TFakeStep::ReadLine(), TFakeStep::Reset()}));
    Pop.Connect();
    try {
        Pop.CountMessages();
        ADD_FAILURE() << "no exception";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.ErrorCode, 10054);
    }
    EXPECT_TRUE(Pop.Connected()) << "only Disconnect releases a socket that failed";
    // The "Quit" cannot be written on the reset connection; its error reaches
    // the caller and the socket is released all the same.
    EXPECT_THROW(Pop.Disconnect(), EIdSocketError);
    EXPECT_FALSE(Pop.Socket().IsAllocated());
}

TEST_F(Pop3Test, WithoutAConnectionEveryCommandRaisesClosedGracefully) {
    EXPECT_THROW(Pop.CountMessages(), EIdConnClosedGracefully);
    EXPECT_THROW(Pop.DeleteMessage(1), EIdConnClosedGracefully);
    EXPECT_THROW(Pop.Disconnect(), EIdConnClosedGracefully);
    // No script is given and the server counts no connection: each command fails before any socket
    // is opened.
    EXPECT_EQ(Server.Connections(), 0u);
}

struct TCountCase {
    const char* StatusLine;
    bool Ok;
    // Count is the value expected when Ok is true; otherwise CountText is the word named in the
    // conversion error.
    int32_t Count;
    const char* CountText;
};

void PrintTo(const TCountCase& c, std::ostream* os) {
    *os << "'" << c.StatusLine << "'";
}

class Pop3CountTest : public Pop3Test, public ::testing::WithParamInterface<TCountCase> {};

// The count is the text between the first and second spaces. "+OK 3" and "+OK  3 100" leave it
// empty and fail naming '', "$10" is read as hex 16, a leading zero or a lower-case status passes,
// and 2147483648 is one past the 32-bit range.
TEST_P(Pop3CountTest, TheCountIsTheSecondWordOfTheStatusLine) {
    const TCountCase& c = GetParam();
    Server.Script(LoginThen({TFakeStep::Reply(c.StatusLine), TFakeStep::Reply("+OK")}));
    Pop.Connect();
    if (c.Ok) {
        EXPECT_EQ(Pop.CountMessages(), c.Count);
    } else {
        try {
            Pop.CountMessages();
            ADD_FAILURE() << "no exception";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message, std::string("'") + c.CountText + "' is not a valid integer value");
        }
    }
    // Whether the count was read or refused, the second scripted "+OK" still answers DELE 1.
    EXPECT_TRUE(Pop.Connected()) << "a bad count leaves the session open";
    EXPECT_TRUE(Pop.DeleteMessage(1));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Pop3CountTest,
    ::testing::Values(TCountCase{"+OK 2 320", true, 2, ""}, TCountCase{"+OK 3 100", true, 3, ""},
                      TCountCase{"+OK 0 0", true, 0, ""}, TCountCase{"+OK 3 100 and more words", true, 3, ""},
                      TCountCase{"+ok 3 100", true, 3, ""}, TCountCase{"+OK 007 1", true, 7, ""},
                      TCountCase{"+OK $10 1", true, 16, ""}, TCountCase{"+OK 2147483647 1", true, 2147483647, ""},
                      TCountCase{"+OK 3", false, 0, ""}, TCountCase{"+OK", false, 0, ""},
                      TCountCase{"+OK  3 100", false, 0, ""}, TCountCase{"+OK many 100", false, 0, "many"},
                      TCountCase{"+OK 2147483648 1", false, 0, "2147483648"},
                      TCountCase{"+OK 3x 100", false, 0, "3x"}));

TEST_F(Pop3Test, DeleteMessageSendsTheNumberItIsGiven) {
    Server.Script(LoginThen({TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK"),
                             TFakeStep::Reply("+OK"), TFakeStep::ReadLine()}));
    Pop.Connect();
    // The number goes out unchecked, zero and negative included.
    for (int32_t number : {7, 0, -1, 2147483647}) {
        EXPECT_TRUE(Pop.DeleteMessage(number));
    }
    Pop.Disconnect();
    EXPECT_EQ(SentByClient(),
              "USER alice\r\nPASS s3cret\r\nDELE 7\r\nDELE 0\r\nDELE -1\r\nDELE 2147483647\r\nQuit\r\n");
}

TEST_F(Pop3Test, CredentialsWithLineBreaksOrNulAreRefusedBeforeAnyConnect) {
    struct TCase {
        std::string UserId;
        std::string Password;
        const char* Message;
    };
    const TCase cases[] = {
        {"alice\r\nDELE 1", "pw", "The user id must not contain line breaks or NUL characters."},
        {"alice\n", "pw", "The user id must not contain line breaks or NUL characters."},
        {std::string("al\0ice", 6), "pw", "The user id must not contain line breaks or NUL characters."},
        {"alice", "pw\rDELE 1", "The password must not contain line breaks or NUL characters."},
        {"alice", std::string("p\0w", 3), "The password must not contain line breaks or NUL characters."},
    };
    // Each refusal comes before a socket is allocated, so none of these texts reaches the server.
    for (const TCase& c : cases) {
        Pop.UserId = c.UserId;
        Pop.Password = c.Password;
        try {
            Pop.Connect();
            ADD_FAILURE() << "no exception";
        } catch (const EIdInvalidCommandText& e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
        EXPECT_FALSE(Pop.Socket().IsAllocated());
    }
    // The first connection the server ever sees is the valid login below.
    Server.Script(LoginThen({}));
    Pop.UserId = "bob";
    Pop.Password = "pw";
    Pop.Connect();
    Pop.Disconnect();
    EXPECT_EQ(SentByClient(), "USER bob\r\nPASS pw\r\nQuit\r\n");
    EXPECT_EQ(Server.Connections(), 1u);
}

TEST_F(Pop3Test, ABoundThatRunsOutDuringTheLoginIsReportedAsItself) {
    // The bound has dropped the connection, so the clean-up "Quit" fails; that
    // failure must not hide the reason.
    struct TCase {
        std::vector<TFakeStep> Steps;
        const char* Message;
    };
    const TCase cases[] = {
        {{TFakeStep::Silence(5s)}, "Read timed out."},
        {{TFakeStep::SendLine("+OK ready"), TFakeStep::ReadLine(), TFakeStep::Send(std::string(300, 'x'))},
         "Max line length exceeded."},
    };
    // Small bounds make each case run out fast: a 5 s silence outlasts a read timeout of 200, and
    // 300 bytes with no line end pass a limit of 100.
    Pop.ReadTimeout = 200;
    Pop.MaxLineLength = 100;
    for (const TCase& c : cases) {
        // The script is set anew for each case, and Connect on the same client opens a fresh
        // connection after the failed one.
        Server.Script(c.Steps);
        try {
            Pop.Connect();
            ADD_FAILURE() << "no exception";
        } catch (const EIdBoundExceeded& e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
        EXPECT_FALSE(Pop.Connected());
    }
    // One connection per case, so the first failure did not block the second Connect.
    EXPECT_EQ(Server.Connections(), 2u);
}

TEST_F(Pop3Test, ASilentServerEndsACommandWithReadTimedOut) {
    Server.Script(LoginThen({TFakeStep::ReadLine(), TFakeStep::Silence(5s)}));
    Pop.Connect();
    // A ReadTimeout changed after Connect still bounds the next command's read.
    Pop.ReadTimeout = 200;
    EXPECT_THROW(Pop.DeleteMessage(1), EIdReadTimeout);
    // Unlike a reset, a timeout ends the session.
    EXPECT_FALSE(Pop.Connected());
}

TEST_F(Pop3Test, ARefusedConnectionReachesTheCallerAndASecondConnectWorks) {
    Pop.Port = UnusedLoopbackPort();
    try {
        Pop.Connect();
        ADD_FAILURE() << "no exception";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.ErrorCode, 10061);
        EXPECT_STREQ(e.what(), "Socket Error # 10061\r\nConnection refused.");
    }
    // The refused attempt's socket is released, so the same client can connect again below.
    EXPECT_FALSE(Pop.Socket().IsAllocated());

    Server.Script(LoginThen({}));
    Pop.Port = Server.Port();
    Pop.Connect();
    Pop.Disconnect();
    EXPECT_EQ(SentByClient(), "USER alice\r\nPASS s3cret\r\nQuit\r\n");
}

TEST_F(Pop3Test, ConnectOnAConnectedClientRaisesAndKeepsTheSession) {
    Server.Script(LoginThen({TFakeStep::Reply("+OK 4 400")}));
    Pop.Connect();
    // The second Connect raises without touching the open session; the scripted STAT reply still
    // comes back.
    EXPECT_THROW(Pop.Connect(), EIdAlreadyConnected);
    EXPECT_EQ(Pop.CountMessages(), 4);
}

TEST_F(Pop3Test, DestroyingALoggedInClientSendsNothingMore) {
    Server.Script(LoginThen({}));
    auto doomed = std::make_unique<TIdPOP3>();
    doomed->Host = "127.0.0.1";
    doomed->Port = Server.Port();
    doomed->UserId = "alice";
    doomed->Password = "s3cret";
    doomed->Connect();
    // The client is destroyed while logged in, and the bytes received show that no Quit goes out.
    doomed.reset();
    EXPECT_EQ(SentByClient(), "USER alice\r\nPASS s3cret\r\n");
}

}  // namespace
