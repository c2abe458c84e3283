// The Accounts window driven as a person does, on a real X display (Xvfb):
// real key events (XTEST, through xdotool) to the window that has the focus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTableWidget>
#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>
#include <string>

#include "accounts/AccountStore.h"
#include "app/AccountEditor.h"
#include "app/AccountsWindow.h"
#include "app/Unit1.h"
#include "platform/gui/DialogSeam.h"
#include "tests/app/AppTestSupport.h"
#include "tests/fixtures/DovecotServer.h"

namespace {

using namespace std::chrono_literals;

// Runs xdotool with these words; true when it succeeded.
bool Xdo(const QStringList& words) {
    return QProcess::execute(QStringLiteral("xdotool"), words) == 0;
}

// Gives the X focus to the window, then types into it: the keys go where a
// person's would, to the focused window.
void FocusAndKeys(QWidget* window, const QStringList& keys) {
    ASSERT_TRUE(Xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window->winId())}));
    for (const QString& key : keys) {
        const bool text = key.startsWith(QLatin1Char('='));
        ASSERT_TRUE(text ? Xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), key.mid(1)})
                         : Xdo({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60"), key}));
    }
}

// Acts on modal windows as they come up, in order, from inside their own
// event loops: each step waits for the active modal window to be of its
// class (and ready, when it says what for), then sends it its keys. Polled 2,000 times every 20 ms (40 s or more);
// when that passes with steps left, every modal window is closed, so that a
// faulty test fails instead of hanging.
class TModalKeys {
public:
    struct TStep {
        TStep(const char* className, QStringList keys, std::function<bool(QWidget*)> ready = nullptr)
            : ClassName(className), Keys(std::move(keys)), Ready(std::move(ready)) {}

        const char* ClassName;
        QStringList Keys;
        // What the window shows before the keys go (a person looks before typing on); none: at once.
        std::function<bool(QWidget*)> Ready;
    };

    explicit TModalKeys(std::deque<TStep> steps) : Steps(std::move(steps)) {
        QObject::connect(&Poll, &QTimer::timeout, [this] { Look(); });
        Poll.start(20);
    }
    bool Done() const { return Steps.empty(); }
    // For a failure's message: the steps left and the modal window open.
    std::string State() const {
        QWidget* open = QApplication::activeModalWidget();
        return std::to_string(Steps.size()) +
               " steps left; the modal window open: " + (open != nullptr ? open->metaObject()->className() : "none");
    }

private:
    void Look() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!Steps.empty() && modal != nullptr && modal->isVisible() && modal->inherits(Steps.front().ClassName) &&
            (!Steps.front().Ready || Steps.front().Ready(modal))) {
            const TStep step = Steps.front();
            Steps.pop_front();
            FocusAndKeys(modal, step.Keys);
            return;
        }
        if (++Ticks < 2000) {
            return;
        }
        Poll.stop();
        QWidget* open = QApplication::activeModalWidget();
        ADD_FAILURE() << Steps.size() << " steps were never taken; the modal window open: "
                      << (open != nullptr ? open->metaObject()->className() : "none");
        for (int i = 0; i < 10 && QApplication::activeModalWidget() != nullptr; ++i) {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                dialog->done(0);
            } else {
                QApplication::activeModalWidget()->close();
            }
        }
    }

    std::deque<TStep> Steps;
    QTimer Poll;
    int Ticks = 0;
};

class AccountsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        TDialogSeam::Clear();
        Windows = std::make_unique<TProgramWindows>();
        Form = Windows->Form.get();
        // Mailbox (Alt+M), then its "Accounts..." (A).
        FocusAndKeys(Form, {QStringLiteral("alt+m"), QStringLiteral("a")});
        ASSERT_TRUE(WaitFor([&] { return Form->AccountsWindow != nullptr && Form->AccountsWindow->isVisible(); }))
            << "Alt+M, A did not open the Accounts window";
        Accounts = Form->AccountsWindow;
    }
    void TearDown() override { Windows.reset(); }

    // "Add..." (Alt+A) with the editor's keys, then the boxes' answers.
    void AddWith(std::deque<TModalKeys::TStep> steps) {
        TModalKeys keys(std::move(steps));
        FocusAndKeys(Accounts, {QStringLiteral("alt+a")});
        ASSERT_TRUE(WaitFor([&] { return keys.Done() && QApplication::activeModalWidget() == nullptr; }, 60s))
            << keys.State();
    }

    std::unique_ptr<TProgramWindows> Windows;
    TForm1* Form = nullptr;
    TAccountsWindow* Accounts = nullptr;
};

// Every field reached by its label's mnemonic, the schedule chosen from its
// list with the arrow key; the first account is the main window's.
TEST_F(AccountsWindowTest, AnAccountTypedIntoTheEditorIsStoredAndListed) {
    AddWith({{"TAccountEditor",
              {"=shop", "alt+r", "=pop.example.net:995", "alt+u", "=orders", "alt+p", "=S3cret pass", "alt+d", "=30",
               "alt+w", "=100", "alt+h", "Down", "Tab", "ctrl+a", "=6", "Return"}}});

    const std::optional<TAccount> shop = TAccountStore::Find("shop");
    ASSERT_TRUE(shop.has_value());
    EXPECT_EQ(shop->Server, "pop.example.net:995");
    EXPECT_EQ(shop->User, "orders");
    EXPECT_EQ(TAccountStore::Password(*shop), "S3cret pass");
    EXPECT_EQ(shop->Rule.Kind, TAccountRule::TKind::Selection);
    EXPECT_EQ(shop->Rule.Selection.OlderThanDays, 30);
    EXPECT_EQ(shop->Rule.Selection.KeepNewest, 100);
    EXPECT_EQ(shop->Schedule, TSchedule::EveryHours(6));
    ASSERT_EQ(Accounts->Table->rowCount(), 1);
    EXPECT_EQ(Accounts->Table->item(0, TAccountsWindow::NameColumn)->text(), QStringLiteral("shop"));
    EXPECT_EQ(Accounts->Table->item(0, TAccountsWindow::ScheduleColumn)->text().toStdString(),
              TSchedule::EveryHours(6).Describe());
    EXPECT_EQ(Form->LabeledEdit1->text(), QStringLiteral("pop.example.net:995"));
    EXPECT_EQ(Form->LabeledEdit2->text(), QStringLiteral("orders"));
}

struct TEveryMessageCase {
    const char* Name;
    const char* Answer;  // the key pressed on the question
    bool Stored;
};

void PrintTo(const TEveryMessageCase& c, std::ostream* os) {
    *os << c.Name;
}

class EveryMessage : public AccountsWindowTest, public ::testing::WithParamInterface<TEveryMessageCase> {};

// "Every message" is stored only after the question that says what it
// means; Enter alone answers No, and the editor stays (Escape then leaves
// it, storing nothing).
TEST_P(EveryMessage, IsStoredOnlyAfterAYes) {
    const TEveryMessageCase& c = GetParam();
    std::deque<TModalKeys::TStep> steps{
        {"TAccountEditor", {"=family", "alt+r", "=pop.example.org", "alt+u", "=kids", "alt+e"}},
        // The tick comes once the box's click has ended (a tenth of a second after Alt+E).
        {"TAccountEditor",
         {"Return"},
         [](QWidget* editor) { return static_cast<TAccountEditor*>(editor)->EveryMessageBox->isChecked(); }},
        {"QMessageBox", {c.Answer}}};
    if (!c.Stored) {
        steps.push_back({"TAccountEditor", {"Escape"}});
    }
    AddWith(std::move(steps));

    const std::vector<TShownDialog> shown = TDialogSeam::Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].Text.find("Every message of kids at pop.example.org will be deleted"), std::string::npos)
        << shown[0].Text;
    const std::optional<TAccount> family = TAccountStore::Find("family");
    ASSERT_EQ(family.has_value(), c.Stored);
    if (c.Stored) {
        EXPECT_EQ(family->Rule.Kind, TAccountRule::TKind::EveryMessage);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, EveryMessage,
                         ::testing::Values(TEveryMessageCase{"EnterMeansNo", "Return", false},
                                           TEveryMessageCase{"Yes", "alt+y", true}),
                         [](const ::testing::TestParamInfo<TEveryMessageCase>& info) {
                             return std::string(info.param.Name);
                         });

// A stored account on the test's Dovecot, shown in the Accounts window (the
// menu item reads the store again).
class AccountsWindowDovecotTest : public AccountsWindowTest {
protected:
    void SetUp() override {
        AccountsWindowTest::SetUp();
        Dovecot.FillMailbox(3);
        TAccount account;
        account.Name = "shop";
        account.Server = "127.0.0.1:" + std::to_string(Dovecot.Port());
        account.User = Dovecot.User();
        account.Rule = TAccountRule::EveryMessage();
        TAccountStore::Save(account);
        TAccountStore::StorePassword(account, Dovecot.Password());
        FocusAndKeys(Form, {QStringLiteral("alt+m"), QStringLiteral("a")});
        ASSERT_TRUE(WaitFor([&] { return Accounts->Table->rowCount() == 1; }));
    }

    TDovecotServer& Dovecot = TDovecotServer::Shared();
};

// "Run now" (Alt+U) runs the selected account's rule; the line under the
// list says what it did.
TEST_F(AccountsWindowDovecotTest, RunNowRunsTheAccountsRule) {
    FocusAndKeys(Accounts, {QStringLiteral("alt+u")});
    // The window's thread must turn meanwhile: the run ends there.
    ASSERT_TRUE(WaitFor([&] { return Accounts->StatusLabel->text().startsWith(QStringLiteral("shop: ")); }, 60s))
        << Accounts->StatusLabel->text().toStdString();
    EXPECT_TRUE(Accounts->StatusLabel->text().startsWith(QStringLiteral("shop: Removed 3 messages")))
        << Accounts->StatusLabel->text().toStdString();
    EXPECT_TRUE(Dovecot.WaitForMessageCount(0)) << Dovecot.Log();
}

struct TRemoveCase {
    const char* Name;
    const char* Answer;  // the key pressed on the question
    bool Removed;
};

void PrintTo(const TRemoveCase& c, std::ostream* os) {
    *os << c.Name;
}

class Remove : public AccountsWindowDovecotTest, public ::testing::WithParamInterface<TRemoveCase> {};

// "Remove" (Alt+R) asks first, No being the default answer.
TEST_P(Remove, AsksFirst) {
    const TRemoveCase& c = GetParam();
    TModalKeys keys(std::deque<TModalKeys::TStep>{{"QMessageBox", {c.Answer}}});
    FocusAndKeys(Accounts, {QStringLiteral("alt+r")});
    ASSERT_TRUE(WaitFor([&] { return keys.Done() && QApplication::activeModalWidget() == nullptr; }, 60s))
        << keys.State();
    EXPECT_EQ(TAccountStore::Find("shop").has_value(), !c.Removed);
    EXPECT_EQ(Accounts->Table->rowCount(), c.Removed ? 0 : 1);
    EXPECT_EQ(Dovecot.MessageCount(), 3u) << "removing an account touches no mail";
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Remove, ::testing::Values(TRemoveCase{"EnterMeansNo", "Return", false}, TRemoveCase{"Yes", "alt+y", true}),
    [](const ::testing::TestParamInfo<TRemoveCase>& info) { return std::string(info.param.Name); });

}  // namespace
