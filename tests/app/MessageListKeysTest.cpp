// The list window on a real X display (Xvfb), driven by the real keyboard
// through xdotool: the person types a rule, unticks two of its choice with
// Space and deletes with Alt+D against a local Dovecot; mail delivered
// meanwhile must not come back ticked, nor must the two kept by hand.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/MessageListModel.h"
#include "app/MessageListWindow.h"
#include "app/Unit1.h"
#include "platform/core/Amounts.h"
#include "platform/gui/Application.h"
#include "platform/gui/DialogSeam.h"
#include "tests/app/AppTestSupport.h"
#include "tests/fixtures/DovecotServer.h"

namespace {

// Runs xdotool with these arguments: real key events (XTEST) to whatever has
// the focus, never events sent to a window.
bool XdoTool(const QStringList& arguments) {
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// Gives the X input focus to the window, then to `widget` inside it.
bool Focus(QWidget* window, QWidget* widget) {
    if (!XdoTool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window->winId())})) {
        return false;
    }
    widget->setFocus(Qt::OtherFocusReason);
    return WaitFor([&] { return widget->hasFocus(); }, std::chrono::seconds(30));
}

// Presses the keys one after the other, as a person types them.
bool Keys(const QStringList& keys) {
    return XdoTool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")} + keys);
}

// Puts a message with that subject into the test Dovecot's inbox.
void DeliverAbout(TDovecotServer& server, const std::string& subject) {
    server.Deliver("From: Ann <ann@example.com>\nSubject: " + subject + "\nMessage-ID: <" + subject.substr(5) +
                   "@example.com>\n\nAbout " + subject + ".\n");
}

std::vector<std::string> Subjects(const std::vector<TMailboxMessage>& messages) {
    std::vector<std::string> subjects;
    for (const TMailboxMessage& message : messages) {
        subjects.push_back(message.Summary.Subject);
    }
    std::sort(subjects.begin(), subjects.end());
    return subjects;
}

class MessageListKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        TDialogSeam::Clear();
        Windows = std::make_unique<TProgramWindows>();
        Form = Windows->Form.get();
    }
    void TearDown() override {
        Windows.reset();
        TDialogSeam::Clear();
    }

    std::unique_ptr<TProgramWindows> Windows;
    TForm1* Form = nullptr;
};

TEST_F(MessageListKeysTest, AfterADeletionTheListKeepsThePersonsTicksAndLeavesLateMailUnticked) {
    TDovecotServer server;
    for (const char* subject : {"news 1", "news 2", "news 3", "news 4", "bill 5"}) {
        DeliverAbout(server, subject);
    }
    const std::string typed = "127.0.0.1:" + std::to_string(server.Port());
    Form->LabeledEdit1->setText(QString::fromStdString(typed));
    Form->LabeledEdit2->setText(QString::fromStdString(server.User()));
    Form->LabeledEdit3->setText(QString::fromStdString(server.Password()));
    Form->ListMessages1->trigger();
    TMessageListWindow* window = Form->MessageList;
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(WaitFor([&] { return !window->Loading(); }, std::chrono::seconds(60)))
        << window->StatusLabel->text().toStdString();
    ASSERT_EQ(window->Model->rowCount(), 5);
    // Nothing is chosen until the person chooses.
    EXPECT_EQ(window->ChosenLabel->text().toStdString(), "0 chosen, 0.0 MB");
    EXPECT_FALSE(window->DeleteButton->isEnabled());

    // The rule, typed and confirmed with Enter.
    ASSERT_TRUE(Focus(window, window->SubjectEdit));
    ASSERT_TRUE(
        XdoTool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("news")}));
    ASSERT_TRUE(Keys({QStringLiteral("Return")}));
    ASSERT_TRUE(WaitFor([&] { return window->Model->ChosenCount() == 4; }, std::chrono::seconds(30)))
        << window->ChosenLabel->text().toStdString();

    // "news 2" and "news 3" unticked with Space, row by row (the list in the server's order).
    window->View->setCurrentIndex(window->View->model()->index(1, TMessageListModel::DateColumn));
    ASSERT_TRUE(Focus(window, window->View));
    ASSERT_TRUE(Keys({QStringLiteral("space"), QStringLiteral("Down"), QStringLiteral("space")}));
    ASSERT_TRUE(WaitFor([&] { return window->Model->ChosenCount() == 2; }, std::chrono::seconds(30)))
        << window->ChosenLabel->text().toStdString();
    ASSERT_EQ(Subjects(window->ChosenMessages()), (std::vector<std::string>{"news 1", "news 4"}));
    const int64_t chosenSize = window->Model->ChosenSize();

    // Mail that arrives between the reading of the list and the reading after the deletion.
    DeliverAbout(server, "news 6");
    TDialogSeam::SetNextAnswer(IDYES);
    TDialogSeam::SetNextAnswer(IDOK);
    ASSERT_TRUE(Keys({QStringLiteral("alt+d")}));
    ASSERT_TRUE(WaitFor([&] { return TDialogSeam::Shown().size() == 2 && !window->Deleting() && !window->Loading(); },
                        std::chrono::seconds(60)))
        << window->StatusLabel->text().toStdString();

    EXPECT_TRUE(server.WaitForMessageCount(4)) << server.Log();
    ASSERT_EQ(window->Model->rowCount(), 4);
    // Neither the two unticked by hand nor the late arrival is chosen by the rule applied before.
    EXPECT_TRUE(window->ChosenMessages().empty()) << ::testing::PrintToString(Subjects(window->ChosenMessages()));
    EXPECT_EQ(window->ChosenLabel->text().toStdString(), "0 chosen, 0.0 MB");
    EXPECT_EQ(window->DeleteButton->text().toStdString(), "&Delete 0 messages\u2026");
    EXPECT_FALSE(window->DeleteButton->isEnabled());
    const auto shown = TDialogSeam::Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(
        shown[0].Text.rfind(
            "Delete 2 messages (" + ApproximateSize(chosenSize) + ") from " + server.User() + " at " + typed + "?", 0),
        0u)
        << shown[0].Text;
    // Ticks changed by hand: the rule is not named. The server as typed, port and all.
    EXPECT_EQ(shown[1].Text, "Removed 2 of 6 messages (" + ApproximateSize(chosenSize) + ") from " + server.User() +
                                 " at " + typed + "; 4 kept.");

    // The rule confirmed again chooses in the new list, the late arrival with the rest.
    ASSERT_TRUE(Focus(window, window->SubjectEdit));
    ASSERT_TRUE(Keys({QStringLiteral("Return")}));
    ASSERT_TRUE(WaitFor([&] { return window->Model->ChosenCount() == 3; }, std::chrono::seconds(30)))
        << window->ChosenLabel->text().toStdString();
    EXPECT_EQ(Subjects(window->ChosenMessages()), (std::vector<std::string>{"news 2", "news 3", "news 6"}));
}

}  // namespace
