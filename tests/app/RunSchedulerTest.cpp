// The tray program's unattended runs: schedules fired through a clock the test
// sets (no real waiting), each run's stored rule against a local Dovecot, the
// run lock, the notices, and from the main window: Cancel, and the History
// window after a success, a failure and a cancel.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "accounts/AccountRunLock.h"
#include "accounts/AccountStore.h"
#include "accounts/History.h"
#include "accounts/RunNotice.h"
#include "app/HistoryWindow.h"
#include "app/MessageListWindow.h"
#include "app/RunScheduler.h"
#include "app/SchedulerClock.h"
#include "app/Unit1.h"
#include "mail/MessageSummary.h"
#include "net/MailboxOverview.h"
#include "net/MailboxSession.h"
#include "platform/gui/Application.h"
#include "platform/gui/DesktopNotice.h"
#include "platform/gui/DialogSeam.h"
#include "tests/app/AppTestSupport.h"
#include "tests/fixtures/DovecotServer.h"
#include "tests/fixtures/FakePop3Server.h"

namespace {

using namespace std::chrono_literals;
using TTime = TSchedulerClock::TTime;

// The clock and the one wake-up, set by the test: Advance() moves the time on
// and gives the wake-up as the timer would have (early, if it asked for more:
// a wake-up only makes the scheduler look).
class TManualClock : public TSchedulerClock {
public:
    explicit TManualClock(TTime start) : Time(start) {}

    TTime Now() const override { return Time; }
    void WakeAfter(std::chrono::milliseconds delay, TWake wake) override {
        Asked = delay;
        Wake = std::move(wake);
    }
    void CancelWake() override { Wake = nullptr; }

    void Advance(std::chrono::seconds by) {
        Time += by;
        if (const TWake wake = std::exchange(Wake, nullptr)) {
            wake();
        }
    }

    TTime Time;
    std::chrono::milliseconds Asked{0};

private:
    TWake Wake;
};

// Noon UTC, 1 June 2026: the messages' dates are set against it.
const TTime Noon = std::chrono::sys_days{std::chrono::year{2026} / 6 / 1} + 12h;

std::string Message(const std::string& subject, const std::string& date) {
    return "From: Sender <sender@example.com>\r\nTo: purlox@example.com\r\nSubject: " + subject + "\r\nDate: " + date +
           "\r\nMessage-ID: <" + std::to_string(std::hash<std::string>()(subject)) + "@example.com>\r\n\r\nText of " +
           subject + ".\r\n";
}

// Two old messages and two recent ones, in date order.
void DeliverFour(TDovecotServer& server) {
    server.Deliver(Message("old news", "Sat, 10 Jan 2026 10:00:00 +0000"));
    server.Deliver(Message("old invoice", "Sun, 01 Feb 2026 10:00:00 +0000"));
    server.Deliver(Message("recent news", "Sat, 30 May 2026 10:00:00 +0000"));
    server.Deliver(Message("recent invoice", "Sun, 31 May 2026 10:00:00 +0000"));
}

// The subjects left in the mailbox, sorted, read in a session of the test's own.
std::vector<std::string> SubjectsLeft(const TDovecotServer& server) {
    TSessionSettings settings;
    settings.Host = "127.0.0.1";
    settings.Port = server.Port();
    settings.UserId = server.User();
    settings.Password = server.Password();
    TMailboxSession session(settings);
    std::vector<std::string> subjects;
    TOverviewSink sink;
    sink.OnMessage = [&subjects](const TOverviewMessage& message) {
        subjects.push_back(TMessageSummary::FromHeaderText(message.HeaderText).Subject);
    };
    const TOverviewResult result = session.Overview(sink);
    EXPECT_TRUE(result.Ok()) << result.Cause;
    std::sort(subjects.begin(), subjects.end());
    return subjects;
}

TSelection OlderThan(int64_t days) {
    TSelection selection;
    selection.OlderThanDays = days;
    return selection;
}

TSelection SubjectContains(const std::string& text) {
    TSelection selection;
    selection.SubjectContains = text;
    return selection;
}

TSelection KeepNewest(int64_t count) {
    TSelection selection;
    selection.KeepNewest = count;
    return selection;
}

class RunSchedulerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        StartProgramTestApplication();
        UseFreshSettingsFolder();
        TDesktopNotice::Clear();
    }

    // An account on the test's Dovecot (its password stored as the window
    // stores one), scheduled since `since`.
    TAccount SaveAccount(const std::string& name, TAccountRule rule, TSchedule schedule, TTime since,
                         std::optional<std::string> server = std::nullopt) {
        TAccount account;
        account.Name = name;
        account.Server = server.value_or("127.0.0.1:" + std::to_string(Dovecot.Port()));
        account.User = Dovecot.User();
        account.Rule = std::move(rule);
        account.Schedule = schedule;
        account.ScheduledSince = since;
        TAccountStore::Save(account);
        TAccountStore::StorePassword(account, Dovecot.Password());
        return account;
    }

    // The scheduler on the test's clock, its ends and notices kept.
    std::unique_ptr<TRunScheduler> MakeScheduler(TSchedulerClock& clock) {
        TRunScheduler::TView view;
        view.Notify = [this](const std::string& text) { Notices.push_back(text); };
        auto scheduler = std::make_unique<TRunScheduler>(clock, std::move(view));
        QObject::connect(scheduler.get(), &TRunScheduler::RunEnded,
                         [this](const TRunRecord& record) { Ended.push_back(record); });
        return scheduler;
    }

    bool WaitForRuns(size_t count) {
        return WaitFor([&] { return Ended.size() >= count; }, 60s);
    }

    TDovecotServer& Dovecot = TDovecotServer::Shared();
    std::vector<TRunRecord> Ended;
    std::vector<std::string> Notices;
};

struct TRuleCase {
    const char* Name;
    TAccountRule Rule;
    std::vector<std::string> Left;  // sorted
};

void PrintTo(const TRuleCase& c, std::ostream* os) {
    *os << c.Name;
}

class StoredRule : public RunSchedulerFixture, public ::testing::WithParamInterface<TRuleCase> {};

// The schedule comes due only at its slot; then the run removes exactly what
// the stored rule chooses at the clock's time, and says so in the history
// and a notice.
TEST_P(StoredRule, AScheduledRunRemovesExactlyWhatTheRuleChooses) {
    const TRuleCase& c = GetParam();
    DeliverFour(Dovecot);
    TManualClock clock(Noon);
    SaveAccount("shop", c.Rule, TSchedule::EveryHours(6), Noon);
    const auto scheduler = MakeScheduler(clock);

    scheduler->Start();
    clock.Advance(5h);
    EXPECT_FALSE(scheduler->Running()) << "ran before its slot";
    clock.Advance(1h);
    ASSERT_TRUE(WaitForRuns(1));

    ASSERT_TRUE(Dovecot.WaitForMessageCount(c.Left.size())) << Dovecot.Log();
    EXPECT_EQ(SubjectsLeft(Dovecot), c.Left);
    const TRunRecord& run = Ended.front();
    EXPECT_EQ(run.Outcome, TRunRecord::TOutcome::Succeeded) << run.Failure;
    EXPECT_EQ(run.Removed, 4 - static_cast<int64_t>(c.Left.size()));
    EXPECT_EQ(run.Kept, static_cast<int64_t>(c.Left.size()));
    EXPECT_TRUE(run.Scheduled);
    EXPECT_EQ(run.When, Noon + 6h);
    const std::vector<TRunRecord> history = THistory().Read();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history.front(), run);
    ASSERT_EQ(Notices.size(), 1u);
    EXPECT_EQ(Notices.front(), TRunNotice::SuccessText(run));
}

INSTANTIATE_TEST_SUITE_P(
    Rules, StoredRule,
    ::testing::Values(
        TRuleCase{"OlderThan30Days", TAccountRule::Choosing(OlderThan(30)), {"recent invoice", "recent news"}},
        TRuleCase{
            "SubjectContainsNews", TAccountRule::Choosing(SubjectContains("news")), {"old invoice", "recent invoice"}},
        TRuleCase{"KeepTheNewestOne", TAccountRule::Choosing(KeepNewest(1)), {"recent invoice"}},
        TRuleCase{"BothRulesMustMatch",
                  TAccountRule::Choosing([] {
                      TSelection both = OlderThan(30);
                      both.SubjectContains = "news";
                      return both;
                  }()),
                  {"old invoice", "recent invoice", "recent news"}},
        TRuleCase{"EveryMessage", TAccountRule::EveryMessage(), {}},
        TRuleCase{"NothingChosen",
                  TAccountRule::Choosing(OlderThan(1000)),
                  {"old invoice", "old news", "recent invoice", "recent news"}}),
    [](const ::testing::TestParamInfo<TRuleCase>& info) { return std::string(info.param.Name); });

struct TMissedCase {
    const char* Name;
    TSchedule Schedule;
    std::chrono::hours LastRunAgo;
};

void PrintTo(const TMissedCase& c, std::ostream* os) {
    *os << c.Name;
}

class AtStart : public RunSchedulerFixture, public ::testing::WithParamInterface<TMissedCase> {};

// Slots missed while the program was not running make one run at its start,
// and the at-log-on schedule runs then; looking again finds nothing due.
TEST_P(AtStart, WhatIsDueRunsOnce) {
    const TMissedCase& c = GetParam();
    DeliverFour(Dovecot);
    TManualClock clock(Noon);
    SaveAccount("family", TAccountRule::Choosing(OlderThan(30)), c.Schedule, Noon - 24h * 30);
    TAccountStore::RecordRun("family", Noon - c.LastRunAgo);
    const auto scheduler = MakeScheduler(clock);

    scheduler->Start();
    ASSERT_TRUE(scheduler->Running());
    ASSERT_TRUE(WaitForRuns(1));
    clock.Advance(1min);
    scheduler->Reschedule();

    EXPECT_FALSE(scheduler->Running());
    EXPECT_EQ(Ended.size(), 1u);
    EXPECT_EQ(THistory().Read().size(), 1u);
    EXPECT_EQ(TAccountStore::Find("family")->LastRun, Noon);
}

INSTANTIATE_TEST_SUITE_P(Schedules, AtStart,
                         ::testing::Values(TMissedCase{"EverySixHoursThreeDaysLate", TSchedule::EveryHours(6), 72h},
                                           TMissedCase{"DailyTwoDaysLate", TSchedule::DailyAt(3, 0), 48h},
                                           TMissedCase{"AtLogOn", TSchedule::AtLogOn(), 24h}),
                         [](const ::testing::TestParamInfo<TMissedCase>& info) {
                             return std::string(info.param.Name);
                         });

class RunSchedulerTest : public RunSchedulerFixture {};

// Once the last run is recent the next wake-up is the next slot; with nothing
// due soon the idle program still never sleeps past the cap, nor wakes
// sooner than a minute.
TEST_F(RunSchedulerTest, TheWakeUpIsTheNextSlotWithinAMinuteAndTheCap) {
    TManualClock clock(Noon);
    const auto scheduler = MakeScheduler(clock);
    scheduler->Start();
    EXPECT_EQ(clock.Asked, TRunScheduler::LongestWait) << "no account";

    SaveAccount("soon", TAccountRule::EveryMessage(), TSchedule::EveryHours(1), Noon - 59min - 50s);
    scheduler->Reschedule();
    EXPECT_EQ(clock.Asked, TRunScheduler::ShortestWait) << "due in 10 s";

    SaveAccount("soon", TAccountRule::EveryMessage(), TSchedule::EveryHours(1), Noon - 50min);
    scheduler->Reschedule();
    EXPECT_EQ(clock.Asked, std::chrono::minutes(10));
    EXPECT_FALSE(scheduler->Running());
}

// Another run of the account holds its lock (purlox-cli, say): the run is
// refused and touches nothing; once the lock is free it runs.
TEST_F(RunSchedulerTest, TheLockRefusesASecondRunOfTheAccount) {
    DeliverFour(Dovecot);
    TManualClock clock(Noon);
    SaveAccount("orders", TAccountRule::EveryMessage(), TSchedule::Off(), Noon);
    const auto scheduler = MakeScheduler(clock);
    {
        TAccountRunLock otherRun("orders");
        scheduler->RunNow("orders");
        ASSERT_TRUE(WaitForRuns(1));
    }
    EXPECT_EQ(Ended[0].Outcome, TRunRecord::TOutcome::Refused);
    EXPECT_NE(Ended[0].Failure.find("Another run"), std::string::npos) << Ended[0].Failure;
    EXPECT_EQ(Dovecot.MessageCount(), 4u);

    scheduler->RunNow("orders");
    ASSERT_TRUE(WaitForRuns(2));
    EXPECT_EQ(Ended[1].Outcome, TRunRecord::TOutcome::Succeeded) << Ended[1].Failure;
    EXPECT_TRUE(Dovecot.WaitForMessageCount(0));
}

// A scheduled run refused because another run of the account was going
// tells nothing and is not tried again at every wake-up, only after the cap.
TEST_F(RunSchedulerTest, AScheduledRunRefusedForAnotherRunComesBackAfterTheCap) {
    DeliverFour(Dovecot);
    TManualClock clock(Noon);
    SaveAccount("orders", TAccountRule::EveryMessage(), TSchedule::EveryHours(1), Noon - 2h);
    const auto scheduler = MakeScheduler(clock);
    {
        TAccountRunLock otherRun("orders");
        scheduler->Start();
        ASSERT_TRUE(WaitForRuns(1));
    }
    EXPECT_EQ(Ended[0].Outcome, TRunRecord::TOutcome::Refused);
    EXPECT_TRUE(Notices.empty());
    clock.Advance(1min);
    EXPECT_FALSE(scheduler->Running()) << "tried again at once";
    EXPECT_EQ(clock.Asked, TRunScheduler::LongestWait) << "woken every minute for it";
    clock.Advance(std::chrono::duration_cast<std::chrono::seconds>(TRunScheduler::LongestWait));
    ASSERT_TRUE(scheduler->Running());
    ASSERT_TRUE(WaitForRuns(2));
    EXPECT_EQ(Ended[1].Outcome, TRunRecord::TOutcome::Succeeded) << Ended[1].Failure;
}

// An account without a rule is never emptied unattended, even when scheduled
// (purlox-cli can store such an account).
TEST_F(RunSchedulerTest, AnAccountWithoutARuleIsRefused) {
    DeliverFour(Dovecot);
    TManualClock clock(Noon);
    SaveAccount("bare", TAccountRule::None(), TSchedule::EveryHours(1), Noon - 2h);
    const auto scheduler = MakeScheduler(clock);
    scheduler->Start();
    ASSERT_TRUE(WaitForRuns(1));
    EXPECT_EQ(Ended[0].Outcome, TRunRecord::TOutcome::Refused);
    EXPECT_NE(Ended[0].Failure.find("bare"), std::string::npos);
    EXPECT_EQ(Dovecot.MessageCount(), 4u);
}

// A failure repeated by every scheduled run is told once; its clearing is
// told too.
TEST_F(RunSchedulerTest, ARepeatedFailureIsNotifiedOnceAndItsClearingAgain) {
    DeliverFour(Dovecot);
    uint16_t closedPort = 0;
    {
        TFakePop3Server gone;
        closedPort = gone.Port();
    }
    TManualClock clock(Noon);
    TAccount account = SaveAccount("isp", TAccountRule::EveryMessage(), TSchedule::EveryHours(1), Noon - 2h,
                                   "pop3://127.0.0.1:" + std::to_string(closedPort));
    const auto scheduler = MakeScheduler(clock);

    scheduler->Start();
    ASSERT_TRUE(WaitForRuns(1));
    clock.Advance(1h);
    ASSERT_TRUE(WaitForRuns(2));
    EXPECT_EQ(Ended[1].Outcome, TRunRecord::TOutcome::Failed);
    EXPECT_EQ(Ended[1].Failure, Ended[0].Failure);
    ASSERT_EQ(Notices.size(), 1u);
    EXPECT_NE(Notices[0].find("isp"), std::string::npos) << Notices[0];

    account.Server = "127.0.0.1:" + std::to_string(Dovecot.Port());
    account.LastRun = TAccountStore::Find("isp")->LastRun;
    TAccountStore::Save(account);
    clock.Advance(1h);
    ASSERT_TRUE(WaitForRuns(3));
    EXPECT_EQ(Ended[2].Outcome, TRunRecord::TOutcome::Succeeded) << Ended[2].Failure;
    ASSERT_EQ(Notices.size(), 2u);
    EXPECT_EQ(Notices[1], TRunNotice::SuccessText(Ended[2]));
}

// A server that holds its answer to CAPA until "Cancel" was pressed.
std::vector<TFakeStep> HeldAtCapa(std::shared_ptr<std::atomic<bool>> cancelled) {
    return LoggedInSteps("+OK 3 300", {TFakeStep::ReadLine(), TFakeStep::WaitFor(std::move(cancelled)),
                                       TFakeStep::Send("+OK\r\nUSER\r\n.\r\n"), TFakeStep::Reply("+OK bye")});
}

// The program ending during a run (its scheduler destroyed) cancels the run
// as "Cancel" does, and the history keeps it.
TEST_F(RunSchedulerTest, ARunCutShortByTheProgramsEndIsRecorded) {
    TFakePop3Server held;
    const auto ending = std::make_shared<std::atomic<bool>>(false);
    held.Script(HeldAtCapa(ending));
    TManualClock clock(Noon);
    SaveAccount("slow", TAccountRule::EveryMessage(), TSchedule::Off(), Noon,
                "pop3://127.0.0.1:" + std::to_string(held.Port()));
    auto scheduler = MakeScheduler(clock);
    scheduler->RunNow("slow");
    ASSERT_TRUE(WaitFor([&] {
        const std::vector<std::string> lines = held.ReceivedLines();
        return std::find(lines.begin(), lines.end(), "CAPA") != lines.end();
    }));
    *ending = true;
    scheduler.reset();

    ASSERT_TRUE(held.WaitUntilClientClosed());
    EXPECT_EQ(held.ReceivedLines().back(), "Quit");
    const std::vector<TRunRecord> history = THistory().Read();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].Account, "slow");
    EXPECT_EQ(history[0].Outcome, TRunRecord::TOutcome::Cancelled);
}

// The main window with the scheduler on the test's clock.
class SchedulerWindowTest : public RunSchedulerFixture {
protected:
    void SetUp() override {
        RunSchedulerFixture::SetUp();
        Windows = std::make_unique<TProgramWindows>(true);
        Form = Windows->Form.get();
        auto clock = std::make_unique<TManualClock>(Noon);
        Clock = clock.get();
        Form->CreateScheduler(std::move(clock));
        QObject::connect(Form->Scheduler.get(), &TRunScheduler::RunEnded,
                         [this](const TRunRecord& record) { Ended.push_back(record); });
    }
    void TearDown() override { Windows.reset(); }

    std::unique_ptr<TProgramWindows> Windows;
    TForm1* Form = nullptr;
    TManualClock* Clock = nullptr;
};

// "Cancel" stops a scheduled run as it stops Empty Mailbox: no deletion goes
// out, the session ends with "Quit"; the History window then shows the
// success, the failure and the cancel, newest first, and one account's alone.
TEST_F(SchedulerWindowTest, CancelStopsAScheduledRunAndTheHistoryShowsEachOutcome) {
    DeliverFour(Dovecot);
    uint16_t closedPort = 0;
    {
        TFakePop3Server gone;
        closedPort = gone.Port();
    }
    TFakePop3Server held;
    const auto cancelled = std::make_shared<std::atomic<bool>>(false);
    held.Script(HeldAtCapa(cancelled));
    SaveAccount("good", TAccountRule::Choosing(OlderThan(30)), TSchedule::EveryHours(24), Noon - 25h);
    SaveAccount("down", TAccountRule::EveryMessage(), TSchedule::EveryHours(24), Noon - 25h + 1s,
                "pop3://127.0.0.1:" + std::to_string(closedPort));
    SaveAccount("slow", TAccountRule::EveryMessage(), TSchedule::EveryHours(24), Noon - 25h + 2s,
                "pop3://127.0.0.1:" + std::to_string(held.Port()));
    WhenReceived(
        held, "CAPA",
        [&] {
            QTest::mouseClick(Form->BitBtn2, Qt::LeftButton);
            *cancelled = true;
        },
        Form);

    Form->Scheduler->Start();
    ASSERT_TRUE(WaitForRuns(3));
    ASSERT_TRUE(held.WaitUntilClientClosed());
    const std::vector<std::string> lines = held.ReceivedLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("DELE", 0) == 0; }),
              0);
    EXPECT_EQ(lines.back(), "Quit");
    EXPECT_EQ(Ended[2].Outcome, TRunRecord::TOutcome::Cancelled);

    Form->History1->trigger();
    THistoryWindow* history = Form->HistoryWindow;
    ASSERT_NE(history, nullptr);
    ASSERT_TRUE(WaitFor([&] { return history->isVisible(); }));
    const QTableWidget* table = history->Table;
    ASSERT_EQ(table->rowCount(), 3);
    const auto cell = [table](int row, int column) { return table->item(row, column)->text().toStdString(); };
    EXPECT_EQ(cell(0, THistoryWindow::AccountColumn), "slow");
    EXPECT_EQ(cell(0, THistoryWindow::OutcomeColumn), "cancelled, scheduled");
    EXPECT_EQ(cell(1, THistoryWindow::AccountColumn), "down");
    EXPECT_EQ(cell(1, THistoryWindow::OutcomeColumn), "failed, scheduled");
    EXPECT_NE(cell(1, THistoryWindow::FailureColumn).find("refused the connection"), std::string::npos)
        << cell(1, THistoryWindow::FailureColumn);
    EXPECT_EQ(cell(2, THistoryWindow::AccountColumn), "good");
    EXPECT_EQ(cell(2, THistoryWindow::OutcomeColumn), "succeeded, scheduled");
    EXPECT_EQ(cell(2, THistoryWindow::RemovedColumn), "2");
    EXPECT_EQ(cell(2, THistoryWindow::KeptColumn), "2");

    history->AccountBox->setCurrentText(QStringLiteral("down"));
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(cell(0, THistoryWindow::AccountColumn), "down");
}

// "Empty Mailbox !" on the fields of a stored account: refused while another
// run of the account holds its lock (nothing sent, nothing recorded), and
// once it is free, run and recorded in the history under the account's name.
TEST_F(SchedulerWindowTest, EmptyMailboxOfAStoredAccountHoldsItsLockAndIsRecorded) {
    DeliverFour(Dovecot);
    SaveAccount("home", TAccountRule::EveryMessage(), TSchedule::Off(), Noon);
    Form->LabeledEdit1->setText(QString::fromStdString("127.0.0.1:" + std::to_string(Dovecot.Port())));
    Form->LabeledEdit2->setText(QString::fromStdString(Dovecot.User()));
    Form->LabeledEdit3->setText(QString::fromStdString(Dovecot.Password()));
    TDialogSeam::Clear();
    {
        TAccountRunLock otherRun("home");
        TDialogSeam::SetNextAnswer(IDYES);  // the confirmation
        TDialogSeam::SetNextAnswer(IDOK);   // the error
        QTest::mouseClick(Form->BitBtn1, Qt::LeftButton);
    }
    std::vector<TShownDialog> shown = TDialogSeam::Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].Kind, "Error");
    EXPECT_NE(shown[1].Text.find("Another run of the account home is going"), std::string::npos) << shown[1].Text;
    EXPECT_EQ(Dovecot.MessageCount(), 4u);
    EXPECT_TRUE(THistory().Read().empty());

    TDialogSeam::SetNextAnswer(IDYES);
    TDialogSeam::SetNextAnswer(IDOK);  // the closing message
    QTest::mouseClick(Form->BitBtn1, Qt::LeftButton);
    ASSERT_TRUE(Dovecot.WaitForMessageCount(0));
    const std::vector<TRunRecord> history = THistory().Read();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].Account, "home");
    EXPECT_EQ(history[0].Rule, "every message");
    EXPECT_EQ(history[0].Removed, 4);
    EXPECT_EQ(history[0].Outcome, TRunRecord::TOutcome::Succeeded);
    EXPECT_FALSE(history[0].Scheduled);
}

// The list window's deletion is a run of the account too: recorded with the
// rules that chose, under the account's name.
TEST_F(SchedulerWindowTest, TheListWindowsDeletionIsRecorded) {
    DeliverFour(Dovecot);
    SaveAccount("home", TAccountRule::None(), TSchedule::Off(), Noon);
    Form->LabeledEdit1->setText(QString::fromStdString("127.0.0.1:" + std::to_string(Dovecot.Port())));
    Form->LabeledEdit2->setText(QString::fromStdString(Dovecot.User()));
    Form->LabeledEdit3->setText(QString::fromStdString(Dovecot.Password()));
    Form->ListMessages1->trigger();
    TMessageListWindow* window = Form->MessageList;
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitFor([&] { return !window->Loading(); }, 60s));
    window->SubjectEdit->setText(QStringLiteral("news"));
    window->ChooseButton->click();
    TDialogSeam::SetNextAnswer(IDYES);
    TDialogSeam::SetNextAnswer(IDOK);
    window->DeleteButton->click();
    ASSERT_TRUE(WaitFor([&] { return !window->Deleting() && !window->Loading(); }, 60s));

    EXPECT_EQ(SubjectsLeft(Dovecot), (std::vector<std::string>{"old invoice", "recent invoice"}));
    const std::vector<TRunRecord> history = THistory().Read();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].Account, "home");
    EXPECT_EQ(history[0].Rule, "Subject contains \"news\"");
    EXPECT_EQ(history[0].Chosen, 2);
    EXPECT_EQ(history[0].Removed, 2);
    EXPECT_EQ(history[0].Kept, 2);
    EXPECT_EQ(history[0].Outcome, TRunRecord::TOutcome::Succeeded);
}

}  // namespace
