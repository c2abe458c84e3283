// The Empty Mailbox command driven through the real window and its real boxes,
// against a scripted POP3 server on 127.0.0.1:110 of a private network
// namespace (the port the server field means when it names none). Most cases
// type "pop3://" to get the plain session without CAPA.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "app/EmptyMailbox.h"
#include "app/InfoUnit.h"
#include "app/Unit1.h"
#include "net/IdPOP3.h"
#include "platform/gui/Application.h"
#include "platform/gui/DialogSeam.h"
#include "platform/gui/OvalBtn.h"
#include "platform/gui/Screen.h"
#include "settings/StoredSettings.h"
#include "tests/app/AppTestSupport.h"
#include "tests/fixtures/FakePop3Server.h"

namespace {

using TLines = std::vector<std::string>;
using TScript = std::vector<TFakeStep>;

const char* const Removed = " messages have been removed from your inbox!";

TScript LoggedIn(const std::string& statReply) {
    return {TFakeStep::SendLine("+OK POP3 ready"), TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK logged in"),
            TFakeStep::Reply(statReply)};
}

TScript Append(TScript script, std::initializer_list<TFakeStep> more) {
    script.insert(script.end(), more.begin(), more.end());
    return script;
}

struct TRunCase {
    const char* Name;
    const char* Host;
    bool ServerListens;
    TScript Steps;
    TLines Expected;          // what the server received, in order
    std::string Message;      // the closing message; empty: none may appear
    std::string ErrorPrefix;  // start of the error box's text; empty: none may appear
    std::string ErrorExact;   // the whole error text, when it is known exactly
};

void PrintTo(const TRunCase& c, std::ostream* os) {
    *os << c.Name;
}

class EmptyMailboxFixture : public ::testing::Test {
protected:
    void SetUp() override {
        TDialogSeam::Clear();
        Windows = std::make_unique<TProgramWindows>();
        Form = Windows->Form.get();
        Form->LabeledEdit2->setText(QStringLiteral("you"));
        Form->LabeledEdit3->setText(QStringLiteral("secret"));
        // Every run must go to port 110 whatever the client held before.
        Form->POP->Port = 1;
    }
    void TearDown() override {
        Windows.reset();
        TDialogSeam::Clear();
        CancelRequested = false;
    }

    // Clicks "Empty Mailbox !" as the user would, answering the real boxes.
    void RunConfirmed(TBoxAnswerer& answerer, int boxesAfterConfirmation) {
        answerer.Queue(QMessageBox::Yes);
        for (int i = 0; i < boxesAfterConfirmation; ++i) {
            answerer.Queue(QMessageBox::Ok);
        }
        QTest::mouseClick(Form->BitBtn1, Qt::LeftButton);
    }

    std::unique_ptr<TProgramWindows> Windows;
    TForm1* Form = nullptr;
};

class EmptyMailboxRun : public EmptyMailboxFixture, public ::testing::WithParamInterface<TRunCase> {};

TEST_P(EmptyMailboxRun, SendsTheExpectedLinesAndShowsTheExpectedBoxes) {
    const TRunCase& c = GetParam();
    std::unique_ptr<TFakePop3Server> server;
    if (c.ServerListens) {
        server = std::make_unique<TFakePop3Server>(110);
        server->Script(c.Steps);
    }
    Form->LabeledEdit1->setText(QString::fromLatin1(c.Host));
    TBoxAnswerer answerer;

    RunConfirmed(answerer, (c.Message.empty() ? 0 : 1) + (c.ErrorPrefix.empty() ? 0 : 1));

    ASSERT_FALSE(answerer.Seen.empty());
    EXPECT_EQ(answerer.Seen[0].Text, "Are you sure you want to delete all the email messages in your inbox?");
    EXPECT_EQ(answerer.Seen[0].Caption, "Delete all emails?");
    EXPECT_EQ(answerer.Seen[0].Icon, QMessageBox::Question);
    std::size_t next = 1;
    if (!c.Message.empty()) {
        ASSERT_GT(answerer.Seen.size(), next);
        EXPECT_EQ(answerer.Seen[next].Text, c.Message);
        EXPECT_EQ(answerer.Seen[next].Caption, "Purlox");
        EXPECT_EQ(answerer.Seen[next].Icon, QMessageBox::NoIcon);
        ++next;
    }
    if (!c.ErrorPrefix.empty()) {
        ASSERT_GT(answerer.Seen.size(), next);
        EXPECT_EQ(answerer.Seen[next].Text.rfind(c.ErrorPrefix, 0), 0u) << answerer.Seen[next].Text;
        if (!c.ErrorExact.empty()) {
            EXPECT_EQ(answerer.Seen[next].Text, c.ErrorExact);
        }
        EXPECT_EQ(answerer.Seen[next].Caption, "Purlox");
        EXPECT_EQ(answerer.Seen[next].Icon, QMessageBox::Critical);
        ++next;
    }
    EXPECT_EQ(answerer.Seen.size(), next) << "an unexpected box was shown";
    EXPECT_EQ(TDialogSeam::Shown().size(), next);

    EXPECT_EQ(Screen.Cursor(), crDefault);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(EmptyMailboxRunning());
    EXPECT_FALSE(Form->POP->Connected());
    if (server) {
        EXPECT_TRUE(server->WaitUntilClientClosed());
        EXPECT_EQ(server->ReceivedLines(), c.Expected);
        EXPECT_EQ(server->Connections(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EmptyMailboxRun,
    ::testing::Values(
        TRunCase{"EmptyMailbox", "pop3://127.0.0.1", true, LoggedIn("+OK 0 0"),
                 TLines{"USER you", "PASS secret", "STAT", "Quit"}, std::string("0") + Removed, "", ""},
        // The field's plain form asks CAPA first; a server without it gets the plain session after the -ERR.
        TRunCase{"ServerWithoutCapa", "127.0.0.1", true,
                 TScript{TFakeStep::SendLine("+OK POP3 ready"), TFakeStep::Reply("-ERR unknown command"),
                         TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK logged in"), TFakeStep::Reply("+OK 0 0")},
                 TLines{"CAPA", "USER you", "PASS secret", "STAT", "Quit"}, std::string("0") + Removed, "", ""},
        TRunCase{"ThreeMessages", "pop3://localhost", true,
                 Append(LoggedIn("+OK 3 4711"), {TFakeStep::Reply("+OK marked"), TFakeStep::Reply("+OK marked"),
                                                 TFakeStep::Reply("+OK marked")}),
                 TLines{"USER you", "PASS secret", "STAT", "DELE 1", "DELE 2", "DELE 3", "Quit"},
                 std::string("3") + Removed, "", ""},
        TRunCase{"RefusedDeletionDoesNotEndTheRun", "pop3://127.0.0.1", true,
                 Append(LoggedIn("+OK 3 4711"),
                        {TFakeStep::Reply("+OK marked"), TFakeStep::Reply("-ERR message 2 is locked"),
                         TFakeStep::Reply("+OK marked")}),
                 TLines{"USER you", "PASS secret", "STAT", "DELE 1", "DELE 2", "DELE 3", "Quit"},
                 std::string("2") + Removed, "", ""},
        TRunCase{"WrongPassword", "pop3://127.0.0.1", true,
                 TScript{TFakeStep::SendLine("+OK POP3 ready"), TFakeStep::Reply("+OK"),
                         TFakeStep::Reply("-ERR invalid password")},
                 TLines{"USER you", "PASS secret", "Quit"}, "", "-ERR invalid password", "-ERR invalid password."},
        TRunCase{"RefusedStatusQuery", "pop3://127.0.0.1", true, LoggedIn("-ERR mailbox busy"),
                 TLines{"USER you", "PASS secret", "STAT", "Quit"}, std::string("0") + Removed, "-ERR mailbox busy",
                 "-ERR mailbox busy."},
        // The deletions fail and are passed over; "Quit" cannot go out either,
        // and that error comes after the closing message.
        TRunCase{"ConnectionResetDuringTheLoop", "pop3://127.0.0.1", true,
                 Append(LoggedIn("+OK 2 200"), {TFakeStep::ReadLine(), TFakeStep::Reset()}),
                 TLines{"USER you", "PASS secret", "STAT", "DELE 1"}, std::string("0") + Removed,
                 "Connection Closed Gracefully", "Connection Closed Gracefully."},
        TRunCase{"ClosedPort", "pop3://127.0.0.1", false, TScript{}, TLines{}, "", "Socket Error # 10061",
                 "Socket Error # 10061\r\nConnection refused."},
        TRunCase{"UnknownHost", "pop3://no-such-host.invalid", false, TScript{}, TLines{}, "", "Socket Error # ", ""}),
    [](const ::testing::TestParamInfo<TRunCase>& info) { return std::string(info.param.Name); });

// Runs the action in the first pass of event processing after the server has
// received the line (the command processes events after each deletion).
void WhenReceived(TFakePop3Server& server, const std::string& line, std::function<void()> action, QObject* owner) {
    auto* poll = new QTimer(owner);
    poll->setInterval(0);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &server, line, action = std::move(action)] {
        const TLines lines = server.ReceivedLines();
        if (std::find(lines.begin(), lines.end(), line) == lines.end()) {
            return;
        }
        poll->stop();
        action();
    });
    poll->start();
}

class EmptyMailboxDuringRun : public EmptyMailboxFixture {};

struct TCancelCase {
    const char* Name;
    const char* CancelAfter;  // the line after which the user presses "Cancel"
    TLines Expected;
    int Removed;
};

void PrintTo(const TCancelCase& c, std::ostream* os) {
    *os << c.Name;
}

class EmptyMailboxCancel : public EmptyMailboxFixture, public ::testing::WithParamInterface<TCancelCase> {};

// Events are processed once after counting and once after each deletion:
// that is where "Cancel" gets through, and "Quit" is still sent.
TEST_P(EmptyMailboxCancel, StopsTheLoopButQuitIsStillSent) {
    const TCancelCase& c = GetParam();
    TFakePop3Server server(110);
    server.Script(
        Append(LoggedIn("+OK 5 500"), {TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK"),
                                       TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK")}));
    Form->LabeledEdit1->setText(QStringLiteral("pop3://127.0.0.1"));
    TCursor cursorDuringRun = crDefault;
    WhenReceived(
        server, c.CancelAfter,
        [&] {
            cursorDuringRun = Screen.Cursor();
            QTest::mouseClick(Form->BitBtn2, Qt::LeftButton);
        },
        Form);
    TBoxAnswerer answerer;
    RunConfirmed(answerer, 1);

    EXPECT_EQ(cursorDuringRun, crHourGlass);
    ASSERT_TRUE(server.WaitUntilClientClosed());
    EXPECT_EQ(server.ReceivedLines(), c.Expected);
    ASSERT_EQ(answerer.Seen.size(), 2u);
    EXPECT_EQ(answerer.Seen[1].Text, std::to_string(c.Removed) + Removed);
    EXPECT_EQ(Screen.Cursor(), crDefault);
}

INSTANTIATE_TEST_SUITE_P(
    Points, EmptyMailboxCancel,
    ::testing::Values(TCancelCase{"AfterCounting", "STAT", TLines{"USER you", "PASS secret", "STAT", "Quit"}, 0},
                      TCancelCase{"AfterTheSecondDeletion", "DELE 2",
                                  TLines{"USER you", "PASS secret", "STAT", "DELE 1", "DELE 2", "Quit"}, 2}),
    [](const ::testing::TestParamInfo<TCancelCase>& info) { return std::string(info.param.Name); });

TEST_F(EmptyMailboxDuringRun, CancelWhileIdleDoesNotStopTheNextRun) {
    QTest::mouseClick(Form->BitBtn2, Qt::LeftButton);
    ASSERT_TRUE(CancelRequested);
    TFakePop3Server server(110);
    server.Script(Append(LoggedIn("+OK 2 200"), {TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK")}));
    Form->LabeledEdit1->setText(QStringLiteral("pop3://127.0.0.1"));
    TBoxAnswerer answerer;
    RunConfirmed(answerer, 1);

    ASSERT_TRUE(server.WaitUntilClientClosed());
    EXPECT_EQ(server.ReceivedLines(), (TLines{"USER you", "PASS secret", "STAT", "DELE 1", "DELE 2", "Quit"}));
}

TEST_F(EmptyMailboxDuringRun, SecondEmptyMailboxDuringTheLoopIsIgnored) {
    TFakePop3Server server(110);
    server.Script(
        Append(LoggedIn("+OK 3 300"), {TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK")}));
    Form->LabeledEdit1->setText(QStringLiteral("pop3://127.0.0.1"));
    WhenReceived(
        server, "DELE 1", [&] { QTest::mouseClick(Form->BitBtn1, Qt::LeftButton); }, Form);
    TBoxAnswerer answerer;
    RunConfirmed(answerer, 1);

    ASSERT_TRUE(server.WaitUntilClientClosed());
    EXPECT_EQ(server.ReceivedLines(),
              (TLines{"USER you", "PASS secret", "STAT", "DELE 1", "DELE 2", "DELE 3", "Quit"}));
    EXPECT_EQ(server.Connections(), 1u);
    ASSERT_EQ(answerer.Seen.size(), 2u) << "the second click asked again";
    EXPECT_EQ(answerer.Seen[1].Text, std::string("3") + Removed);
}

TEST_F(EmptyMailboxDuringRun, ClosingTheWindowLetsTheRunFinishWithoutWaitingForTheUser) {
    TFakePop3Server server(110);
    server.Script(
        Append(LoggedIn("+OK 3 300"), {TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK")}));
    Form->LabeledEdit1->setText(QStringLiteral("pop3://127.0.0.1"));
    Form->LabeledEdit2->setText(QStringLiteral("closing user"));
    bool settingsStoredAtClose = false;
    WhenReceived(
        server, "DELE 1",
        [&] {
            Form->close();
            TStoredForm stored;
            LoadSettings(stored);
            settingsStoredAtClose = stored.user == "closing user";
        },
        Form);
    TBoxAnswerer answerer;
    answerer.Queue(QMessageBox::Yes);
    QTest::mouseClick(Form->BitBtn1, Qt::LeftButton);

    EXPECT_TRUE(settingsStoredAtClose);
    ASSERT_TRUE(server.WaitUntilClientClosed());
    EXPECT_EQ(server.ReceivedLines(),
              (TLines{"USER closing user", "PASS secret", "STAT", "DELE 1", "DELE 2", "DELE 3", "Quit"}));
    // Only the confirmation was a real box; the closing message was recorded
    // but did not wait for anyone.
    EXPECT_EQ(answerer.Seen.size(), 1u);
    const auto shown = TDialogSeam::Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].Kind, "ShowMessage");
    EXPECT_EQ(shown[1].Text, std::string("3") + Removed);
    EXPECT_EQ(Screen.Cursor(), crDefault);
    EXPECT_TRUE(Application.Terminated()) << "the program does not end after the run";
}

TEST_F(EmptyMailboxDuringRun, TheAboutBoxOpenedInTheLoopHoldsItUntilClosed) {
    TFakePop3Server server(110);
    server.Script(
        Append(LoggedIn("+OK 3 300"), {TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK")}));
    Form->LabeledEdit1->setText(QStringLiteral("pop3://127.0.0.1"));
    TLines receivedWhileOpen;
    WhenReceived(
        server, "DELE 1",
        [&] {
            WhenModal(InfoForm, [&] {
                QTest::qWait(200);
                receivedWhileOpen = server.ReceivedLines();
                InfoForm->BitBtn3->click();
            });
            Form->About1->trigger();
        },
        Form);
    TBoxAnswerer answerer;
    RunConfirmed(answerer, 1);

    EXPECT_EQ(receivedWhileOpen, (TLines{"USER you", "PASS secret", "STAT", "DELE 1"}));
    ASSERT_TRUE(server.WaitUntilClientClosed());
    EXPECT_EQ(server.ReceivedLines(),
              (TLines{"USER you", "PASS secret", "STAT", "DELE 1", "DELE 2", "DELE 3", "Quit"}));
    ASSERT_EQ(answerer.Seen.size(), 2u);
    EXPECT_EQ(answerer.Seen[1].Text, std::string("3") + Removed);
}

TEST_F(EmptyMailboxDuringRun, ALeftoverSessionIsEndedBeforeTheRunConnects) {
    TFakePop3Server server(110);
    server.Script({TFakeStep::SendLine("+OK POP3 ready"), TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK logged in")});
    server.Script(LoggedIn("+OK 0 0"));
    Form->POP->Host = "127.0.0.1";
    Form->POP->Port = 110;
    Form->POP->UserId = "earlier";
    Form->POP->Password = "session";
    Form->POP->Connect();
    ASSERT_TRUE(Form->POP->Connected());
    Form->LabeledEdit1->setText(QStringLiteral("pop3://127.0.0.1"));
    TBoxAnswerer answerer;
    RunConfirmed(answerer, 1);

    ASSERT_TRUE(server.WaitUntilClientClosed(0));
    ASSERT_TRUE(server.WaitUntilClientClosed(1));
    EXPECT_EQ(server.ReceivedLines(0), (TLines{"USER earlier", "PASS session", "Quit"}));
    EXPECT_EQ(server.ReceivedLines(1), (TLines{"USER you", "PASS secret", "STAT", "Quit"}));
    ASSERT_EQ(answerer.Seen.size(), 2u);
    EXPECT_EQ(answerer.Seen[1].Text, std::string("0") + Removed);
}

}  // namespace
