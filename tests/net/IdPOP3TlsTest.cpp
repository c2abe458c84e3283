// TLS sessions of the POP3 client: against a throw-away Dovecot with certificates made for the test (the client
// trusts their CA through SSL_CERT_FILE only), and against the scripted fake for the exchanges around STLS.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "net/IdException.h"
#include "net/IdPOP3.h"
#include "tests/fixtures/DovecotServer.h"
#include "tests/fixtures/FakePop3Server.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/TestCertificates.h"
#include "tests/net/Pop3TestSupport.h"

namespace {

// Number of messages EmptyMailbox puts into the mailbox and then deletes. It is a size_t, so it is
// cast to int wherever it is compared with CountMessages.
constexpr size_t MailboxSize = 5;

// One set of certificates for the whole program: making them takes a moment.
const TTestCertificates& Certificates() {
    // A function-local static is built on the first call and then shared by every test in the
    // program. TrustTheTestCa calls Certificates() while the first fixture is being constructed,
    // so the certificates already exist before any test body runs.
    static const TTestCertificates certificates;
    return certificates;
}

// Each test gets SSL_CERT_FILE pointed at the test CA for as long as its fixture lives. Through
// that setting, certificates signed by the test CA verify, while self-signed ones do not.
class Pop3TlsTest : public ::testing::Test {
protected:
    // Logs in, deletes every message and says "Quit"; the mailbox must then be empty.
    void EmptyMailbox(TIdPOP3& pop, TDovecotServer& server) {
        // The mailbox is filled before Connect, so the count read after login must equal
        // MailboxSize.
        server.FillMailbox(MailboxSize);
        pop.Connect();
        // TLS must be up whichever mode the caller configured: Implicit, or ExplicitIfOffered
        // against a server that offers STLS.
        EXPECT_TRUE(pop.TlsActive());
        const int count = pop.CountMessages();
        // ASSERT_EQ in a void helper returns only from the helper. The calling test then goes on,
        // and its later checks report the failure as well.
        ASSERT_EQ(count, static_cast<int>(MailboxSize));
        for (int n = 1; n <= count; ++n) {
            // Messages are numbered from 1, so the loop runs from 1 to count inclusive, and every
            // message gets a DELE.
            EXPECT_TRUE(pop.DeleteMessage(n)) << "DELE " << n;
        }
        // POP3 removes messages marked by DELE only when the session ends with QUIT. That is why
        // the server's count is awaited only after Disconnect.
        pop.Disconnect();
        EXPECT_FALSE(pop.Connected());
        EXPECT_TRUE(server.WaitForMessageCount(0)) << server.MessageCount() << " left\n" << server.Log();
    }

    // Any TIdPOP3 built inside the test sees SSL_CERT_FILE set to the test CA's file while the
    // fixture lives.
    TScopedEnv TrustTheTestCa{"SSL_CERT_FILE", Certificates().CaFile()};
};

TEST_F(Pop3TlsTest, ImplicitTlsEmptiesAMailboxByNameAndByAddress) {
    const auto pair = Certificates().Valid();
    TDovecotServer& server = TDovecotServer::Shared(0, {pair.CertFile, pair.KeyFile, true});
    for (const char* host : {"localhost", "127.0.0.1"}) {
        TIdPOP3 pop;
        ConfigureForDovecot(pop, server, host, TIdTlsMode::Implicit);
        EmptyMailbox(pop, server);
    }
    // Waits for two clean logouts, one for each host.
    EXPECT_TRUE(server.WaitForLog("Disconnected: Logged out", 2)) << server.Log();
    // No TLS handshake may have been broken off, not even one from a client that gave up and
    // retried.
    EXPECT_EQ(server.Log().find("TLS handshaking: Disconnected"), std::string::npos) << server.Log();
}

// The server's third field is false here, and the client negotiates TLS through STLS after reading
// CAPA in plain text.
TEST_F(Pop3TlsTest, StlsEmptiesAMailboxAndForgetsTheCapabilitiesOfThePlainPart) {
    const auto pair = Certificates().Valid();
    TDovecotServer& server = TDovecotServer::Shared(0, {pair.CertFile, pair.KeyFile, false});
    TIdPOP3 pop;
    ConfigureForDovecot(pop, server, "localhost", TIdTlsMode::ExplicitIfOffered);
    pop.Connect();
    EXPECT_TRUE(pop.TlsActive());
    // Whatever CAPA listed before STLS is dropped once TLS is up, so Capabilities() starts out
    // empty.
    EXPECT_TRUE(pop.Capabilities().empty()) << "what was said before STLS is forgotten";
    ASSERT_TRUE(pop.ReadCapabilities()) << "CAPA may be asked again under TLS";
    const auto& capabilities = pop.Capabilities();
    EXPECT_NE(std::find(capabilities.begin(), capabilities.end(), "PIPELINING"), capabilities.end());
    // STLS is missing from the list asked for under TLS. That shows the list really was fetched
    // again rather than kept from the plain part.
    EXPECT_EQ(std::find(capabilities.begin(), capabilities.end(), "STLS"), capabilities.end())
        << "Dovecot lists STLS only before TLS";
    pop.Disconnect();
    // A second session on the same server takes the STLS path through login and DELE to an empty
    // mailbox.
    TIdPOP3 second;
    ConfigureForDovecot(second, server, "localhost", TIdTlsMode::ExplicitIfOffered);
    EmptyMailbox(second, server);
}

TEST_F(Pop3TlsTest, CertificatesThatCannotBeVerifiedAreRefusedWithEverydayTexts) {
    struct TCase {
        TTestCertificates::TPair Pair;
        const char* Host;
        const char* Message;
    };
    // One case for each reason verification fails. Each expected text names the host as the client
    // was given it, and for a name mismatch it also lists every name the certificate holds.
    const TCase cases[] = {
        {Certificates().Expired(), "localhost", "The certificate of localhost has expired."},
        {Certificates().WrongName(), "localhost", "The certificate presented by localhost is for other.example.net."},
        {Certificates().WrongName(), "127.0.0.1", "The certificate presented by 127.0.0.1 is for other.example.net."},
        {Certificates().SelfSigned(), "localhost",
         "The certificate of localhost is not trusted (self-signed certificate)."},
        {Certificates().Valid(), "127.0.0.2",
         "The certificate presented by 127.0.0.2 is for localhost, 127.0.0.1, "
         "10.200.0.1."},
    };
    for (const TCase& c : cases) {
        TDovecotServer& server =
            TDovecotServer::Shared(0, {c.Pair.CertFile, c.Pair.KeyFile, true, false,
                                       c.Host == std::string("127.0.0.2") ? "127.0.0.2" : "127.0.0.1"});
        TIdPOP3 pop;
        ConfigureForDovecot(pop, server, c.Host, TIdTlsMode::Implicit);
        try {
            pop.Connect();
            ADD_FAILURE() << "no exception for " << c.Message;
        } catch (const EIdCertificateError& e) {
            EXPECT_EQ(e.Message, c.Message);
            // Even a refused certificate reports its facts: the fingerprint must match the file's,
            // and the validity bounds must be texts in UTC.
            EXPECT_EQ(e.Facts.Fingerprint, TTestCertificates::FingerprintOf(c.Pair.CertFile)) << c.Message;
            // Only the length of ValidFrom is checked, against a sample in the same date-and-time
            // layout; the value itself is not compared.
            EXPECT_EQ(e.Facts.ValidFrom.size(), std::string("2026-01-01 00:00:00 UTC").size()) << e.Facts.ValidFrom;
            EXPECT_TRUE(e.Facts.ValidUntil.ends_with(" UTC")) << e.Facts.ValidUntil;
            EXPECT_LT(e.Facts.ValidFrom, e.Facts.ValidUntil);
        }
        EXPECT_FALSE(pop.Connected());
        // The user entry must be absent from the server log, which proves the client stopped
        // before sending any login.
        EXPECT_EQ(server.Log().find("user=<purlox>"), std::string::npos) << "no login may be tried\n" << server.Log();
    }
}

// A pinned fingerprint lets through a self-signed certificate that the CA check alone refuses, as
// the SelfSigned case above shows.
TEST_F(Pop3TlsTest, APinnedCertificateIsAcceptedAndAnotherOneIsReportedAsChanged) {
    const auto pinned = Certificates().SelfSigned();
    const std::string pinnedFingerprint = TTestCertificates::FingerprintOf(pinned.CertFile);
    {
        TDovecotServer& server = TDovecotServer::Shared(0, {pinned.CertFile, pinned.KeyFile, false});
        TIdPOP3 pop;
        ConfigureForDovecot(pop, server, "localhost", TIdTlsMode::ExplicitIfOffered);
        pop.TrustedFingerprint = pinnedFingerprint;
        EmptyMailbox(pop, server);
    }
    const auto other = Certificates().OtherSelfSigned();
    // A server with another self-signed certificate. Under the same pin, it must be reported as
    // changed rather than as untrusted.
    TDovecotServer& server = TDovecotServer::Shared(0, {other.CertFile, other.KeyFile, false});
    TIdPOP3 pop;
    ConfigureForDovecot(pop, server, "localhost", TIdTlsMode::ExplicitIfOffered);
    pop.TrustedFingerprint = pinnedFingerprint;
    const std::string otherFingerprint = TTestCertificates::FingerprintOf(other.CertFile);
    try {
        pop.Connect();
        ADD_FAILURE() << "no exception";
    } catch (const EIdCertificateChanged& e) {
        // The message gives both fingerprints, each on its own line after "Trusted: " and
        // "Presented now: ".
        EXPECT_EQ(e.Message, "The certificate of localhost has changed since it was trusted.\nTrusted: " +
                                 pinnedFingerprint + "\nPresented now: " + otherFingerprint);
        EXPECT_EQ(e.TrustedFingerprint, pinnedFingerprint);
        EXPECT_EQ(e.Facts.Fingerprint, otherFingerprint);
    }
    EXPECT_EQ(server.Log().find("user=<purlox>"), std::string::npos) << server.Log();
}

// Verification through the CA succeeds here, so the pinned fingerprint, which differs, is not held
// against the certificate.
TEST_F(Pop3TlsTest, AVerifiableCertificateIsAcceptedEvenWhenAnotherIsPinned) {
    const auto pair = Certificates().Valid();
    TDovecotServer& server = TDovecotServer::Shared(0, {pair.CertFile, pair.KeyFile, true});
    TIdPOP3 pop;
    ConfigureForDovecot(pop, server, "localhost", TIdTlsMode::Implicit);
    pop.TrustedFingerprint = TTestCertificates::FingerprintOf(Certificates().SelfSigned().CertFile);
    EmptyMailbox(pop, server);
}

// The exchanges around STLS, against the scripted fake.
class Pop3StlsScriptTest : public ::testing::Test {
protected:
    // Connects with fixed credentials to the fake server's port. The timeouts keep a stalled
    // script from blocking the test forever.
    void ConnectTo(TIdPOP3& pop, TIdTlsMode mode) {
        pop.Host = "127.0.0.1";
        pop.Port = Server.Port();
        pop.UserId = "alice";
        pop.Password = "s3cret";
        pop.TlsMode = mode;
        pop.ConnectTimeout = 5000;
        pop.ReadTimeout = 5000;
        pop.Connect();
    }

    TFakePop3Server Server;
};

// Each case scripts what the fake does after the client sends STLS. In every case the client must
// raise EIdTlsError and must not have sent USER, PASS or the password.
TEST_F(Pop3StlsScriptTest, AFailedOrRefusedStlsEndsTheRunWithoutEverSendingTheLogin) {
    struct TCase {
        const char* Name;
        std::vector<TFakeStep> AfterCapa;
        const char* Message;
    };
    const TCase cases[] = {
        {"refused",
         {TFakeStep::Reply("-ERR not now")},
         "The secure connection to 127.0.0.1 failed: the server offered STLS but refused it (-ERR not now)."},
        {"not TLS",
         {TFakeStep::Reply("+OK go ahead"), TFakeStep::Silence(std::chrono::milliseconds(300)),
          TFakeStep::Send("this is no TLS record\r\n"), TFakeStep::Close()},
         "The secure connection to 127.0.0.1 failed: wrong version number."},
        {"closed",
         {TFakeStep::Reply("+OK go ahead"), TFakeStep::Close()},
         "The secure connection to 127.0.0.1 failed: the server closed the connection."},
        {"early data",
         {TFakeStep::Reply("+OK go ahead\r\n+OK injected")},
         "The secure connection to 127.0.0.1 failed: the server sent data before the secure connection was set up."},
    };
    for (const TCase& c : cases) {
        // Every script opens with a greeting and a CAPA reply that offers STLS, so the client
        // always sends STLS next.
        std::vector<TFakeStep> steps = {TFakeStep::SendLine("+OK ready"),
                                        TFakeStep::Reply("+OK list follows\r\nUSER\r\nSTLS\r\n.")};
        steps.insert(steps.end(), c.AfterCapa.begin(), c.AfterCapa.end());
        // The scripts are queued in case order, and the second loop connects in that same order.
        // The counter `connection` matches each case with the bytes the fake received on that
        // connection.
        Server.Script(steps);
    }
    size_t connection = 0;
    for (const TCase& c : cases) {
        TIdPOP3 pop;
        try {
            ConnectTo(pop, TIdTlsMode::ExplicitIfOffered);
            ADD_FAILURE() << "no exception: " << c.Name;
        } catch (const EIdTlsError& e) {
            EXPECT_EQ(e.Message, c.Message) << c.Name;
        }
        EXPECT_FALSE(pop.Connected()) << c.Name;
        EXPECT_TRUE(Server.WaitUntilClientClosed(connection));
        const std::string sent = Server.Received(connection++);
        // Nothing but CAPA and STLS may come before the failure.
        EXPECT_TRUE(sent.starts_with("CAPA\r\nSTLS\r\n")) << c.Name << ": " << sent;
        EXPECT_EQ(sent.find("USER"), std::string::npos) << c.Name;
        EXPECT_EQ(sent.find("PASS"), std::string::npos) << c.Name;
        EXPECT_EQ(sent.find("s3cret"), std::string::npos) << c.Name;
    }
}

// In None mode no CAPA is sent at all. In ExplicitIfOffered mode a refused CAPA, or a list without
// STLS, leads to a plain login.
TEST_F(Pop3StlsScriptTest, PlainOnlyAndServersWithoutStlsGetThePlainSession) {
    struct TCase {
        const char* Name;
        TIdTlsMode Mode;
        std::vector<TFakeStep> BeforeLogin;
        const char* Sent;
        std::vector<std::string> Capabilities;
    };
    const TCase cases[] = {
        {"pop3://", TIdTlsMode::None, {}, "USER alice\r\nPASS s3cret\r\nSTAT\r\nQuit\r\n", {}},
        {"no CAPA",
         TIdTlsMode::ExplicitIfOffered,
         {TFakeStep::Reply("-ERR unknown command")},
         "CAPA\r\nUSER alice\r\nPASS s3cret\r\nSTAT\r\nQuit\r\n",
         {}},
        {"no STLS",
         TIdTlsMode::ExplicitIfOffered,
         {TFakeStep::Reply("+OK\r\nUSER\r\nPIPELINING\r\n..dot\r\n.")},
         "CAPA\r\nUSER alice\r\nPASS s3cret\r\nSTAT\r\nQuit\r\n",
         {"USER", "PIPELINING", ".dot"}},
    };
    for (const TCase& c : cases) {
        std::vector<TFakeStep> steps = {TFakeStep::SendLine("+OK ready")};
        steps.insert(steps.end(), c.BeforeLogin.begin(), c.BeforeLogin.end());
        // These replies answer USER, PASS and STAT in turn. "+OK 0 0" gives the count of 0 that is
        // checked below.
        for (const char* reply : {"+OK", "+OK", "+OK 0 0"}) {
            steps.push_back(TFakeStep::Reply(reply));
        }
        // Reads the client's last line, the Quit sent by Disconnect, so it appears in Received.
        steps.push_back(TFakeStep::ReadLine());
        Server.Script(steps);
    }
    size_t connection = 0;
    for (const TCase& c : cases) {
        TIdPOP3 pop;
        ConnectTo(pop, c.Mode);
        EXPECT_FALSE(pop.TlsActive()) << c.Name;
        EXPECT_EQ(pop.Capabilities(), c.Capabilities) << c.Name;
        EXPECT_EQ(pop.CountMessages(), 0) << c.Name;
        pop.Disconnect();
        EXPECT_TRUE(Server.WaitUntilClientClosed(connection));
        EXPECT_EQ(Server.Received(connection++), c.Sent) << c.Name;
    }
}

}  // namespace
