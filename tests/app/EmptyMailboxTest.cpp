// The Empty Mailbox command driven through the real window and its real boxes,
// against a scripted POP3 server on 127.0.0.1:110 of a private network
// namespace (the command always uses port 110).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "app/EmptyMailbox.h"
#include "app/InfoUnit.h"
#include "app/RunReport.h"
#include "app/Unit1.h"
#include "net/IdPOP3.h"
#include "platform/Application.h"
#include "platform/CoolTrayIcon.h"
#include "platform/DialogSeam.h"
#include "platform/OvalBtn.h"
#include "platform/Screen.h"
#include "settings/StoredSettings.h"
#include "tests/app/AppTestSupport.h"
#include "tests/fixtures/FakePop3Server.h"

namespace {

using Lines = std::vector<std::string>;
using Script = std::vector<FakeStep>;

const char* const Removed = " messages have been removed from your inbox!";

Script LoggedIn(const std::string& statReply) {
    return {FakeStep::SendLine("+OK POP3 ready"), FakeStep::Reply("+OK"), FakeStep::Reply("+OK logged in"),
            FakeStep::Reply(statReply)};
}

Script Append(Script script, std::initializer_list<FakeStep> more) {
    script.insert(script.end(), more.begin(), more.end());
    return script;
}

// After a count above 0 the run asks CAPA; these servers list no PIPELINING,
// so the deletions go one at a time.
Script LoggedInWithCapa(const std::string& statReply) {
    return Append(LoggedIn(statReply), {FakeStep::ReadLine(), FakeStep::Send("+OK\r\nUSER\r\n.\r\n")});
}

const FakeStep QuitAnswered = FakeStep::Reply("+OK bye");

struct TRunCase {
    const char* Name;
    const char* Host;
    bool ServerListens;
    Script Steps;
    Lines Expected;           // what the server received, in order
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
        windows = std::make_unique<TProgramWindows>();
        form = windows->Form.get();
        form->LabeledEdit2->setText(QStringLiteral("you"));
        form->LabeledEdit3->setText(QStringLiteral("secret"));
        // Every run must go to port 110 whatever the client held before.
        form->POP->Port = 1;
    }
    void TearDown() override {
        windows.reset();
        TDialogSeam::Clear();
        CancelRequested = false;
    }

    // Clicks "Empty Mailbox !" as the user would, answering the real boxes.
    void RunConfirmed(TBoxAnswerer& answerer, int boxesAfterConfirmation) {
        answerer.Queue(QMessageBox::Yes);
        for (int i = 0; i < boxesAfterConfirmation; ++i) {
            answerer.Queue(QMessageBox::Ok);
        }
        QTest::mouseClick(form->BitBtn1, Qt::LeftButton);
    }

    std::unique_ptr<TProgramWindows> windows;
    TForm1* form = nullptr;
};

class EmptyMailboxRun : public EmptyMailboxFixture, public ::testing::WithParamInterface<TRunCase> {};

TEST_P(EmptyMailboxRun, SendsTheExpectedLinesAndShowsTheExpectedBoxes) {
    const TRunCase& c = GetParam();
    std::unique_ptr<FakePop3Server> server;
    if (c.ServerListens) {
        server = std::make_unique<FakePop3Server>(110);
        server->Script(c.Steps);
    }
    form->LabeledEdit1->setText(QString::fromLatin1(c.Host));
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
    EXPECT_FALSE(form->POP->Connected());
    if (server) {
        EXPECT_TRUE(server->WaitUntilClientClosed());
        EXPECT_EQ(server->ReceivedLines(), c.Expected);
        EXPECT_EQ(server->Connections(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EmptyMailboxRun,
    ::testing::Values(
        TRunCase{"EmptyMailbox", "127.0.0.1", true, Append(LoggedIn("+OK 0 0"), {QuitAnswered}),
                 Lines{"USER you", "PASS secret", "STAT", "Quit"}, std::string("0") + Removed, "", ""},
        TRunCase{"ThreeMessages", "localhost", true,
                 Append(LoggedInWithCapa("+OK 3 4711"), {FakeStep::Reply("+OK marked"), FakeStep::Reply("+OK marked"),
                                                         FakeStep::Reply("+OK marked"), QuitAnswered}),
                 Lines{"USER you", "PASS secret", "STAT", "CAPA", "DELE 1", "DELE 2", "DELE 3", "Quit"},
                 std::string("3") + Removed, "", ""},
        TRunCase{"RefusedDeletionDoesNotEndTheRun", "127.0.0.1", true,
                 Append(LoggedInWithCapa("+OK 3 4711"),
                        {FakeStep::Reply("+OK marked"), FakeStep::Reply("-ERR message 2 is locked"),
                         FakeStep::Reply("+OK marked"), QuitAnswered}),
                 Lines{"USER you", "PASS secret", "STAT", "CAPA", "DELE 1", "DELE 2", "DELE 3", "Quit"},
                 std::string("2") + Removed, "", ""},
        TRunCase{"WrongPassword", "127.0.0.1", true,
                 Script{FakeStep::SendLine("+OK POP3 ready"), FakeStep::Reply("+OK"),
                        FakeStep::Reply("-ERR invalid password")},
                 Lines{"USER you", "PASS secret", "Quit"}, "", "-ERR invalid password",
                 "-ERR invalid password.\n\nThe mail server 127.0.0.1 did not accept the user id and password (it "
                 "said \"-ERR invalid password\")."},
        TRunCase{"RefusedStatusQuery", "127.0.0.1", true, Append(LoggedIn("-ERR mailbox busy"), {QuitAnswered}),
                 Lines{"USER you", "PASS secret", "STAT", "Quit"}, std::string("0") + Removed, "-ERR mailbox busy",
                 "-ERR mailbox busy."},
        // A lost connection ends the run at once; "Quit" never got through, so
        // nothing was removed, and the closing message says so and why.
        TRunCase{"ConnectionResetDuringTheLoop", "127.0.0.1", true,
                 Append(LoggedInWithCapa("+OK 2 200"), {FakeStep::ReadLine(), FakeStep::Reset()}),
                 Lines{"USER you", "PASS secret", "STAT", "CAPA", "DELE 1"},
                 "No messages were removed: the connection to 127.0.0.1 was lost (Connection reset by peer.)",
                 "Socket Error # 10054",
                 "Socket Error # 10054\r\nConnection reset by peer.\n\nThe connection to the mail server 127.0.0.1 "
                 "was lost."},
        TRunCase{"QuitRefused", "127.0.0.1", true,
                 Append(LoggedInWithCapa("+OK 1 100"),
                        {FakeStep::Reply("+OK marked"), FakeStep::Reply("-ERR some deleted messages not removed")}),
                 Lines{"USER you", "PASS secret", "STAT", "CAPA", "DELE 1", "Quit"},
                 "No messages were removed: 127.0.0.1 did not confirm the end of the session (-ERR some deleted "
                 "messages not removed)",
                 "", ""},
        TRunCase{"ClosedPort", "127.0.0.1", false, Script{}, Lines{}, "", "Socket Error # 10061",
                 "Socket Error # 10061\r\nConnection refused.\n\nThe mail server 127.0.0.1 refused the connection "
                 "or cannot be reached: check its name, and that it takes POP3 on port 110."},
        TRunCase{"UnknownHost", "no-such-host.invalid", false, Script{}, Lines{}, "", "Socket Error # 1100", ""}),
    [](const ::testing::TestParamInfo<TRunCase>& info) { return std::string(info.param.Name); });

// Runs the action in the first pass of event processing after the server has
// received the line.
void WhenReceived(FakePop3Server& server, const std::string& line, std::function<void()> action, QObject* owner) {
    auto* poll = new QTimer(owner);
    poll->setInterval(0);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &server, line, action = std::move(action)] {
        const Lines lines = server.ReceivedLines();
        if (std::find(lines.begin(), lines.end(), line) == lines.end()) {
            return;
        }
        poll->stop();
        action();
    });
    poll->start();
}

// Five messages; the server holds its answer to `slowLine` for a moment, in
// which the test acts.
Script FiveMessagesSlowAt(const std::string& slowLine) {
    Script script = LoggedIn("+OK 5 500");
    const auto answer = [&](const std::string& line, const std::string& reply) {
        if (line == slowLine) {
            script.push_back(FakeStep::ReadLine());
            script.push_back(FakeStep::Silence(std::chrono::milliseconds(300)));
            script.push_back(FakeStep::Send(reply));
        } else {
            script.push_back(FakeStep::ReadLine());
            script.push_back(FakeStep::Send(reply));
        }
    };
    answer("CAPA", "+OK\r\nUSER\r\n.\r\n");
    for (int k = 1; k <= 5; ++k) {
        answer("DELE " + std::to_string(k), "+OK\r\n");
    }
    script.push_back(QuitAnswered);
    return script;
}

class EmptyMailboxDuringRun : public EmptyMailboxFixture {};

struct TCancelCase {
    const char* Name;
    const char* CancelAfter;  // the line after which the user presses "Cancel"
    Lines Expected;
    std::string Message;
};

void PrintTo(const TCancelCase& c, std::ostream* os) {
    *os << c.Name;
}

class EmptyMailboxCancel : public EmptyMailboxFixture, public ::testing::WithParamInterface<TCancelCase> {};

// "Cancel" pressed while the server takes its time: the reply asked for still
// counts, no further deletion goes out, "Quit" is sent and the message says
// what happened.
TEST_P(EmptyMailboxCancel, StopsTheDeletionsButQuitIsStillSent) {
    const TCancelCase& c = GetParam();
    FakePop3Server server(110);
    server.Script(FiveMessagesSlowAt(c.CancelAfter));
    form->LabeledEdit1->setText(QStringLiteral("127.0.0.1"));
    TCursor cursorDuringRun = crDefault;
    WhenReceived(
        server, c.CancelAfter,
        [&] {
            cursorDuringRun = Screen.Cursor();
            QTest::mouseClick(form->BitBtn2, Qt::LeftButton);
        },
        form);
    TBoxAnswerer answerer;
    RunConfirmed(answerer, 1);

    EXPECT_EQ(cursorDuringRun, crHourGlass);
    ASSERT_TRUE(server.WaitUntilClientClosed());
    EXPECT_EQ(server.ReceivedLines(), c.Expected);
    ASSERT_EQ(answerer.Seen.size(), 2u);
    EXPECT_EQ(answerer.Seen[1].Text, c.Message);
    EXPECT_EQ(Screen.Cursor(), crDefault);
}

INSTANTIATE_TEST_SUITE_P(
    Points, EmptyMailboxCancel,
    ::testing::Values(TCancelCase{"WhileAskingCapabilities", "CAPA",
                                  Lines{"USER you", "PASS secret", "STAT", "CAPA", "Quit"},
                                  "Cancelled: 0 messages have been removed from your inbox, 5 remain on the server."},
                      TCancelCase{"AtTheSecondDeletion", "DELE 2",
                                  Lines{"USER you", "PASS secret", "STAT", "CAPA", "DELE 1", "DELE 2", "Quit"},
                                  "Cancelled: 2 messages have been removed from your inbox, 3 remain on the server."}),
    [](const ::testing::TestParamInfo<TCancelCase>& info) { return std::string(info.param.Name); });

TEST_F(EmptyMailboxDuringRun, CancelWhileIdleDoesNotStopTheNextRun) {
    QTest::mouseClick(form->BitBtn2, Qt::LeftButton);
    ASSERT_TRUE(CancelRequested);
    FakePop3Server server(110);
    server.Script(
        Append(LoggedInWithCapa("+OK 2 200"), {FakeStep::Reply("+OK"), FakeStep::Reply("+OK"), QuitAnswered}));
    form->LabeledEdit1->setText(QStringLiteral("127.0.0.1"));
    TBoxAnswerer answerer;
    RunConfirmed(answerer, 1);

    ASSERT_TRUE(server.WaitUntilClientClosed());
    EXPECT_EQ(server.ReceivedLines(), (Lines{"USER you", "PASS secret", "STAT", "CAPA", "DELE 1", "DELE 2", "Quit"}));
}

TEST_F(EmptyMailboxDuringRun, SecondEmptyMailboxDuringTheRunIsIgnored) {
    FakePop3Server server(110);
    server.Script(FiveMessagesSlowAt("DELE 1"));
    form->LabeledEdit1->setText(QStringLiteral("127.0.0.1"));
    WhenReceived(
        server, "DELE 1", [&] { QTest::mouseClick(form->BitBtn1, Qt::LeftButton); }, form);
    TBoxAnswerer answerer;
    RunConfirmed(answerer, 1);

    ASSERT_TRUE(server.WaitUntilClientClosed());
    EXPECT_EQ(server.ReceivedLines(), (Lines{"USER you", "PASS secret", "STAT", "CAPA", "DELE 1", "DELE 2", "DELE 3",
                                             "DELE 4", "DELE 5", "Quit"}));
    EXPECT_EQ(server.Connections(), 1u);
    ASSERT_EQ(answerer.Seen.size(), 2u) << "the second click asked again";
    EXPECT_EQ(answerer.Seen[1].Text, std::string("5") + Removed);
}

TEST_F(EmptyMailboxDuringRun, ClosingTheWindowCancelsTheRunWhichEndsWithQuitWithoutWaitingForTheUser) {
    FakePop3Server server(110);
    server.Script(FiveMessagesSlowAt("DELE 1"));
    form->LabeledEdit1->setText(QStringLiteral("127.0.0.1"));
    form->LabeledEdit2->setText(QStringLiteral("closing user"));
    bool settingsStoredAtClose = false;
    WhenReceived(
        server, "DELE 1",
        [&] {
            form->close();
            TStoredForm stored;
            LoadSettings(stored);
            settingsStoredAtClose = stored.user == "closing user";
        },
        form);
    TBoxAnswerer answerer;
    answerer.Queue(QMessageBox::Yes);
    QTest::mouseClick(form->BitBtn1, Qt::LeftButton);

    EXPECT_TRUE(settingsStoredAtClose);
    ASSERT_TRUE(server.WaitUntilClientClosed());
    EXPECT_EQ(server.ReceivedLines(), (Lines{"USER closing user", "PASS secret", "STAT", "CAPA", "DELE 1", "Quit"}));
    // Only the confirmation was a real box; the closing message was recorded
    // but did not wait for anyone.
    EXPECT_EQ(answerer.Seen.size(), 1u);
    const auto shown = TDialogSeam::Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].Kind, "ShowMessage");
    EXPECT_EQ(shown[1].Text, "Cancelled: 1 messages have been removed from your inbox, 4 remain on the server.");
    EXPECT_EQ(Screen.Cursor(), crDefault);
    EXPECT_TRUE(Application.Terminated()) << "the program does not end after the run";
}

TEST_F(EmptyMailboxDuringRun, TheAboutBoxOpenedDuringTheRunDoesNotHoldItUp) {
    FakePop3Server server(110);
    server.Script(FiveMessagesSlowAt("DELE 1"));
    form->LabeledEdit1->setText(QStringLiteral("127.0.0.1"));
    const Lines all{"USER you", "PASS secret", "STAT",   "CAPA",   "DELE 1",
                    "DELE 2",   "DELE 3",      "DELE 4", "DELE 5", "Quit"};
    bool finishedWhileOpen = false;
    WhenReceived(
        server, "DELE 1",
        [&] {
            WhenModal(InfoForm, [&] {
                finishedWhileOpen = WaitFor([&] { return server.ReceivedLines() == all; }, std::chrono::seconds(5));
                InfoForm->BitBtn3->click();
            });
            form->About1->trigger();
        },
        form);
    TBoxAnswerer answerer;
    RunConfirmed(answerer, 1);

    EXPECT_TRUE(finishedWhileOpen);
    ASSERT_TRUE(server.WaitUntilClientClosed());
    EXPECT_EQ(server.ReceivedLines(), all);
    ASSERT_EQ(answerer.Seen.size(), 2u);
    EXPECT_EQ(answerer.Seen[1].Text, std::string("5") + Removed);
}

TEST_F(EmptyMailboxDuringRun, ALeftoverSessionIsEndedBeforeTheRunConnects) {
    FakePop3Server server(110);
    server.Script({FakeStep::SendLine("+OK POP3 ready"), FakeStep::Reply("+OK"), FakeStep::Reply("+OK logged in")});
    server.Script(Append(LoggedIn("+OK 0 0"), {QuitAnswered}));
    form->POP->Host = "127.0.0.1";
    form->POP->Port = 110;
    form->POP->UserId = "earlier";
    form->POP->Password = "session";
    form->POP->Connect();
    ASSERT_TRUE(form->POP->Connected());
    form->LabeledEdit1->setText(QStringLiteral("127.0.0.1"));
    TBoxAnswerer answerer;
    RunConfirmed(answerer, 1);

    ASSERT_TRUE(server.WaitUntilClientClosed(0));
    ASSERT_TRUE(server.WaitUntilClientClosed(1));
    EXPECT_EQ(server.ReceivedLines(0), (Lines{"USER earlier", "PASS session", "Quit"}));
    EXPECT_EQ(server.ReceivedLines(1), (Lines{"USER you", "PASS secret", "STAT", "Quit"}));
    ASSERT_EQ(answerer.Seen.size(), 2u);
    EXPECT_EQ(answerer.Seen[1].Text, std::string("0") + Removed);
}

TEST_F(EmptyMailboxDuringRun, TheTitleAndTrayTipShowWhereTheRunIsAndComeBackAfterwards) {
    FakePop3Server server(110);
    server.Script(FiveMessagesSlowAt("DELE 2"));
    form->LabeledEdit1->setText(QStringLiteral("127.0.0.1"));
    std::vector<std::string> titles;
    QObject::connect(form, &QWidget::windowTitleChanged, form,
                     [&](const QString& title) { titles.push_back(title.toStdString()); });
    std::string tipDuringDeletions;
    WhenReceived(
        server, "DELE 2", [&] { tipDuringDeletions = form->CoolTrayIcon1->Hint(); }, form);
    TBoxAnswerer answerer;
    RunConfirmed(answerer, 1);

    ASSERT_GE(titles.size(), 3u);
    EXPECT_EQ(titles.front(), "Purlox - connecting to 127.0.0.1");
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Purlox - counting the messages on 127.0.0.1"), titles.end());
    const auto deleting = std::find_if(titles.begin(), titles.end(),
                                       [](const std::string& t) { return t.rfind("Purlox - deleting ", 0) == 0; });
    ASSERT_NE(deleting, titles.end());
    EXPECT_EQ(deleting->substr(deleting->size() - 5), " of 5") << *deleting;
    EXPECT_EQ(tipDuringDeletions.rfind("Purlox - deleting ", 0), 0u) << tipDuringDeletions;
    EXPECT_EQ(titles.back(), "Purlox");
    EXPECT_EQ(form->CoolTrayIcon1->Hint(), "Purlox");
}

TEST_F(EmptyMailboxDuringRun, WhileTheServerIsSilentTimersFireAndCancelEndsTheRunWithinASecond) {
    FakePop3Server server(110);
    server.Script({FakeStep::Silence(std::chrono::seconds(20))});
    form->LabeledEdit1->setText(QStringLiteral("127.0.0.1"));
    int ticks = 0;
    auto* ticker = new QTimer(form);
    ticker->setInterval(20);
    QObject::connect(ticker, &QTimer::timeout, ticker, [&] { ++ticks; });
    std::chrono::steady_clock::time_point cancelledAt;
    int ticksBeforeCancel = 0;
    QTimer::singleShot(600, form, [&] {
        ticksBeforeCancel = ticks;
        cancelledAt = std::chrono::steady_clock::now();
        QTest::mouseClick(form->BitBtn2, Qt::LeftButton);
    });
    ticker->start();
    TBoxAnswerer answerer;
    RunConfirmed(answerer, 1);
    const auto ended = std::chrono::steady_clock::now();
    ticker->stop();

    EXPECT_GE(ticksBeforeCancel, 10) << "the window's timers stood still while the server was silent";
    EXPECT_LT(ended - cancelledAt, std::chrono::seconds(1));
    ASSERT_EQ(answerer.Seen.size(), 2u);
    EXPECT_EQ(answerer.Seen[1].Text, "Cancelled: nothing was removed.");
    EXPECT_TRUE(server.ReceivedLines().empty());
}

TEST_F(EmptyMailboxDuringRun, AnEmptyServerFieldIsAskedForAndNothingIsSent) {
    FakePop3Server server(110);
    form->LabeledEdit1->setText(QStringLiteral("  "));
    TBoxAnswerer answerer;
    answerer.Queue(QMessageBox::Ok);
    QTest::mouseClick(form->BitBtn1, Qt::LeftButton);

    ASSERT_EQ(answerer.Seen.size(), 1u);
    EXPECT_EQ(answerer.Seen[0].Text, RunReport::ServerNeededText);
    EXPECT_EQ(answerer.Seen[0].Icon, QMessageBox::Warning);
    EXPECT_EQ(server.Connections(), 0u);
    EXPECT_FALSE(EmptyMailboxRunning());
}

}  // namespace
