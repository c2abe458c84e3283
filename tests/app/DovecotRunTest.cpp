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
        windows = std::make_unique<TProgramWindows>();
        form = windows->Form.get();
        form->LabeledEdit1->setText(QStringLiteral("127.0.0.1"));
        form->LabeledEdit2->setText(QString::fromStdString(server.User()));
    }
    void TearDown() override {
        windows.reset();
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
        QTest::mouseClick(form->BitBtn1, Qt::LeftButton);
        return answerer.Seen;
    }

    DovecotServer server{110};
    std::unique_ptr<TProgramWindows> windows;
    TForm1* form = nullptr;
};

TEST_F(DovecotRunTest, EveryMessageIsGoneAfterARun) {
    server.FillMailbox(7);
    ASSERT_EQ(server.MessageCount(), 7u);
    form->LabeledEdit3->setText(QString::fromStdString(server.Password()));

    const auto seen = Run(1);

    ASSERT_EQ(seen.size(), 2u) << server.Log();
    EXPECT_EQ(seen[1].Text, "7 messages have been removed from your inbox!");
    EXPECT_TRUE(server.WaitForMessageCount(0)) << server.MessageCount() << " left\n" << server.Log();
    EXPECT_EQ(Screen.Cursor(), crDefault);
}

TEST_F(DovecotRunTest, WrongPasswordShowsTheServersRefusalAndDeletesNothing) {
    server.FillMailbox(2);
    form->LabeledEdit3->setText(QStringLiteral("not the password"));

    const auto seen = Run(1);

    ASSERT_EQ(seen.size(), 2u) << server.Log();
    EXPECT_EQ(seen[1].Text.rfind("-ERR", 0), 0u) << seen[1].Text;
    EXPECT_EQ(seen[1].Icon, QMessageBox::Critical);
    EXPECT_EQ(server.MessageCount(), 2u);
    EXPECT_EQ(Screen.Cursor(), crDefault);
}

}  // namespace
