// Runs inside a private network namespace (only loopback, no name server
// reachable), so a failing name lookup is quick and never asks a real DNS
// server, and a server may listen on the POP3 port 110 itself.

#include <gtest/gtest.h>

#include <string>

#include "net/IdException.h"
#include "net/IdPOP3.h"
#include "net/IdStackWinsock.h"
#include "tests/fixtures/FakePop3Server.h"
#include "tests/net/TOpenConnection.h"

namespace {

TEST(UnknownHostTest, AFailedLookupRaisesItsCodeWithAnEmptyTextAndReleasesTheSocket) {
    for (const char* host : {"no-such-host.invalid", "", "10.0.0.1 "}) {
        TOpenConnection<TIdPOP3> pop;
        pop.Host = host;
        try {
            pop.Connect();
            ADD_FAILURE() << "no exception for '" << host << "'";
        } catch (const EIdSocketError& e) {
            EXPECT_GE(e.ErrorCode, 11001) << host;
            EXPECT_LE(e.ErrorCode, 11004) << host;
            EXPECT_EQ(e.Message, "Socket Error # " + std::to_string(e.ErrorCode) + "\r\n") << host;
        }
        EXPECT_FALSE(pop.Socket().IsAllocated());
        EXPECT_EQ(pop.Socket().RemoteIP(), "");
    }
}

TEST(HostByNameTest, ANameIsResolvedToItsIPv4AddressAsDottedText) {
    // Found in the hosts file; no name server is reachable here anyway.
    TIdStackWinsock stack;
    EXPECT_EQ(stack.HostByName("localhost"), "127.0.0.1");
}

TEST(DefaultPortTest, APop3ClientReachesLocalhostOnPort110WithoutALookup) {
    TFakePop3Server server(110);
    server.Script({TFakeStep::SendLine("+OK ready"), TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK"),
                   TFakeStep::Reply("+OK 0 0"), TFakeStep::ReadLine()});
    TOpenConnection<TIdPOP3> pop;
    pop.Host = "localhost";
    pop.UserId = "u";
    pop.Password = "p";
    pop.ReadTimeout = 10000;
    pop.Connect();
    EXPECT_EQ(pop.Socket().RemoteIP(), "127.0.0.1");
    EXPECT_EQ(pop.Socket().RemotePort(), 110);
    EXPECT_EQ(pop.CountMessages(), 0);
    pop.Disconnect();
    ASSERT_TRUE(server.WaitUntilClientClosed());
    EXPECT_EQ(server.Received(), "USER u\r\nPASS p\r\nSTAT\r\nQuit\r\n");
}

}  // namespace
