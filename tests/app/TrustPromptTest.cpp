// Trust on first use through the real window and boxes: a Dovecot on localhost:110 of a private network namespace
// offers STLS with a self-signed certificate made for the test.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/Unit1.h"
#include "platform/gui/DialogSeam.h"
#include "platform/gui/Screen.h"
#include "settings/TrustedCertificates.h"
#include "tests/app/AppTestSupport.h"
#include "tests/fixtures/DovecotServer.h"
#include "tests/fixtures/TestCertificates.h"

namespace {

// Built on the first call and kept for the whole process, so every test reads the same certificate
// files and a fingerprint taken in one place matches the one the server presents.
const TTestCertificates& Certificates() {
    static const TTestCertificates certificates;
    return certificates;
}

// The trust store's key: host and port. The server field holds only "localhost", yet the tests
// expect the entry under "localhost:110", as the question also names it.
constexpr const char* Server = "localhost:110";

class TrustPromptTest : public ::testing::Test {
protected:
    // Port 110 is the other suites' too.
    static void TearDownTestSuite() { TDovecotServer::StopShared(); }
    // Each test gets new windows and an empty dialog seam. The three fields are the server, the
    // user and the password; the log check for "user=<purlox>" depends on the second one.
    void SetUp() override {
        TDialogSeam::Clear();
        windows = std::make_unique<TProgramWindows>();
        form = windows->Form.get();
        form->LabeledEdit1->setText(QStringLiteral("localhost"));
        form->LabeledEdit2->setText(QStringLiteral("purlox"));
        form->LabeledEdit3->setText(QStringLiteral("Test-Pass-42"));
    }
    void TearDown() override {
        windows.reset();
        TDialogSeam::Clear();
    }

    // Clicks "Empty Mailbox !" and gives the queued answers to the boxes, in order.
    std::vector<TSeenBox> Run(std::initializer_list<QMessageBox::StandardButton> answers) {
        // Each box the run shows takes the next queued answer, in order, and is recorded in Seen.
        TBoxAnswerer answerer;
        for (auto answer : answers) {
            answerer.Queue(answer);
        }
        // Seen is read right after the click, so every box of the run must already have been shown
        // when the click returns.
        QTest::mouseClick(form->BitBtn1, Qt::LeftButton);
        return answerer.Seen;
    }

    // Hands the pair's certificate and key files to the Dovecot fixture for STLS.
    static TDovecotTls Tls(const TTestCertificates::TPair& pair) { return {pair.CertFile, pair.KeyFile}; }

    std::unique_ptr<TProgramWindows> windows;
    TForm1* form = nullptr;
};

TEST_F(TrustPromptTest, TheFirstRunAsksYesStoresItAndTheNextRunAsksNothing) {
    const auto pair = Certificates().SelfSigned();
    const std::string fingerprint = TTestCertificates::FingerprintOf(pair.CertFile);
    TDovecotServer& server = TDovecotServer::Shared(110, Tls(pair));
    server.FillMailbox(3);

    // The answers go, in order, to the confirmation, the trust question and the closing count.
    auto seen = Run({QMessageBox::Yes, QMessageBox::Yes, QMessageBox::Ok});
    ASSERT_EQ(seen.size(), 3u) << server.Log();
    const std::string& question = seen[1].Text;
    EXPECT_TRUE(
        question.starts_with("The certificate of localhost is not trusted (self-signed certificate).\n\n"
                             "Do you want to trust this certificate for localhost:110 from now on?"))
        << question;
    EXPECT_NE(question.find("SHA-256 fingerprint:\n" + fingerprint + "\n"), std::string::npos) << question;
    EXPECT_NE(question.find("Valid from "), std::string::npos) << question;
    EXPECT_NE(question.find("Valid until "), std::string::npos) << question;
    EXPECT_EQ(seen[1].Icon, QMessageBox::Warning);
    EXPECT_EQ(seen[2].Text, "3 messages have been removed from your inbox!");
    // Yes on the question stores the presented fingerprint under the host-and-port key.
    EXPECT_EQ(TrustedFingerprint(Server), fingerprint);
    EXPECT_TRUE(server.WaitForMessageCount(0)) << server.Log();

    server.FillMailbox(2);
    // With the fingerprint stored, only the confirmation and the closing box remain, so two
    // answers are enough.
    seen = Run({QMessageBox::Yes, QMessageBox::Ok});
    ASSERT_EQ(seen.size(), 2u) << "no question the second time";
    EXPECT_EQ(seen[1].Text, "2 messages have been removed from your inbox!");
    EXPECT_TRUE(server.WaitForMessageCount(0)) << server.Log();
    // The cursor must be back to normal after a run that asked a question along the way.
    EXPECT_EQ(Screen.Cursor(), crDefault);
}

TEST_F(TrustPromptTest, NoStoresNothingAndEndsTheRunWithoutTouchingTheMailbox) {
    TDovecotServer& server = TDovecotServer::Shared(110, Tls(Certificates().SelfSigned()));
    server.FillMailbox(2);
    // Yes confirms emptying the mailbox; No then refuses the certificate, and the run ends there.
    const auto seen = Run({QMessageBox::Yes, QMessageBox::No});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[1].Text.starts_with("The certificate of localhost is not trusted")) << seen[1].Text;
    EXPECT_EQ(TrustedFingerprint(Server), "");
    EXPECT_EQ(server.MessageCount(), 2u);
    // Dovecot logs "user=<purlox>" once a login is tried. Its absence shows that refusing trust
    // ends the run before any credentials are sent.
    EXPECT_EQ(server.Log().find("user=<purlox>"), std::string::npos) << "no login may be tried\n" << server.Log();
    EXPECT_EQ(Screen.Cursor(), crDefault);
}

TEST_F(TrustPromptTest, AChangedCertificateShowsBothFingerprintsAndCanBeTrustedInstead) {
    const std::string trusted = TTestCertificates::FingerprintOf(Certificates().OtherSelfSigned().CertFile);
    // Stores another certificate's fingerprint first, so the one presented counts as changed, not
    // as new.
    TrustCertificate(Server, trusted);
    const auto pair = Certificates().SelfSigned();
    const std::string presented = TTestCertificates::FingerprintOf(pair.CertFile);
    TDovecotServer& server = TDovecotServer::Shared(110, Tls(pair));
    server.FillMailbox(1);

    auto seen = Run({QMessageBox::Yes, QMessageBox::No});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[1].Text.starts_with("The certificate of localhost has changed since it was trusted.\nTrusted: " +
                                         trusted + "\nPresented now: " + presented + "\n\nDo you want to trust"))
        << seen[1].Text;
    EXPECT_EQ(TrustedFingerprint(Server), trusted) << "No keeps the earlier choice";
    EXPECT_EQ(server.MessageCount(), 1u);

    // The second run asks again because No stored nothing. Yes replaces the earlier fingerprint
    // with the presented one.
    seen = Run({QMessageBox::Yes, QMessageBox::Yes, QMessageBox::Ok});
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].Text, "1 messages have been removed from your inbox!");
    EXPECT_EQ(TrustedFingerprint(Server), presented);
}

TEST_F(TrustPromptTest, AnUnusableServerFieldIsReportedBeforeAnythingElse) {
    form->LabeledEdit1->setText(QStringLiteral("imap://localhost"));
    // A single Ok is enough: the critical box comes before the confirmation, and no other box
    // follows.
    const auto seen = Run({QMessageBox::Ok});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Text,
              "The server address \"imap://localhost\" begins with the unknown scheme \"imap\"; use pop3:// or "
              "pop3s://.");
    EXPECT_EQ(seen[0].Icon, QMessageBox::Critical);
}

}  // namespace
