// The Empty Mailbox command against a real POP3 server (Dovecot) on
// 127.0.0.1:110 of a private network namespace, and on an address of that
// namespace that is not loopback, for the question before a plain-text login.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "app/Unit1.h"
#include "platform/core/Amounts.h"
#include "platform/gui/Application.h"
#include "platform/gui/DialogSeam.h"
#include "platform/gui/Screen.h"
#include "settings/KeptCopiesSetting.h"
#include "settings/TrustedCertificates.h"
#include "tests/app/AppTestSupport.h"
#include "tests/fixtures/DovecotServer.h"
#include "tests/fixtures/MeddlingProxy.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TestCertificates.h"

namespace {

class DovecotRunTest : public ::testing::Test {
protected:
    // Port 110 is the other suites' too.
    static void TearDownTestSuite() { TDovecotServer::StopShared(); }
    void SetUp() override {
        TDialogSeam::Clear();
        Windows = std::make_unique<TProgramWindows>();
        Form = Windows->Form.get();
        Form->LabeledEdit1->setText(QStringLiteral("127.0.0.1"));
        Form->LabeledEdit2->setText(QString::fromStdString(Server.User()));
    }
    void TearDown() override {
        Windows.reset();
        TDialogSeam::Clear();
    }

    // Confirms through the real box; the closing message and errors are read
    // through the seam's record after being answered by the real boxes.
    std::vector<TSeenBox> Run(int boxesAfterConfirmation) {
        TBoxAnswerer answerer;
        answerer.Queue(QMessageBox::Yes);
        for (int i = 0; i < boxesAfterConfirmation; ++i) {
            answerer.Queue(QMessageBox::Ok);
        }
        QTest::mouseClick(Form->BitBtn1, Qt::LeftButton);
        return answerer.Seen;
    }

    TDovecotServer& Server = TDovecotServer::Shared(110);
    std::unique_ptr<TProgramWindows> Windows;
    TForm1* Form = nullptr;
};

TEST_F(DovecotRunTest, EveryMessageIsGoneAfterARun) {
    Server.FillMailbox(7);
    ASSERT_EQ(Server.MessageCount(), 7u);
    Form->LabeledEdit3->setText(QString::fromStdString(Server.Password()));

    const auto seen = Run(1);

    ASSERT_EQ(seen.size(), 2u) << Server.Log();
    EXPECT_EQ(seen[1].Text, "7 messages have been removed from your inbox!");
    EXPECT_TRUE(Server.WaitForMessageCount(0)) << Server.MessageCount() << " left\n" << Server.Log();
    EXPECT_EQ(Screen.Cursor(), crDefault);
}

TEST_F(DovecotRunTest, WithAFolderForCopiesEveryMessageIsSavedThereBeforeItGoes) {
    TTempDir copies("purlox-window-copies");
    const std::string folder = copies.File("Kept");
    // The tick follows the setting from the window's start.
    Windows.reset();
    TKeptCopiesSetting::Store(folder);
    Windows = std::make_unique<TProgramWindows>(true);
    Form = Windows->Form.get();
    Form->LabeledEdit1->setText(QStringLiteral("127.0.0.1"));
    Form->LabeledEdit2->setText(QString::fromStdString(Server.User()));
    EXPECT_TRUE(Form->KeepCopies1->isChecked());
    Server.FillMailbox(7);
    Form->LabeledEdit3->setText(QString::fromStdString(Server.Password()));
    std::vector<std::string> titles;
    QObject::connect(Form, &QWidget::windowTitleChanged, Form,
                     [&](const QString& title) { titles.push_back(title.toStdString()); });

    const auto seen = Run(1);
    TKeptCopiesSetting::Store(std::string());

    ASSERT_EQ(seen.size(), 2u) << Server.Log();
    EXPECT_EQ(seen[1].Text, "7 messages have been removed from your inbox!\n7 saved and removed.");
    EXPECT_TRUE(Server.WaitForMessageCount(0)) << Server.MessageCount() << " left\n" << Server.Log();
    size_t saved = 0;
    // The server's octets: each line of a copy with CR LF.
    int64_t octets = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder + "/new")) {
        ++saved;
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        octets += static_cast<int64_t>(text.size() + static_cast<size_t>(std::count(text.begin(), text.end(), '\n')));
    }
    EXPECT_EQ(saved, 7u);
    // The title (and with it the tray tip) says the bytes while the copies arrive: at least the count before the
    // first message, shown at once.
    const std::regex withBytes("Purlox - deleting [0-7] of 7, [0-9.]+ (bytes?|KB) of (.+) received");
    std::smatch match;
    const auto shown = std::find_if(titles.begin(), titles.end(),
                                    [&](const std::string& title) { return std::regex_match(title, match, withBytes); });
    ASSERT_NE(shown, titles.end()) << ::testing::PrintToString(titles);
    EXPECT_EQ(match[2].str(), ApproximateSize(octets)) << *shown;
    EXPECT_EQ(titles.back(), "Purlox");
}

TEST_F(DovecotRunTest, AFifoInThePlaceOfTheFolderForCopiesIsRefusedBeforeAnythingIsSent) {
    TTempDir copies("purlox-window-copies");
    const std::string fifo = copies.File("Kept");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A reader, so that nothing could ever wait on the FIFO: what is checked is the refusal.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    Windows.reset();
    TKeptCopiesSetting::Store(fifo);
    Windows = std::make_unique<TProgramWindows>(true);
    Form = Windows->Form.get();
    Form->LabeledEdit1->setText(QStringLiteral("127.0.0.1"));
    Form->LabeledEdit2->setText(QString::fromStdString(Server.User()));
    Form->LabeledEdit3->setText(QString::fromStdString(Server.Password()));
    Server.FillMailbox(3);

    const auto seen = Run(1);
    TKeptCopiesSetting::Store(std::string());
    ::close(reader);

    ASSERT_EQ(seen.size(), 2u) << Server.Log();
    EXPECT_NE(seen[1].Text.find("Cannot keep copies in " + fifo + ": it is not a regular file or folder"),
              std::string::npos)
        << seen[1].Text;
    EXPECT_EQ(Server.MessageCount(), 3u);
    EXPECT_FALSE(Server.WaitForLog("Login:", 1, 500)) << "a session was started";
}

TEST_F(DovecotRunTest, WrongPasswordShowsTheServersRefusalAndDeletesNothing) {
    Server.FillMailbox(2);
    Form->LabeledEdit3->setText(QStringLiteral("not the password"));

    const auto seen = Run(1);

    ASSERT_EQ(seen.size(), 2u) << Server.Log();
    // The plain sentence first, the server's own refusal below it.
    EXPECT_EQ(seen[1].Text.rfind("The mail server 127.0.0.1 did not accept the user id and password", 0), 0u)
        << seen[1].Text;
    EXPECT_NE(seen[1].Text.find("\n\n-ERR"), std::string::npos) << seen[1].Text;
    EXPECT_EQ(seen[1].Icon, QMessageBox::Critical);
    EXPECT_EQ(Server.MessageCount(), 2u);
    EXPECT_EQ(Screen.Cursor(), crDefault);
}

// Boxes answered through the dialog seam, in order; a closing message takes an answer too.
class PlaintextQuestionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(std::system("ip addr replace 10.200.0.1/32 dev lo"), 0); }
    void SetUp() override {
        TDialogSeam::Clear();
        Windows = std::make_unique<TProgramWindows>();
        Form = Windows->Form.get();
        Form->LabeledEdit2->setText(QString::fromStdString(Server.User()));
        Form->LabeledEdit3->setText(QString::fromStdString(Server.Password()));
    }
    void TearDown() override {
        Windows.reset();
        TDialogSeam::Clear();
    }
    // The boxes this run showed.
    std::vector<TShownDialog> Run(const std::string& server) {
        const size_t before = TDialogSeam::Shown().size();
        Form->LabeledEdit1->setText(QString::fromStdString(server));
        QTest::mouseClick(Form->BitBtn1, Qt::LeftButton);
        const std::vector<TShownDialog> all = TDialogSeam::Shown();
        return std::vector<TShownDialog>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    }

    // Dovecot without TLS, as a server that has never offered it.
    TDovecotServer Server{110, TDovecotTls{"", "", false, false, "10.200.0.1"}};
    std::unique_ptr<TProgramWindows> Windows;
    TForm1* Form = nullptr;
};

TEST_F(PlaintextQuestionTest, AServerWithoutTlsGetsThePasswordOnlyOnceTheUserAgreesAndTheAnswerIsKept) {
    Server.FillMailbox(2);

    // No (the default answer): nothing but CAPA went out, no message box after it.
    TDialogSeam::SetNextAnswer(IDYES);
    TDialogSeam::SetNextAnswer(IDNO);
    auto shown = Run("10.200.0.1");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NE(shown[1].Text.find("offers no encryption"), std::string::npos) << shown[1].Text;
    EXPECT_EQ(shown[1].CheckText, "Don't ask again for this server");
    EXPECT_EQ(shown[1].Flags & MB_DEFBUTTON2, static_cast<unsigned>(MB_DEFBUTTON2)) << "No is the default";
    EXPECT_EQ(Server.MessageCount(), 2u);
    EXPECT_NE(Server.Log().find("no auth attempts"), std::string::npos) << "no login was tried\n" << Server.Log();

    // Yes, and do not ask again: the run goes on in plain text.
    TDialogSeam::SetNextAnswer(IDYES);
    TDialogSeam::SetNextAnswer(IDYES);
    TDialogSeam::SetNextChecked(true);
    TDialogSeam::SetNextAnswer(IDOK);
    shown = Run("10.200.0.1");
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2].Text, "2 messages have been removed from your inbox!");
    EXPECT_TRUE(Server.WaitForMessageCount(0)) << Server.Log();

    // Remembered: no question any more.
    Server.FillMailbox(1);
    TDialogSeam::SetNextAnswer(IDYES);
    TDialogSeam::SetNextAnswer(IDOK);
    shown = Run("10.200.0.1");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].Text, "1 messages have been removed from your inbox!");
}

// A server that has done TLS before, behind an attacker who strips STLS: the window says so and asks nothing, even
// on loopback.
TEST(StrippedStlsInTheWindowTest, AServerKnownForTlsIsRefusedWithoutAQuestion) {
    TTestCertificates certificates;
    TScopedEnv trustTheTestCa{"SSL_CERT_FILE", certificates.CaFile()};
    TDovecotServer server(0, TDovecotTls{certificates.Valid().CertFile, certificates.Valid().KeyFile});
    server.FillMailbox(2);
    TMeddlingProxy proxy(server.Port(), TMeddlingProxy::TAttack::StripStls);
    const std::string address = "127.0.0.1:" + std::to_string(proxy.Port());

    TDialogSeam::Clear();
    TProgramWindows windows;
    // In the settings folder the windows use.
    RecordServerDoesTls(address);
    windows.Form->LabeledEdit1->setText(QString::fromStdString(address));
    windows.Form->LabeledEdit2->setText(QString::fromStdString(server.User()));
    windows.Form->LabeledEdit3->setText(QString::fromStdString(server.Password()));
    TDialogSeam::SetNextAnswer(IDYES);
    TDialogSeam::SetNextAnswer(IDOK);
    QTest::mouseClick(windows.Form->BitBtn1, Qt::LeftButton);

    const auto shown = TDialogSeam::Shown();
    TDialogSeam::Clear();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].Kind, "Error");
    EXPECT_NE(shown[1].Text.find("offered encryption before and does not offer it now"), std::string::npos)
        << shown[1].Text;
    EXPECT_EQ(proxy.ClientLines(), std::vector<std::string>{"CAPA"}) << "no USER, no PASS";
    EXPECT_EQ(server.MessageCount(), 2u);
}

}  // namespace
