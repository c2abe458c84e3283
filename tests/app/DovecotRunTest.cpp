// The Empty Mailbox command against a real POP3 server (Dovecot) on
// 127.0.0.1:110 of a private network namespace.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/Unit1.h"
#include "platform/gui/Application.h"
#include "platform/gui/DialogSeam.h"
#include "platform/gui/Screen.h"
#include "tests/app/AppTestSupport.h"
#include "tests/fixtures/DovecotServer.h"

namespace {

class DovecotRunTest : public ::testing::Test {
protected:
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

    TDovecotServer Server{110};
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

}  // namespace
