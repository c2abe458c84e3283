// The Empty Mailbox run as an object of its own, apart from the window: the
// cursor and the title come back on every way out of a run, and the object
// may go while its run is in progress. Servers on port 110 of a private
// network namespace; boxes answered through the dialog seam.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/EmptyMailbox.h"
#include "net/IdPOP3.h"
#include "platform/gui/Application.h"
#include "platform/gui/DialogSeam.h"
#include "platform/gui/Screen.h"
#include "tests/app/AppTestSupport.h"
#include "tests/fixtures/DovecotServer.h"
#include "tests/fixtures/FakePop3Server.h"
#include "tests/fixtures/TestCertificates.h"

namespace {

using TLines = std::vector<std::string>;

// The address of a server that is not loopback, so that its password needs the
// user's agreement to go out in plain text.
constexpr const char* DistantAddress = "10.200.0.2";

std::vector<TFakeStep> LoggedIn(const std::string& statReply) {
    return {TFakeStep::SendLine("+OK POP3 ready"), TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK logged in"),
            TFakeStep::Reply(statReply)};
}

// A run's object with a view that records what it showed, and the cursor
// as it was at each status.
class EmptyMailboxLifetime : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(std::system((std::string("ip addr replace ") + DistantAddress + "/32 dev lo").c_str()), 0);
    }
    void SetUp() override {
        StartProgramTestApplication();
        UseFreshSettingsFolder();
        TDialogSeam::Clear();
        Mailbox = std::make_unique<TEmptyMailbox>(TEmptyMailbox::TView{[this](const std::string& status) {
                                                                           Statuses.push_back(status);
                                                                           CursorAtStatus.push_back(Screen.Cursor());
                                                                       },
                                                                       {}});
    }
    void TearDown() override {
        Mailbox.reset();
        TDialogSeam::Clear();
        CancelRequested = false;
    }

    // Answers the boxes in order, the confirmation first.
    void Run(const std::string& server, const std::string& user, const std::string& password,
             const std::vector<int>& answers) {
        for (int answer : answers) {
            TDialogSeam::SetNextAnswer(answer);
        }
        Mailbox->Run(Pop, server, user, password);
    }

    TIdPOP3 Pop;
    std::unique_ptr<TEmptyMailbox> Mailbox;
    std::vector<std::string> Statuses;
    std::vector<TCursor> CursorAtStatus;
};

struct TWayOut {
    const char* Name;
    // Starts what the run talks to and answers; returns the server field.
    std::function<std::string(std::vector<std::unique_ptr<TFakePop3Server>>&,
                              std::vector<std::unique_ptr<TDovecotServer>>&)>
        Serve;
    std::string User;
    std::vector<int> Answers;
    std::string LastBox;  // a part of the last box's text
};

void PrintTo(const TWayOut& c, std::ostream* os) {
    *os << c.Name;
}

class EmptyMailboxWaysOut : public EmptyMailboxLifetime, public ::testing::WithParamInterface<TWayOut> {};

// Every way out shows "Purlox" last and takes the hourglass away, which was
// there while the run showed where it was.
TEST_P(EmptyMailboxWaysOut, TheCursorAndTheTitleComeBack) {
    const TWayOut& c = GetParam();
    std::vector<std::unique_ptr<TFakePop3Server>> fakes;
    std::vector<std::unique_ptr<TDovecotServer>> dovecots;
    const std::string server = c.Serve(fakes, dovecots);
    const std::string password = dovecots.empty() ? "secret" : dovecots.front()->Password();

    Run(server, c.User, password, c.Answers);

    const auto shown = TDialogSeam::Shown();
    ASSERT_EQ(shown.size(), 2u) << "the confirmation and one box after it";
    EXPECT_NE(shown[1].Text.find(c.LastBox), std::string::npos) << shown[1].Text;
    ASSERT_GE(Statuses.size(), 2u);
    EXPECT_EQ(Statuses.front().rfind("Purlox - connecting to ", 0), 0u) << Statuses.front();
    EXPECT_EQ(CursorAtStatus.front(), crHourGlass);
    EXPECT_EQ(Statuses.back(), "Purlox");
    // The session's own last status is "Purlox" too, but comes with the hourglass still on.
    EXPECT_EQ(CursorAtStatus.back(), crDefault) << "the title did not come back with the cursor";
    EXPECT_EQ(Screen.Cursor(), crDefault);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(Mailbox->Running());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, EmptyMailboxWaysOut,
    ::testing::Values(
        TWayOut{"Emptied",
                [](auto& fakes, auto&) {
                    fakes.push_back(std::make_unique<TFakePop3Server>(110));
                    fakes.back()->Script([] {
                        auto script = LoggedIn("+OK 0 0");
                        script.push_back(TFakeStep::Reply("+OK bye"));
                        return script;
                    }());
                    return std::string("pop3://127.0.0.1");
                },
                "you",
                {IDYES, IDOK},
                "0 messages have been removed"},
        TWayOut{"LoginRefused",
                [](auto& fakes, auto&) {
                    fakes.push_back(std::make_unique<TFakePop3Server>(110));
                    fakes.back()->Script({TFakeStep::SendLine("+OK POP3 ready"), TFakeStep::Reply("+OK"),
                                          TFakeStep::Reply("-ERR invalid password")});
                    return std::string("pop3://127.0.0.1");
                },
                "you",
                {IDYES, IDOK},
                "did not accept the user id and password"},
        TWayOut{"NobodyListens",
                [](auto&, auto&) { return std::string("pop3://127.0.0.1"); },
                "you",
                {IDYES, IDOK},
                "refused the connection"},
        // The plain-text question answered No: the run ends there, quietly.
        TWayOut{"PlainTextDeclined",
                [](auto&, auto& dovecots) {
                    dovecots.push_back(
                        std::make_unique<TDovecotServer>(110, TDovecotTls{"", "", false, false, DistantAddress}));
                    return std::string(DistantAddress);
                },
                "purlox",
                {IDYES, IDNO},
                "offers no encryption"},
        // The trust box answered No: the run ends there, quietly.
        TWayOut{"CertificateDeclined",
                [](auto&, auto& dovecots) {
                    static const TTestCertificates certificates;
                    const auto pair = certificates.SelfSigned();
                    dovecots.push_back(std::make_unique<TDovecotServer>(110, TDovecotTls{pair.CertFile, pair.KeyFile}));
                    return std::string("localhost");
                },
                "purlox",
                {IDYES, IDNO},
                "is not trusted"}),
    [](const ::testing::TestParamInfo<TWayOut>& info) { return std::string(info.param.Name); });

// The window that owns the run may go while the run waits for the server: the
// session is cancelled and still ends with "Quit", the wait returns, nothing
// more is shown and the cursor comes back.
TEST_F(EmptyMailboxLifetime, DestroyedWhileItsSessionWaitsTheRunEndsWithQuitAndShowsNothingMore) {
    TFakePop3Server server(110);
    const auto destroyed = std::make_shared<std::atomic<bool>>(false);
    auto script = LoggedIn("+OK 3 300");
    for (TFakeStep step : {TFakeStep::ReadLine(), TFakeStep::Send("+OK\r\nUSER\r\n.\r\n"), TFakeStep::ReadLine(),
                           TFakeStep::WaitFor(destroyed), TFakeStep::Send("+OK\r\n"), TFakeStep::Reply("+OK bye")}) {
        script.push_back(step);
    }
    server.Script(script);
    size_t statusesBefore = 0;
    WhenReceived(server, "DELE 1", [&] {
        statusesBefore = Statuses.size();
        Mailbox.reset();
        *destroyed = true;
    });

    Run("pop3://127.0.0.1", "you", "secret", {IDYES});

    EXPECT_FALSE(Mailbox);
    ASSERT_TRUE(server.WaitUntilClientClosed());
    EXPECT_EQ(server.ReceivedLines(), (TLines{"USER you", "PASS secret", "STAT", "CAPA", "DELE 1", "Quit"}));
    EXPECT_EQ(TDialogSeam::Shown().size(), 1u) << "a box after the run's object went";
    EXPECT_EQ(Statuses.size(), statusesBefore) << "the title was touched after the run's object went";
    EXPECT_EQ(Screen.Cursor(), crDefault);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
