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
#include <atomic>
#include <memory>

#include "app/EmptyMailbox.h"
#include "app/InfoUnit.h"
#include "report/RunReport.h"
#include "app/Unit1.h"
#include "net/IdPOP3.h"
#include "platform/gui/Application.h"
#include "platform/gui/CoolTrayIcon.h"
#include "platform/gui/DesktopNotice.h"
#include "platform/gui/DialogSeam.h"
#include "platform/gui/OvalBtn.h"
#include "platform/gui/Screen.h"
#include "settings/StoredSettings.h"
#include "tests/app/AppTestSupport.h"
#include "tests/fixtures/FakePop3Server.h"
#include "tests/fixtures/ResidentPeak.h"

namespace {

using TLines = std::vector<std::string>;
using TScript = std::vector<TFakeStep>;

// Tail of the closing message that follows the count; the cases build the whole text as a count
// plus this, so "3" + Removed reads "3 messages have been removed from your inbox!".
const char* const Removed = " messages have been removed from your inbox!";

TScript LoggedIn(const std::string& statReply) {
    return {TFakeStep::SendLine("+OK POP3 ready"), TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK logged in"),
            TFakeStep::Reply(statReply)};
}

// Takes the script by value, so a temporary from LoggedIn can be extended and returned; the new
// steps go after the old ones in list order.
TScript Append(TScript script, std::initializer_list<TFakeStep> more) {
    script.insert(script.end(), more.begin(), more.end());
    return script;
}

// After a count above 0 the run asks CAPA; these servers list no PIPELINING,
// so the deletions go one at a time.
TScript LoggedInWithCapa(const std::string& statReply) {
    // The reply to CAPA comes in two steps: the server reads the line, then sends a list that
    // holds only USER and ends with ".", so the run sees no PIPELINING.
    return Append(LoggedIn(statReply), {TFakeStep::ReadLine(), TFakeStep::Send("+OK\r\nUSER\r\n.\r\n")});
}

// Answer to the final "Quit"; cases where the session ends otherwise (a refused login, a reset, a
// refused Quit) leave it out of their scripts.
const TFakeStep QuitAnswered = TFakeStep::Reply("+OK bye");

// One row of the parameterized run: what is typed into the server field, whether a scripted server
// listens on port 110, its script, and what the server and the boxes must show afterwards.
struct TRunCase {
    const char* Name;
    const char* Host;
    // False for ClosedPort and UnknownHost: no server is made, so the test skips every server-side
    // check.
    bool ServerListens;
    TScript Steps;
    TLines Expected;             // what the server received, in order
    std::string Message;         // the closing message; empty: none may appear
    std::string ErrorTechnical;  // start of the exact text below the box's plain sentence; empty: no error box
    std::string ErrorExact;      // the whole error text, when it is known exactly
};

// gtest prints a parameter through this; only the name goes out, not the script or the expected
// lines.
void PrintTo(const TRunCase& c, std::ostream* os) {
    *os << c.Name;
}

// Each test gets fresh program windows whose user and password fields hold "you" and "secret",
// which is why every Expected list starts with "USER you" and "PASS secret".
class EmptyMailboxFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Both seams are cleared before the windows exist, so boxes or notices recorded by an
        // earlier test never count in this one.
        TDialogSeam::Clear();
        TDesktopNotice::Clear();
        Windows = std::make_unique<TProgramWindows>();
        Form = Windows->Form.get();
        Form->LabeledEdit2->setText(QStringLiteral("you"));
        Form->LabeledEdit3->setText(QStringLiteral("secret"));
        // Every run must go to port 110 whatever the client held before.
        Form->POP->Port = 1;
    }
    void TearDown() override {
        // The windows go before the seam is cleared, so anything shown while they are torn down is
        // dropped too; CancelRequested is reset because it outlives the windows, as
        // CancelWhileIdleDoesNotStopTheNextRun shows.
        Windows.reset();
        TDialogSeam::Clear();
        CancelRequested = false;
    }

    // Clicks "Empty Mailbox !" as the user would, answering the real boxes.
    void RunConfirmed(TBoxAnswerer& answerer, int boxesAfterConfirmation) {
        // The confirmation is answered Yes first, then one Ok is queued for each box expected
        // after it; the tests read the boxes as soon as the click returns, so the click must come
        // back only when the run has ended.
        answerer.Queue(QMessageBox::Yes);
        for (int i = 0; i < boxesAfterConfirmation; ++i) {
            answerer.Queue(QMessageBox::Ok);
        }
        QTest::mouseClick(Form->BitBtn1, Qt::LeftButton);
    }

    // Owns every window of the program for one test; Form below points into it and is not valid
    // after TearDown.
    std::unique_ptr<TProgramWindows> Windows;
    TForm1* Form = nullptr;
};

// Runs the fixture once per TRunCase listed in INSTANTIATE_TEST_SUITE_P below.
class EmptyMailboxRun : public EmptyMailboxFixture, public ::testing::WithParamInterface<TRunCase> {};

TEST_P(EmptyMailboxRun, SendsTheExpectedLinesAndShowsTheExpectedBoxes) {
    const TRunCase& c = GetParam();
    std::unique_ptr<TFakePop3Server> server;
    if (c.ServerListens) {
        // Listens on 110 because the run must reach that port even though SetUp left the client
        // holding port 1.
        server = std::make_unique<TFakePop3Server>(110);
        server->Script(c.Steps);
    }
    Form->LabeledEdit1->setText(QString::fromLatin1(c.Host));
    TBoxAnswerer answerer;

    // One Ok for a closing message and one for an error box; RefusedStatusQuery has both, so two
    // Oks follow the Yes, while WrongPassword has only the error box and gets one.
    RunConfirmed(answerer, (c.Message.empty() ? 0 : 1) + (c.ErrorTechnical.empty() ? 0 : 1));

    ASSERT_FALSE(answerer.Seen.empty());
    // The confirmation is always the first box, whatever the case.
    EXPECT_EQ(answerer.Seen[0].Text, "Are you sure you want to delete all the email messages in your inbox?");
    EXPECT_EQ(answerer.Seen[0].Caption, "Delete all emails?");
    EXPECT_EQ(answerer.Seen[0].Icon, QMessageBox::Question);
    // Index of the next box to check; the closing message, when there is one, must come before the
    // error box.
    std::size_t next = 1;
    if (!c.Message.empty()) {
        ASSERT_GT(answerer.Seen.size(), next);
        EXPECT_EQ(answerer.Seen[next].Text, c.Message);
        EXPECT_EQ(answerer.Seen[next].Caption, "Purlox");
        EXPECT_EQ(answerer.Seen[next].Icon, QMessageBox::NoIcon);
        ++next;
    }
    if (!c.ErrorTechnical.empty()) {
        ASSERT_GT(answerer.Seen.size(), next);
        // The plain sentence leads; the exact text follows after a blank line.
        const std::string& text = answerer.Seen[next].Text;
        // The plain sentence and the exact text are split at the first blank line; a gap at 0
        // would mean the box starts with the exact text and has no sentence.
        const size_t gap = text.find("\n\n");
        ASSERT_NE(gap, std::string::npos) << text;
        EXPECT_GT(gap, 0u) << "no plain sentence: " << text;
        // rfind with position 0 is a starts-with test: the part after the blank line must begin
        // with ErrorTechnical, which may be only its first line.
        EXPECT_EQ(text.substr(gap + 2).rfind(c.ErrorTechnical, 0), 0u) << text;
        // UnknownHost leaves ErrorExact empty, so only the start of its exact text is checked.
        if (!c.ErrorExact.empty()) {
            EXPECT_EQ(answerer.Seen[next].Text, c.ErrorExact);
        }
        EXPECT_EQ(answerer.Seen[next].Caption, "Purlox");
        EXPECT_EQ(answerer.Seen[next].Icon, QMessageBox::Critical);
        ++next;
    }
    // Both the answerer and the seam must count the same boxes, so no box went past the answerer
    // or was left unanswered.
    EXPECT_EQ(answerer.Seen.size(), next) << "an unexpected box was shown";
    EXPECT_EQ(TDialogSeam::Shown().size(), next);

    // On every path the cursor comes back, no override cursor remains, the run flag is off and the
    // client holds no connection.
    EXPECT_EQ(Screen.Cursor(), crDefault);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(EmptyMailboxRunning());
    EXPECT_FALSE(Form->POP->Connected());
    if (server) {
        EXPECT_TRUE(server->WaitUntilClientClosed());
        EXPECT_EQ(server->ReceivedLines(), c.Expected);
        // One connection per run: ServerWithoutCapa goes on after the -ERR on the same connection
        // instead of reconnecting.
        EXPECT_EQ(server->Connections(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EmptyMailboxRun,
    ::testing::Values(
        TRunCase{"EmptyMailbox", "pop3://127.0.0.1", true, Append(LoggedIn("+OK 0 0"), {QuitAnswered}),
                 TLines{"USER you", "PASS secret", "STAT", "Quit"}, std::string("0") + Removed, "", ""},
        // The field's plain form asks CAPA first; a server without it gets the plain session after the -ERR.
        TRunCase{"ServerWithoutCapa", "127.0.0.1", true,
                 Append({TFakeStep::SendLine("+OK POP3 ready"), TFakeStep::Reply("-ERR unknown command"),
                         TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK logged in"), TFakeStep::Reply("+OK 0 0")},
                        {QuitAnswered}),
                 TLines{"CAPA", "USER you", "PASS secret", "STAT", "Quit"}, std::string("0") + Removed, "", ""},
        TRunCase{"ThreeMessages", "pop3://localhost", true,
                 Append(LoggedInWithCapa("+OK 3 4711"), {TFakeStep::Reply("+OK marked"), TFakeStep::Reply("+OK marked"),
                                                         TFakeStep::Reply("+OK marked"), QuitAnswered}),
                 TLines{"USER you", "PASS secret", "STAT", "CAPA", "DELE 1", "DELE 2", "DELE 3", "Quit"},
                 std::string("3") + Removed, "", ""},
        TRunCase{"RefusedDeletionDoesNotEndTheRun", "pop3://127.0.0.1", true,
                 Append(LoggedInWithCapa("+OK 3 4711"),
                        {TFakeStep::Reply("+OK marked"), TFakeStep::Reply("-ERR message 2 is locked"),
                         TFakeStep::Reply("+OK marked"), QuitAnswered}),
                 TLines{"USER you", "PASS secret", "STAT", "CAPA", "DELE 1", "DELE 2", "DELE 3", "Quit"},
                 std::string("2") + Removed, "", ""},
        TRunCase{"WrongPassword", "pop3://127.0.0.1", true,
                 TScript{TFakeStep::SendLine("+OK POP3 ready"), TFakeStep::Reply("+OK"),
                         TFakeStep::Reply("-ERR invalid password")},
                 TLines{"USER you", "PASS secret", "Quit"}, "", "-ERR invalid password",
                 "The mail server 127.0.0.1 did not accept the user id and password (it said \"-ERR invalid "
                 "password\").\n\n-ERR invalid password."},
        TRunCase{"RefusedStatusQuery", "pop3://127.0.0.1", true, Append(LoggedIn("-ERR mailbox busy"), {QuitAnswered}),
                 TLines{"USER you", "PASS secret", "STAT", "Quit"}, std::string("0") + Removed, "-ERR mailbox busy",
                 "Purlox could not finish the session with the mail server 127.0.0.1; the reason is given below.\n\n"
                 "-ERR mailbox busy."},
        // A lost connection ends the run at once; "Quit" never got through, so
        // nothing was removed, and the closing message says so and why.
        TRunCase{"ConnectionResetDuringTheLoop", "pop3://127.0.0.1", true,
                 Append(LoggedInWithCapa("+OK 2 200"), {TFakeStep::ReadLine(), TFakeStep::Reset()}),
                 TLines{"USER you", "PASS secret", "STAT", "CAPA", "DELE 1"},
                 "No messages were removed: the connection to 127.0.0.1 was lost (Connection reset by peer.)",
                 "Socket Error # 10054",
                 "The connection to the mail server 127.0.0.1 was lost.\n\nSocket Error # 10054\r\nConnection reset "
                 "by peer."},
        TRunCase{"QuitRefused", "pop3://127.0.0.1", true,
                 Append(LoggedInWithCapa("+OK 1 100"),
                        {TFakeStep::Reply("+OK marked"), TFakeStep::Reply("-ERR some deleted messages not removed")}),
                 TLines{"USER you", "PASS secret", "STAT", "CAPA", "DELE 1", "Quit"},
                 "No messages were removed: 127.0.0.1 did not confirm the end of the session (-ERR some deleted "
                 "messages not removed)",
                 "", ""},
        TRunCase{"ClosedPort", "pop3://127.0.0.1", false, TScript{}, TLines{}, "", "Socket Error # 10061",
                 "The mail server 127.0.0.1 refused the connection or cannot be reached: check its name, and that it "
                 "takes POP3 on port 110.\n\nSocket Error # 10061\r\nConnection refused."},
        TRunCase{"UnknownHost", "pop3://no-such-host.invalid", false, TScript{}, TLines{}, "", "Socket Error # 1100",
                 ""}),
    [](const ::testing::TestParamInfo<TRunCase>& info) { return std::string(info.param.Name); });

// Five messages; the server holds its answer to `slowLine` until the test
// has acted and sets `acted` (without a flag: for a moment).
TScript FiveMessagesSlowAt(const std::string& slowLine, std::shared_ptr<std::atomic<bool>> acted = nullptr) {
    // STAT reports 5 messages; each later line, CAPA and DELE 1 to 5, gets a read and an answer,
    // and only slowLine gets a pause between them.
    TScript script = LoggedIn("+OK 5 500");
    const auto answer = [&](const std::string& line, const std::string& reply) {
        if (line == slowLine) {
            script.push_back(TFakeStep::ReadLine());
            // With a flag the answer waits until the test has set it, so the test's action surely
            // lands before the reply; without one, a 300 ms silence only makes that likely.
            script.push_back(acted ? TFakeStep::WaitFor(acted) : TFakeStep::Silence(std::chrono::milliseconds(300)));
            script.push_back(TFakeStep::Send(reply));
        } else {
            script.push_back(TFakeStep::ReadLine());
            script.push_back(TFakeStep::Send(reply));
        }
    };
    // The CAPA answer lists only USER, so the deletions go one at a time and slowLine can hold a
    // single DELE.
    answer("CAPA", "+OK\r\nUSER\r\n.\r\n");
    for (int k = 1; k <= 5; ++k) {
        answer("DELE " + std::to_string(k), "+OK\r\n");
    }
    script.push_back(QuitAnswered);
    return script;
}

// Far below the run's 60 s bound for a reply, however busy the machine: a run that ends within it did not wait.
constexpr auto FarBelowTheBound = std::chrono::seconds(15);

// Tests that act on the window while a run is in progress, from server callbacks or timers.
class EmptyMailboxDuringRun : public EmptyMailboxFixture {
protected:
    struct TCancelledRun {
        // Counted until Cancel is pressed; a few ticks prove the event loop ran while the run
        // waited.
        int TicksBeforeCancel = 0;  // of a 20 ms timer started with the run
        // From the Cancel click to the return of RunConfirmed, compared against FarBelowTheBound.
        std::chrono::steady_clock::duration CancelToEnd{};
    };

    // Runs with a 20 ms timer ticking beside it (a few ticks show the window works, however busy the machine) and
    // presses "Cancel"
    // `cancelAfterMs` into the run, so a test can tell whether the window kept
    // working and how soon the run ended.
    TCancelledRun RunCancelledAfter(int cancelAfterMs, TBoxAnswerer& answerer) {
        // ticks is local and is captured by reference below; the ticker is stopped before this
        // returns, so it no longer touches it.
        int ticks = 0;
        // Parented to Form, so the window frees it; it is not deleted here.
        auto* ticker = new QTimer(Form);
        ticker->setInterval(20);
        QObject::connect(ticker, &QTimer::timeout, ticker, [&] { ++ticks; });
        TCancelledRun run;
        std::chrono::steady_clock::time_point cancelledAt;
        // Form is the context, so the click happens on the window's thread while RunConfirmed is
        // still inside the run.
        QTimer::singleShot(cancelAfterMs, Form, [&] {
            run.TicksBeforeCancel = ticks;
            cancelledAt = std::chrono::steady_clock::now();
            QTest::mouseClick(Form->BitBtn2, Qt::LeftButton);
        });
        ticker->start();
        RunConfirmed(answerer, 1);
        // cancelledAt was set by the single-shot timer before the run ended, so this is the time
        // the run took to stop after Cancel.
        run.CancelToEnd = std::chrono::steady_clock::now() - cancelledAt;
        ticker->stop();
        return run;
    }
};

// One point at which Cancel is pressed, with the lines the server must see and the closing
// message.
struct TCancelCase {
    const char* Name;
    const char* CancelAfter;  // the line after which the user presses "Cancel"
    TLines Expected;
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
    TFakePop3Server server(110);
    // Shared with the server's WaitFor step, so the flag stays alive on both sides until the
    // script ends.
    const auto cancelled = std::make_shared<std::atomic<bool>>(false);
    server.Script(FiveMessagesSlowAt(c.CancelAfter, cancelled));
    Form->LabeledEdit1->setText(QStringLiteral("pop3://127.0.0.1"));
    TCursor cursorDuringRun = crDefault;
    WhenReceived(
        server, c.CancelAfter,
        [&] {
            // Read before the click while the server holds its reply, so it shows the cursor in
            // the middle of the run; the flag is set only after the click, so the held reply goes
            // out once Cancel is registered.
            cursorDuringRun = Screen.Cursor();
            QTest::mouseClick(Form->BitBtn2, Qt::LeftButton);
            *cancelled = true;
        },
        Form);
    TBoxAnswerer answerer;
    // One Ok for the "Cancelled" closing message.
    RunConfirmed(answerer, 1);

    EXPECT_EQ(cursorDuringRun, crHourGlass);
    ASSERT_TRUE(server.WaitUntilClientClosed());
    EXPECT_EQ(server.ReceivedLines(), c.Expected);
    ASSERT_EQ(answerer.Seen.size(), 2u);
    // The held reply still counts: at DELE 2, messages 1 and 2 were removed, and 5 - 2 = 3 remain.
    EXPECT_EQ(answerer.Seen[1].Text, c.Message);
    EXPECT_EQ(Screen.Cursor(), crDefault);
}

INSTANTIATE_TEST_SUITE_P(
    Points, EmptyMailboxCancel,
    ::testing::Values(TCancelCase{"WhileAskingCapabilities", "CAPA",
                                  TLines{"USER you", "PASS secret", "STAT", "CAPA", "Quit"},
                                  "Cancelled: 0 messages have been removed from your inbox, 5 remain on the server."},
                      TCancelCase{"AtTheSecondDeletion", "DELE 2",
                                  TLines{"USER you", "PASS secret", "STAT", "CAPA", "DELE 1", "DELE 2", "Quit"},
                                  "Cancelled: 2 messages have been removed from your inbox, 3 remain on the server."}),
    [](const ::testing::TestParamInfo<TCancelCase>& info) { return std::string(info.param.Name); });

// A Cancel click with no run in progress sets CancelRequested; the next run must still delete both
// messages, so a request made while idle does not stop it.
TEST_F(EmptyMailboxDuringRun, CancelWhileIdleDoesNotStopTheNextRun) {
    QTest::mouseClick(Form->BitBtn2, Qt::LeftButton);
    ASSERT_TRUE(CancelRequested);
    TFakePop3Server server(110);
    server.Script(
        Append(LoggedInWithCapa("+OK 2 200"), {TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK"), QuitAnswered}));
    Form->LabeledEdit1->setText(QStringLiteral("pop3://127.0.0.1"));
    TBoxAnswerer answerer;
    RunConfirmed(answerer, 1);

    ASSERT_TRUE(server.WaitUntilClientClosed());
    EXPECT_EQ(server.ReceivedLines(), (TLines{"USER you", "PASS secret", "STAT", "CAPA", "DELE 1", "DELE 2", "Quit"}));
}

TEST_F(EmptyMailboxDuringRun, SecondEmptyMailboxDuringTheRunIsIgnored) {
    TFakePop3Server server(110);
    const auto clicked = std::make_shared<std::atomic<bool>>(false);
    server.Script(FiveMessagesSlowAt("DELE 1", clicked));
    Form->LabeledEdit1->setText(QStringLiteral("pop3://127.0.0.1"));
    WhenReceived(
        server, "DELE 1",
        [&] {
            // A second click on Empty Mailbox while the first run holds DELE 1; it must bring no
            // new confirmation and no second connection.
            QTest::mouseClick(Form->BitBtn1, Qt::LeftButton);
            *clicked = true;
        },
        Form);
    TBoxAnswerer answerer;
    RunConfirmed(answerer, 1);

    ASSERT_TRUE(server.WaitUntilClientClosed());
    EXPECT_EQ(server.ReceivedLines(), (TLines{"USER you", "PASS secret", "STAT", "CAPA", "DELE 1", "DELE 2", "DELE 3",
                                              "DELE 4", "DELE 5", "Quit"}));
    EXPECT_EQ(server.Connections(), 1u);
    // Two boxes only: the first confirmation and the closing message of the one run.
    ASSERT_EQ(answerer.Seen.size(), 2u) << "the second click asked again";
    EXPECT_EQ(answerer.Seen[1].Text, std::string("5") + Removed);
}

TEST_F(EmptyMailboxDuringRun, ClosingTheWindowCancelsTheRunWhichEndsWithQuitWithoutWaitingForTheUser) {
    TFakePop3Server server(110);
    const auto closed = std::make_shared<std::atomic<bool>>(false);
    server.Script(FiveMessagesSlowAt("DELE 1", closed));
    Form->LabeledEdit1->setText(QStringLiteral("pop3://127.0.0.1"));
    // A new user id typed just before the run, so the settings read back below can show whether
    // closing stored the field's current value.
    Form->LabeledEdit2->setText(QStringLiteral("closing user"));
    bool settingsStoredAtClose = false;
    WhenReceived(
        server, "DELE 1",
        [&] {
            // Closing the window in the middle of the run; the flag set after it releases the held
            // DELE 1 reply.
            Form->close();
            *closed = true;
            // The settings are loaded into a separate fake form right after close and before the
            // run ends, so a match proves close stored them at once.
            TFakeSettingsForm stored(TFakeSettingsForm::TStart::Unset);
            LoadSettings(stored);
            settingsStoredAtClose = stored.UserId == "closing user";
        },
        Form);
    TBoxAnswerer answerer;
    // Only Yes is queued: after the close the closing message must not be a box, so no Ok will be
    // needed.
    answerer.Queue(QMessageBox::Yes);
    QTest::mouseClick(Form->BitBtn1, Qt::LeftButton);

    EXPECT_TRUE(settingsStoredAtClose);
    ASSERT_TRUE(server.WaitUntilClientClosed());
    // "Quit" follows DELE 1 straight away: the close cancelled the run before DELE 2 went out.
    EXPECT_EQ(server.ReceivedLines(), (TLines{"USER closing user", "PASS secret", "STAT", "CAPA", "DELE 1", "Quit"}));
    // Only the confirmation was a box; the closing message, with nobody left
    // to read a box, became a desktop notice.
    EXPECT_EQ(answerer.Seen.size(), 1u);
    EXPECT_EQ(TDialogSeam::Shown().size(), 1u);
    const auto notices = TDesktopNotice::Shown();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].Title, "Purlox");
    // DELE 1 was answered after the close, so 1 was removed and 5 - 1 = 4 remain.
    EXPECT_EQ(notices[0].Text, "Cancelled: 1 messages have been removed from your inbox, 4 remain on the server.");
    EXPECT_EQ(Screen.Cursor(), crDefault);
    // Closing the window ends the program, but only after the run has sent "Quit".
    EXPECT_TRUE(Application.Terminated()) << "the program does not end after the run";
}

TEST_F(EmptyMailboxDuringRun, ARunThatEndsWhileTheWindowIsHiddenInTheTrayIsToldAsANotice) {
    TFakePop3Server server(110);
    server.Script(FiveMessagesSlowAt("DELE 1"));
    Form->LabeledEdit1->setText(QStringLiteral("pop3://127.0.0.1"));
    WhenReceived(
        server, "DELE 1", [&] { Form->hide(); }, Form);
    TBoxAnswerer answerer;
    answerer.Queue(QMessageBox::Yes);
    QTest::mouseClick(Form->BitBtn1, Qt::LeftButton);

    ASSERT_TRUE(server.WaitUntilClientClosed());
    EXPECT_EQ(answerer.Seen.size(), 1u) << "a box was shown over a hidden window";
    const auto notices = TDesktopNotice::Shown();
    ASSERT_EQ(notices.size(), 1u);
    // Hiding does not cancel: all 5 deletions went through, and the message went to a notice
    // instead of a box.
    EXPECT_EQ(notices[0].Text, std::string("5") + Removed);
    // Unlike closing, hiding leaves the program running.
    EXPECT_FALSE(Application.Terminated());

    // Seen again, the window tells the next run's end in its box as before.
    Form->show();
    // The same server gets a second script for the next connection, as
    // ALeftoverSessionIsEndedBeforeTheRunConnects also uses.
    server.Script(Append(LoggedIn("+OK 0 0"), {QuitAnswered}));
    answerer.Queue(QMessageBox::Yes);
    answerer.Queue(QMessageBox::Ok);
    QTest::mouseClick(Form->BitBtn1, Qt::LeftButton);
    // Three boxes: the first confirmation, the second confirmation and the second run's closing
    // box.
    ASSERT_EQ(answerer.Seen.size(), 3u);
    EXPECT_EQ(answerer.Seen[2].Text, std::string("0") + Removed);
    // Still the one notice from the first run: once the window is shown again, its end comes as a
    // box.
    EXPECT_EQ(TDesktopNotice::Shown().size(), 1u);
}

TEST_F(EmptyMailboxDuringRun, TheAboutBoxOpenedDuringTheRunDoesNotHoldItUp) {
    TFakePop3Server server(110);
    const auto open = std::make_shared<std::atomic<bool>>(false);
    server.Script(FiveMessagesSlowAt("DELE 1", open));
    Form->LabeledEdit1->setText(QStringLiteral("pop3://127.0.0.1"));
    const TLines all{"USER you", "PASS secret", "STAT",   "CAPA",   "DELE 1",
                     "DELE 2",   "DELE 3",      "DELE 4", "DELE 5", "Quit"};
    bool finishedWhileOpen = false;
    WhenReceived(
        server, "DELE 1",
        [&] {
            // Set up before the About box opens: once it is modal, the flag releases DELE 1 and
            // the test waits up to 30 s for every line, so the run has to finish while the About
            // box is still open.
            WhenModal(Windows->About, [&] {
                *open = true;
                finishedWhileOpen = WaitFor([&] { return server.ReceivedLines() == all; }, std::chrono::seconds(30));
                // Closing the About box through its own button lets the modal call return.
                Windows->About->BitBtn3->click();
            });
            // Opens the About box from inside the DELE 1 action, while the run is waiting for its
            // reply.
            Form->About1->trigger();
        },
        Form);
    TBoxAnswerer answerer;
    RunConfirmed(answerer, 1);

    EXPECT_TRUE(finishedWhileOpen);
    ASSERT_TRUE(server.WaitUntilClientClosed());
    EXPECT_EQ(server.ReceivedLines(), all);
    ASSERT_EQ(answerer.Seen.size(), 2u);
    EXPECT_EQ(answerer.Seen[1].Text, std::string("5") + Removed);
}

TEST_F(EmptyMailboxDuringRun, ALeftoverSessionIsEndedBeforeTheRunConnects) {
    TFakePop3Server server(110);
    // Two scripts, one per connection: the first serves the earlier session's login, the second
    // serves the run's.
    server.Script({TFakeStep::SendLine("+OK POP3 ready"), TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK logged in")});
    server.Script(Append(LoggedIn("+OK 0 0"), {QuitAnswered}));
    // Port 110 replaces the 1 from SetUp, so this direct session reaches the server before the run
    // starts.
    Form->POP->Host = "127.0.0.1";
    Form->POP->Port = 110;
    Form->POP->UserId = "earlier";
    Form->POP->Password = "session";
    Form->POP->Connect();
    ASSERT_TRUE(Form->POP->Connected());
    Form->LabeledEdit1->setText(QStringLiteral("pop3://127.0.0.1"));
    TBoxAnswerer answerer;
    RunConfirmed(answerer, 1);

    // Connection 0 must end with "Quit" from the run before connection 1, the run's own, logs in.
    ASSERT_TRUE(server.WaitUntilClientClosed(0));
    ASSERT_TRUE(server.WaitUntilClientClosed(1));
    EXPECT_EQ(server.ReceivedLines(0), (TLines{"USER earlier", "PASS session", "Quit"}));
    EXPECT_EQ(server.ReceivedLines(1), (TLines{"USER you", "PASS secret", "STAT", "Quit"}));
    ASSERT_EQ(answerer.Seen.size(), 2u);
    EXPECT_EQ(answerer.Seen[1].Text, std::string("0") + Removed);
}

TEST_F(EmptyMailboxDuringRun, TheTitleAndTrayTipShowWhereTheRunIsAndComeBackAfterwards) {
    TFakePop3Server server(110);
    server.Script(FiveMessagesSlowAt("DELE 2"));
    Form->LabeledEdit1->setText(QStringLiteral("pop3://127.0.0.1"));
    // The window sets the title first and then the tip: at each change of the title the tip is the one that came
    // with the title before. Read so, no tip is missed however late the window's thread gets to the updates.
    std::vector<std::string> titles;
    std::vector<std::string> tipsOfThePreviousTitle;
    // When the title changes, the tip is read before the new title is stored, so it is the tip
    // that came with the previous title.
    QObject::connect(Form, &QWidget::windowTitleChanged, Form, [&](const QString& title) {
        tipsOfThePreviousTitle.push_back(Form->CoolTrayIcon1->Hint());
        titles.push_back(title.toStdString());
    });
    TBoxAnswerer answerer;
    RunConfirmed(answerer, 1);

    // At least connecting, counting and the final "Purlox", and a deleting title is checked as
    // well.
    ASSERT_GE(titles.size(), 3u);
    EXPECT_EQ(titles.front(), "Purlox - connecting to 127.0.0.1");
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Purlox - counting the messages on 127.0.0.1"), titles.end());
    const auto deleting = std::find_if(titles.begin(), titles.end(),
                                       [](const std::string& t) { return t.rfind("Purlox - deleting ", 0) == 0; });
    ASSERT_NE(deleting, titles.end());
    // The total after "of" comes from STAT: "+OK 5 500" gives 5.
    EXPECT_EQ(deleting->substr(deleting->size() - 5), " of 5") << *deleting;
    // Starts at 1: the tip read at the first change belongs to the title from before the run,
    // which was not recorded.
    for (size_t k = 1; k < titles.size(); ++k) {
        EXPECT_EQ(tipsOfThePreviousTitle[k], titles[k - 1]) << "the tip follows the title";
    }
    // Both the title and the tray tip end as plain "Purlox".
    EXPECT_EQ(titles.back(), "Purlox");
    EXPECT_EQ(Form->CoolTrayIcon1->Hint(), "Purlox");
}

TEST_F(EmptyMailboxDuringRun, WhileTheServerIsSilentTimersFireAndCancelEndsTheRunWithoutWaitingForTheBound) {
    // Silent for longer than the 60 s bound of the greeting: only Cancel can end the run early.
    TFakePop3Server server(110);
    // 90 s is longer than the 60 s bound for the greeting, so a run that ends sooner was ended by
    // Cancel.
    server.Script({TFakeStep::Silence(std::chrono::seconds(90))});
    Form->LabeledEdit1->setText(QStringLiteral("pop3://127.0.0.1"));
    TBoxAnswerer answerer;
    // Cancel after 1500 ms; at 20 ms per tick that allows about 75 ticks, and the test asks for
    // only 3 to allow for a busy machine.
    const TCancelledRun run = RunCancelledAfter(1500, answerer);

    EXPECT_GE(run.TicksBeforeCancel, 3) << "the window's timers stood still while the server was silent";
    // The end must come well under 15 s, a quarter of the 60 s bound.
    EXPECT_LT(run.CancelToEnd, FarBelowTheBound);
    ASSERT_EQ(answerer.Seen.size(), 2u);
    EXPECT_EQ(answerer.Seen[1].Text, "Cancelled: nothing was removed.");
    // The greeting never came, so not even USER went out.
    EXPECT_TRUE(server.ReceivedLines().empty());
}

TEST_F(EmptyMailboxDuringRun, AnEndlessReplyLeavesTheWindowAliveInFlatMemoryAndCancelEndsTheRun) {
    // Far more greeting lines than any run can read; they come as fast as the
    // run takes them.
    TFakePop3Server server(110);
    // 4,000,000,000 lines of 47 bytes, about 188 GB, far more than any run could hold in memory.
    server.Script({TFakeStep::SendRepeated("+OK-and more of the greeting, line after line\r\n", 4'000'000'000)});
    Form->LabeledEdit1->setText(QStringLiteral("pop3://127.0.0.1"));
    TResidentPeak resident;
    // Starts measuring resident memory growth before the run, so only what the run adds is
    // counted.
    ASSERT_TRUE(resident.Start());
    TBoxAnswerer answerer;
    const TCancelledRun run = RunCancelledAfter(1500, answerer);

    EXPECT_GE(run.TicksBeforeCancel, 3) << "the window's timers stood still during the endless reply";
    EXPECT_LT(run.CancelToEnd, FarBelowTheBound);
    // 16 * 1024 KB is 16 MB of allowed growth, checked only where the measurement means something
    // on the machine.
    if (TResidentPeak::Meaningful()) {
        EXPECT_LT(resident.GrowthKb(), 16 * 1024);
    }
    ASSERT_EQ(answerer.Seen.size(), 2u);
    EXPECT_EQ(answerer.Seen[1].Text, "Cancelled: nothing was removed.");
    // The endless greeting never ended, so no USER was ever sent.
    EXPECT_TRUE(server.ReceivedLines().empty());
}

TEST_F(EmptyMailboxDuringRun, AnEmptyServerFieldIsAskedForAndNothingIsSent) {
    TFakePop3Server server(110);
    // A field of only spaces counts as empty.
    Form->LabeledEdit1->setText(QStringLiteral("  "));
    TBoxAnswerer answerer;
    // Only Ok is queued: a warning comes in place of the confirmation, and there is no Yes to
    // give.
    answerer.Queue(QMessageBox::Ok);
    QTest::mouseClick(Form->BitBtn1, Qt::LeftButton);

    ASSERT_EQ(answerer.Seen.size(), 1u);
    EXPECT_EQ(answerer.Seen[0].Text, RunReport::ServerNeededText);
    EXPECT_EQ(answerer.Seen[0].Icon, QMessageBox::Warning);
    // The server listens but gets no connection at all, and no run starts.
    EXPECT_EQ(server.Connections(), 0u);
    EXPECT_FALSE(EmptyMailboxRunning());
}

}  // namespace
