// Runs inside a private network namespace: a Dovecot with its default rule against plain-text logins listens on an
// address that is not loopback, so it treats the session as insecure, as a real provider's server does. The
// addresses exist only inside the namespace.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "net/IdException.h"
#include "net/IdPOP3.h"
#include "tests/fixtures/DovecotServer.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/TestCertificates.h"
#include "tests/net/Pop3TestSupport.h"

namespace {

constexpr const char* ServerAddress = "10.200.0.1";

class Pop3TlsNetnsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The client's source is the second address, so Dovecot does not see a local connection.
        ASSERT_EQ(std::system("ip addr add 10.200.0.1/32 dev lo && ip addr add 10.200.0.2/32 dev lo && "
                              "ip route replace local 10.200.0.1 dev lo src 10.200.0.2 table local"),
                  0);
    }

    // One set of certificates for the program, so that both tests share one server.
    static const TTestCertificates& Certificates() {
        static const TTestCertificates certificates;
        return certificates;
    }

    static TDovecotTls Tls() {
        return {Certificates().Valid().CertFile, Certificates().Valid().KeyFile, false, true, ServerAddress};
    }

    TScopedEnv TrustTheTestCa{"SSL_CERT_FILE", Certificates().CaFile()};
};

TEST_F(Pop3TlsNetnsTest, AServerRefusingPlainLoginsIsEmptiedThroughStls) {
    TDovecotServer& server = TDovecotServer::Shared(0, Tls());
    server.FillMailbox(4);
    TIdPOP3 pop;
    ConfigureForDovecot(pop, server, ServerAddress, TIdTlsMode::ExplicitIfOffered);
    pop.Connect();
    EXPECT_TRUE(pop.TlsActive());
    ASSERT_EQ(pop.CountMessages(), 4);
    for (int n = 1; n <= 4; ++n) {
        EXPECT_TRUE(pop.DeleteMessage(n));
    }
    pop.Disconnect();
    EXPECT_TRUE(server.WaitForMessageCount(0)) << server.Log();
}

TEST_F(Pop3TlsNetnsTest, ThePlainSessionIsRefusedThere) {
    TDovecotServer& server = TDovecotServer::Shared(0, Tls());
    TIdPOP3 pop;
    ConfigureForDovecot(pop, server, ServerAddress, TIdTlsMode::None);
    try {
        pop.Connect();
        ADD_FAILURE() << "the server must refuse a plain-text login";
    } catch (const EIdProtocolReplyError& e) {
        EXPECT_EQ(e.Message, "-ERR [AUTH] Plaintext authentication disallowed on non-secure (SSL/TLS) connections.");
    }
}

}  // namespace
