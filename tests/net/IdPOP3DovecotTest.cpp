// The POP3 client against a real server: a throw-away Dovecot on 127.0.0.1 (one for all the tests, reset before
// each) with a maildir the test fills itself.
// These show what the scripted fake cannot: that the lines the client writes make a real server log in, count and
// remove messages, and that only "Quit" makes the removal happen.

#include <gtest/gtest.h>

#include <string>

#include "net/IdException.h"
#include "net/IdPOP3.h"
#include "tests/fixtures/DovecotServer.h"

namespace {

constexpr size_t MailboxSize = 8;

class IdPOP3Dovecot : public ::testing::Test {
protected:
    void SetUp() override { Server.FillMailbox(MailboxSize); }

    // A client set up for the test server, with bounds that keep a broken exchange from hanging the test.
    void Configure(TIdPOP3& pop, const std::string& password) {
        pop.Host = "127.0.0.1";
        pop.Port = Server.Port();
        pop.UserId = Server.User();
        pop.Password = password;
        pop.ConnectTimeout = 5000;
        pop.ReadTimeout = 10000;
    }

    // Logs in, deletes messages 1..k and says "Quit".
    void DeleteAndQuit(int k) {
        TIdPOP3 pop;
        Configure(pop, Server.Password());
        pop.Connect();
        ASSERT_EQ(pop.CountMessages(), static_cast<int>(MailboxSize));
        for (int n = 1; n <= k; ++n) {
            EXPECT_TRUE(pop.DeleteMessage(n)) << "DELE " << n;
        }
        pop.Disconnect();
        EXPECT_FALSE(pop.Connected());
    }

    int CountInNewSession() {
        TIdPOP3 pop;
        Configure(pop, Server.Password());
        pop.Connect();
        int count = pop.CountMessages();
        pop.Disconnect();
        return count;
    }

    TDovecotServer& Server = TDovecotServer::Shared();
};

TEST_F(IdPOP3Dovecot, DeletingEveryMessageAndQuittingEmptiesTheMailbox) {
    DeleteAndQuit(MailboxSize);
    // Dovecot removes the files while it handles "Quit", which the client does not wait for.
    ASSERT_TRUE(Server.WaitForMessageCount(0)) << Server.MessageCount() << " left\n" << Server.Log();
    EXPECT_EQ(CountInNewSession(), 0);
}

TEST_F(IdPOP3Dovecot, AWrongPasswordRaisesTheServersRefusalAndLeavesNoConnection) {
    TIdPOP3 pop;
    Configure(pop, Server.Password() + "x");
    try {
        pop.Connect();
        FAIL() << "Connect accepted a wrong password";
    } catch (const EIdProtocolReplyError& e) {
        EXPECT_STREQ(e.what(), "-ERR [AUTH] Authentication failed.");
        EXPECT_EQ(e.ServerCode, 0);
    }
    EXPECT_FALSE(pop.Connected());
    // The clean-up "Quit" reached the server: it logs a refused login ended that way as aborted by logging out.
    EXPECT_TRUE(Server.WaitForLog("Aborted login by logging out")) << Server.Log();
    EXPECT_EQ(Server.MessageCount(), MailboxSize);
}

// Stopping after k deletions (the Cancel button) and quitting removes exactly those k.
class IdPOP3DovecotPartial : public IdPOP3Dovecot, public ::testing::WithParamInterface<int> {};

TEST_P(IdPOP3DovecotPartial, QuittingAfterSomeDeletionsLeavesTheRest) {
    const int k = GetParam();
    DeleteAndQuit(k);
    const size_t left = MailboxSize - static_cast<size_t>(k);
    // The session has ended with "Quit" once Dovecot logs it as logged out; only then is the count final.
    ASSERT_TRUE(Server.WaitForLog("Disconnected: Logged out")) << Server.Log();
    EXPECT_EQ(Server.MessageCount(), left);
    EXPECT_EQ(CountInNewSession(), static_cast<int>(left));
}

INSTANTIATE_TEST_SUITE_P(Deletions, IdPOP3DovecotPartial,
                         ::testing::Values(0, 1, 5, static_cast<int>(MailboxSize) - 1));

TEST_F(IdPOP3Dovecot, ASessionDroppedWithoutQuitDeletesNothing) {
    {
        TIdPOP3 pop;
        Configure(pop, Server.Password());
        pop.Connect();
        ASSERT_EQ(pop.CountMessages(), static_cast<int>(MailboxSize));
        for (int n = 1; n <= static_cast<int>(MailboxSize); ++n) {
            ASSERT_TRUE(pop.DeleteMessage(n));
        }
        // Destroyed while connected: the connection ends without "Quit".
    }
    // The mail process logs a session that ended without "Quit" as closed rather than logged out.
    ASSERT_TRUE(Server.WaitForLog("Disconnected: Connection closed top=")) << Server.Log();
    EXPECT_EQ(Server.MessageCount(), MailboxSize);
    EXPECT_EQ(CountInNewSession(), static_cast<int>(MailboxSize));
}

}  // namespace
