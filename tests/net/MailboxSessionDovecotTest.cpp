// The emptying session against a real Dovecot: what it reports as removed is really gone, also when an attacker
// in between drops the answer to "Quit"; and an attacker who strips STLS never gets the password.

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "net/IdInterruptibleStack.h"
#include "net/MailboxSession.h"
#include "report/RecheckReport.h"
#include "tests/fixtures/DovecotServer.h"
#include "tests/fixtures/MeddlingProxy.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/TestCertificates.h"
#include "tests/net/Pop3TestSupport.h"

namespace {

// One set of certificates for the whole program, so that the tests over TLS share one server too.
const TTestCertificates& Certificates() {
    // A function-local static: it is built once, on the first call, and shared by every test after
    // that.
    static const TTestCertificates certificates;
    return certificates;
}

TEST(MailboxSessionDovecotTest, TenThousandMessagesAreReallyGoneAfterAPipelinedRun) {
    constexpr size_t Messages = 10000;
    TDovecotServer& server = TDovecotServer::Shared();
    server.FillMailbox(Messages);
    TMailboxSession counting(DovecotSessionSettings(server));
    // A separate session counts first, so the run below starts from a confirmed 10000 messages.
    const TCountResult before = counting.Count();
    ASSERT_TRUE(before.Ok()) << before.Cause << "\n" << server.Log();
    EXPECT_EQ(before.Count, static_cast<int32_t>(Messages));
    EXPECT_GT(before.Size, 0);

    // A fresh session does the run. A third session afterwards counts again from outside it.
    TMailboxSession session(DovecotSessionSettings(server));
    const TEmptyResult result = session.Empty();

    EXPECT_TRUE(result.Pipelined) << "Dovecot lists PIPELINING";
    EXPECT_TRUE(result.QuitConfirmed) << result.Cause << "\n" << server.Log();
    EXPECT_EQ(result.Accepted, static_cast<int64_t>(Messages));
    EXPECT_EQ(result.Refused, 0);
    EXPECT_EQ(result.Removed(), static_cast<int64_t>(Messages));
    // The server's own count is checked, since the session's claim is exactly what is under test.
    EXPECT_TRUE(server.WaitForMessageCount(0, 60000)) << server.MessageCount() << " left";
    TMailboxSession after(DovecotSessionSettings(server));
    EXPECT_EQ(after.Count().Count, 0);
}

TEST(MailboxSessionDovecotTest, ACancelledRunRemovesWhatWasMarkedAndNothingElse) {
    constexpr size_t Messages = 3000;
    TDovecotServer& server = TDovecotServer::Shared();
    server.FillMailbox(Messages);
    TSessionSettings settings = DovecotSessionSettings(server);
    // With a window of 16, the batch holding DELE 100 ends at DELE 115 at the latest. Accepted
    // therefore lies between 100 and 115, which the two checks below enforce.
    settings.PipelineWindow = 16;
    TMailboxSession session(settings);
    // Called for each line, with sent true for lines the client writes. Cancel is called from
    // inside the run, as soon as DELE 100 goes out.
    session.OnTrace = [&](bool sent, std::string_view line) {
        if (sent && line == "DELE 100") {
            session.Cancel();
        }
    };
    const TEmptyResult result = session.Empty();

    EXPECT_TRUE(result.Cancelled);
    EXPECT_TRUE(result.QuitConfirmed) << result.Cause;
    // The batch holding DELE 100 was the last one sent.
    EXPECT_GE(result.Accepted, 100);
    EXPECT_LT(result.Accepted, 100 + 16);
    // For example, with 3000 messages and 110 accepted, the server must come down to 2890, and
    // Remaining() must match whatever count the server shows.
    EXPECT_TRUE(server.WaitForMessageCount(Messages - static_cast<size_t>(result.Accepted), 30000))
        << server.MessageCount() << " left, " << result.Accepted << " reported removed";
    EXPECT_EQ(result.Remaining(), static_cast<int64_t>(server.MessageCount()));
}

TEST(MailboxSessionDovecotTest, ALostAnswerToQuitIsCheckedAgainAndAllRemovedIsReported) {
    constexpr size_t Messages = 400;
    TDovecotServer& server = TDovecotServer::Shared();
    server.FillMailbox(Messages);
    // The proxy passes everything through but drops the server's answer to Quit.
    TMeddlingProxy proxy(server.Port(), TMeddlingProxy::TAttack::DropQuitReply);
    TSessionSettings settings = DovecotSessionSettings(server);
    settings.Port = proxy.Port();
    TMailboxSession session(settings);
    const TEmptyResult result = session.Empty();

    EXPECT_FALSE(result.QuitConfirmed);
    EXPECT_TRUE(result.QuitReplyLost);
    EXPECT_EQ(result.Failure, TSessionFailure::NotConfirmed) << result.Cause;
    ASSERT_EQ(result.Recheck, TRecheck::Done) << result.RecheckCause << "\n" << server.Log();
    EXPECT_EQ(result.RecheckedCount, 0);
    EXPECT_EQ(result.Removed(), static_cast<int64_t>(Messages));
    EXPECT_EQ(RecheckSentence(result),
              "The server did not confirm the end of the session. Checked again: 0 messages remain on the server, so "
              "all 400 were removed.");
    EXPECT_EQ(server.MessageCount(), 0u);
    // The second session deleted nothing: it only counted.
    const std::vector<std::string> lines = proxy.ClientLines();
    // Two STAT lines: one from the run and one from the recheck. The 400 DELE lines all come from
    // the run.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "STAT"), 2);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("DELE ", 0) == 0; }),
              static_cast<long>(Messages));
}

// Dovecot offers STLS; the attacker between it and the client takes STLS out of CAPA, or refuses CAPA.
class StlsStrippingTest : public ::testing::Test {
protected:
    // ExplicitIfOffered sets up TLS when the server lists STLS, so what the proxy does to CAPA
    // decides the outcome.
    TSessionSettings Direct() const {
        TSessionSettings settings = DovecotSessionSettings(Server);
        settings.TlsMode = TIdTlsMode::ExplicitIfOffered;
        return settings;
    }

    // Declared before Server, so SSL_CERT_FILE points at the test CA before Server is initialized.
    TScopedEnv TrustTheTestCa{"SSL_CERT_FILE", Certificates().CaFile()};
    TDovecotServer& Server =
        TDovecotServer::Shared(0, TDovecotTls{Certificates().Valid().CertFile, Certificates().Valid().KeyFile});
};

TEST_F(StlsStrippingTest, ThePasswordNeverGoesOutInPlainTextToAServerKnownForTls) {
    Server.FillMailbox(3);
    // Without the attacker the session is secured, and that is what gets recorded for the server.
    TMailboxSession direct(Direct());
    // This first session goes without the proxy and must succeed over TLS; otherwise the failures
    // below would prove nothing.
    const TCountResult secured = direct.Count();
    ASSERT_TRUE(secured.Ok()) << secured.Cause << "\n" << Server.Log();
    EXPECT_TRUE(secured.TlsSetUp);

    struct TServerCase {
        const char* Name;
        // What is known of the server; a new one is reached by a name, not as loopback.
        bool FingerprintStored;
        bool TlsRecorded;
        TSessionFailure Failure;
    };
    // A server known by a stored fingerprint or a TLS record gives EncryptionMissing; a server
    // known for nothing gives PlaintextRefused. Each row runs against both proxy behaviours.
    const TServerCase servers[] = {
        {"certificate trusted", true, false, TSessionFailure::EncryptionMissing},
        {"TLS recorded", false, true, TSessionFailure::EncryptionMissing},
        {"new server", false, false, TSessionFailure::PlaintextRefused},
    };
    const TMeddlingProxy::TAttack attacks[] = {TMeddlingProxy::TAttack::StripStls, TMeddlingProxy::TAttack::RefuseCapa};
    for (const TServerCase& c : servers) {
        for (const TMeddlingProxy::TAttack attack : attacks) {
            SCOPED_TRACE(std::string(c.Name) +
                         (attack == TMeddlingProxy::TAttack::StripStls ? ", STLS stripped" : ", CAPA refused"));
            TMeddlingProxy proxy(Server.Port(), attack);
            TSessionSettings settings = Direct();
            settings.Port = proxy.Port();
            settings.TlsExpected = c.TlsRecorded;
            if (c.FingerprintStored) {
                settings.TrustedFingerprint = TTestCertificates::FingerprintOf(Certificates().Valid().CertFile);
            }
            settings.Host = "mail.example.com";
            TMailboxSession session(settings);
            // Every name resolves to the proxy on loopback, while the host stays a name, as the
            // new-server row needs.
            session.SetResolver([](const std::string&) { return TIdLookupResult{0, {127, 0, 0, 1}}; });
            const TEmptyResult result = session.Empty();

            EXPECT_EQ(result.Failure, c.Failure) << result.Cause;
            EXPECT_FALSE(result.LoggedIn);
            EXPECT_EQ(proxy.ClientLines(), std::vector<std::string>{"CAPA"}) << "no USER, no PASS";
            // Nothing was deleted: the mailbox still holds the 3 messages filled at the start.
            EXPECT_EQ(Server.MessageCount(), 3u);
        }
    }
}

}  // namespace
