// The list window: its model and sort/filter proxy on a small mailbox whose
// every row is known, and the real window filling from a real server (opened
// from the main window's menu), cancelled while the server is silent, and
// deleting the messages a rule chose once its question is answered Yes; the
// person's ticks kept when the list is read again (nothing chosen at first,
// mail that arrived meanwhile left unticked; with real key presses in
// MessageListKeysTest); a server without unique ids
// whose held session is handed to the deletion while a keep-alive waits for
// its answer, or ends while the person chooses.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/MessageListModel.h"
#include "app/MessageListWindow.h"
#include "app/MessageSortProxy.h"
#include "app/Unit1.h"
#include "mail/Selection.h"
#include "platform/gui/Application.h"
#include "platform/gui/DialogSeam.h"
#include "tests/app/AppTestSupport.h"
#include "tests/fixtures/DovecotServer.h"
#include "tests/fixtures/FakePop3Server.h"

namespace {

using TTime = TSelection::TTime;
using TNumbers = std::vector<int64_t>;

constexpr TTime Now{std::chrono::seconds(1796083200)};  // 2026-12-01 00:00 UTC

TTime DaysBefore(int days) {
    return Now - std::chrono::days(days);
}

TMailboxMessage Message(int64_t number, std::optional<TTime> date, std::string fromName, std::string fromAddress,
                        std::string subject, int64_t size) {
    TMailboxMessage message;
    message.Number = number;
    message.Uid = "uid-" + std::to_string(number);
    message.Size = size;
    message.Summary.Date = date;
    message.Summary.FromName = std::move(fromName);
    message.Summary.FromAddress = std::move(fromAddress);
    message.Summary.Subject = std::move(subject);
    return message;
}

// Five messages: an old newsletter, an undated big one, a recent newsletter,
// an ancient invoice and a fresh reply from a sender whose name holds an
// escape sequence.
std::vector<TMailboxMessage> Mailbox() {
    return {
        Message(1, DaysBefore(2161), "Alice", "alice@example.com", "Newsletter", 5000),
        Message(2, std::nullopt, "Bob", "bob@example.net", "Hello GR\u00dcSSE", 2000000),
        Message(3, DaysBefore(11), "Carol", "carol@example.org", "newsletter weekly", 300),
        Message(4, DaysBefore(4201), "Dave", "dave@example.com", "Invoice", 9000000),
        Message(5, DaysBefore(2), "Eve\x1b[2J", "eve@example.com", "Re: Invoice", 12000),
    };
}

class MessageListModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartProgramTestApplication();
        Model.Append(Mailbox());
    }

    // The message numbers in the proxy's row order.
    TNumbers ShownOrder() const {
        TNumbers numbers;
        for (int row = 0; row < Proxy.rowCount(); ++row) {
            const QModelIndex source = Proxy.mapToSource(Proxy.index(row, 0));
            numbers.push_back(Model.Messages()[static_cast<size_t>(source.row())].Number);
        }
        return numbers;
    }

    static TNumbers Numbers(const std::vector<TMailboxMessage>& messages) {
        TNumbers numbers;
        for (const auto& m : messages) {
            numbers.push_back(m.Number);
        }
        return numbers;
    }

    TMessageListModel Model;
    TMessageSortProxy Proxy{&Model};
};

TEST_F(MessageListModelTest, SortsByTheValuesNotByTheirDisplay) {
    struct TCase {
        int Column;
        Qt::SortOrder Order;
        TNumbers Expected;
    };
    const TCase cases[] = {
        // The undated message sorts before the oldest.
        {TMessageListModel::DateColumn, Qt::AscendingOrder, {2, 4, 1, 3, 5}},
        {TMessageListModel::DateColumn, Qt::DescendingOrder, {5, 3, 1, 4, 2}},
        // "300 bytes" < "4.9 KB" < "11.7 KB" < "1.9 MB" < "8.6 MB" as numbers, not as text.
        {TMessageListModel::SizeColumn, Qt::AscendingOrder, {3, 1, 5, 2, 4}},
        // Case folded: "newsletter weekly" between "Invoice" and "Re: Invoice".
        {TMessageListModel::SubjectColumn, Qt::AscendingOrder, {2, 4, 1, 3, 5}},
    };
    for (const TCase& c : cases) {
        Proxy.sort(c.Column, c.Order);
        EXPECT_EQ(ShownOrder(), c.Expected) << "column " << c.Column << " order " << c.Order;
    }
}

TEST_F(MessageListModelTest, FilterLooksInSenderAndSubjectInAnyCase) {
    struct TCase {
        const char* Text;
        TNumbers Expected;
    };
    const TCase cases[] = {
        {"NEWSLETTER", {1, 3}},
        // Folded as a whole: "ß" finds "SS".
        {"gr\u00fc\u00dfe", {2}},
        {"example.com", {1, 4, 5}},
        {"invoice", {4, 5}},
        {"", {1, 2, 3, 4, 5}},
        // Neither dates nor sizes are searched.
        {"2026", {}},
    };
    for (const TCase& c : cases) {
        Proxy.SetFilterText(QString::fromUtf8(c.Text));
        EXPECT_EQ(ShownOrder(), c.Expected) << '"' << c.Text << '"';
    }
}

TEST_F(MessageListModelTest, ServerTextIsShownWithItsControlCharactersWrittenOut) {
    const QString from = Model.data(Model.index(4, TMessageListModel::FromColumn)).toString();
    EXPECT_EQ(from.toStdString(), "Eve\\x1B[2J <eve@example.com>");
    EXPECT_EQ(Model.data(Model.index(1, TMessageListModel::DateColumn)).toString().toStdString(), "(no date)");
    EXPECT_EQ(Model.WithoutDateCount(), 1u);
}

TEST_F(MessageListModelTest, AHeaderCutAtTheBoundIsMarkedBeforeItsSubject) {
    TMailboxMessage cut = Message(6, DaysBefore(1), "Mallory", "m@example.com", "Long \xe2\x80\xae", 700000);
    cut.Summary.Truncated = true;
    Model.Append({cut});
    EXPECT_EQ(Model.data(Model.index(5, TMessageListModel::SubjectColumn)).toString().toStdString(),
              "(truncated header) Long \\u202E");
    EXPECT_EQ(Model.data(Model.index(0, TMessageListModel::SubjectColumn)).toString().toStdString(), "Newsletter");
}

TEST_F(MessageListModelTest, AnUnreadableHeaderKeepsOnlyWhatItsCellAndToolTipShow) {
    // 16 KiB of a header that could not be read, with a two-octet character across the bound.
    TMailboxMessage junk = Message(6, std::nullopt, "", "", "", 20000);
    junk.Summary.Readable = false;
    junk.Summary.Raw = std::string(TMessageListModel::RawKept - 1, 'j') + "\u00e9" + std::string(14 * 1024, 'k');
    Model.Append({junk});
    const std::string& kept = Model.Messages()[5].Summary.Raw;
    EXPECT_EQ(kept, std::string(TMessageListModel::RawKept - 1, 'j') + "\u2026");
    EXPECT_EQ(Model.data(Model.index(5, TMessageListModel::SubjectColumn), Qt::ToolTipRole).toString().toStdString(),
              kept);
    EXPECT_EQ(Model.data(Model.index(5, TMessageListModel::SubjectColumn)).toString().toStdString(),
              std::string(200, 'j'));
}

struct TRuleCase {
    const char* Name;
    TSelection Rules;
    TNumbers Chosen;
    const char* ChosenText;
};

TSelection Rules(std::optional<int64_t> olderThan, std::optional<int64_t> largerThan, std::string from,
                 std::string subject, std::optional<int64_t> keepNewest) {
    TSelection s;
    s.OlderThanDays = olderThan;
    s.LargerThan = largerThan;
    s.FromContains = std::move(from);
    s.SubjectContains = std::move(subject);
    s.KeepNewest = keepNewest;
    return s;
}

class MessageListRuleTest : public MessageListModelTest, public ::testing::WithParamInterface<TRuleCase> {};

TEST_P(MessageListRuleTest, RulesTickExactlyTheirMessagesAndTheCountFollows) {
    const TRuleCase& c = GetParam();
    // A tick of the person's own first, which the rules replace.
    Model.setData(Model.index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
    Model.Apply(c.Rules, Now);
    EXPECT_EQ(Numbers(Model.ChosenList()), c.Chosen);
    EXPECT_EQ(TMessageListModel::ChosenText(Model.ChosenCount(), Model.ChosenSize()), c.ChosenText);
    for (size_t row = 0; row < Model.Messages().size(); ++row) {
        const bool ticked = Model.data(Model.index(static_cast<int>(row), 0), Qt::CheckStateRole) == Qt::Checked;
        EXPECT_EQ(ticked, Model.IsChosen(row)) << "row " << row;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MessageListRuleTest,
                         ::testing::Values(
                             // 5000 + 2000000 + 300 + 9000000 + 12000 octets.
                             TRuleCase{"EveryMessage", Rules({}, {}, "", "", {}), {1, 2, 3, 4, 5}, "5 chosen, 10.5 MB"},
                             // The undated message is never old enough.
                             TRuleCase{"OlderThan30Days", Rules(30, {}, "", "", {}), {1, 4}, "2 chosen, 8.6 MB"},
                             TRuleCase{"LargerThan1M", Rules({}, 1024 * 1024, "", "", {}), {2, 4}, "2 chosen, 10.5 MB"},
                             TRuleCase{"OldAndLarge", Rules(30, 1024 * 1024, "", "", {}), {4}, "1 chosen, 8.6 MB"},
                             TRuleCase{"FromInAnyCase", Rules({}, {}, "ALICE", "", {}), {1}, "1 chosen, 0.0 MB"},
                             TRuleCase{"SubjectContains", Rules({}, {}, "", "invoice", {}), {4, 5}, "2 chosen, 8.6 MB"},
                             // The two newest (5, 3) stay, and so does the undated one.
                             TRuleCase{"KeepTheNewest2", Rules({}, {}, "", "", 2), {1, 4}, "2 chosen, 8.6 MB"},
                             TRuleCase{"NothingMatches", Rules({}, {}, "nobody", "", {}), {}, "0 chosen, 0.0 MB"}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(MessageListModelTest, OwnTicksAndArrivingRowsKeepTheCountTrue) {
    Model.Apply(Rules(30, {}, "", "", {}), Now);
    // A tick through the view's proxy, as a click makes it.
    Proxy.sort(TMessageListModel::DateColumn, Qt::DescendingOrder);  // 5 first
    ASSERT_TRUE(Proxy.setData(Proxy.index(0, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(Numbers(Model.ChosenList()), (TNumbers{1, 4, 5}));
    // Rows that arrive after the rules were applied are chosen by them.
    Model.Append({Message(6, DaysBefore(400), "Fay", "fay@example.com", "Old", 1024 * 1024),
                  Message(7, DaysBefore(1), "Gus", "gus@example.com", "New", 1024 * 1024)});
    EXPECT_EQ(Numbers(Model.ChosenList()), (TNumbers{1, 4, 5, 6}));
    EXPECT_EQ(TMessageListModel::ChosenText(Model.ChosenCount(), Model.ChosenSize()), "4 chosen, 9.6 MB");
    EXPECT_EQ(TMessageListModel::ChosenText(1234567, int64_t{5} * 1024 * 1024 * 1024), "1,234,567 chosen, 5120.0 MB");
}

TEST_F(MessageListModelTest, NothingIsChosenUntilARuleOrATickChooses) {
    // The fixture's five rows came in before anything was chosen.
    EXPECT_EQ(TMessageListModel::ChosenText(Model.ChosenCount(), Model.ChosenSize()), "0 chosen, 0.0 MB");
    EXPECT_EQ(Model.Origin(), TMessageListModel::TOrigin::Nothing);
    ASSERT_TRUE(Proxy.setData(Proxy.index(2, 0), Qt::Checked, Qt::CheckStateRole));
    Model.Append({Message(6, DaysBefore(1), "Fay", "fay@example.com", "Late", 100)});
    EXPECT_EQ(Numbers(Model.ChosenList()), (TNumbers{3}));
    // Another mailbox's list starts again from nothing, whatever chose before.
    Model.Apply(Rules({}, {}, "", "", {}), Now);
    Model.Clear();
    Model.Append(Mailbox());
    EXPECT_EQ(Model.ChosenCount(), 0u);
}

// The room made for the count the server gave: rows appended within it stay
// where they are (the window's thread never moves them all mid-load), and a
// count no mailbox has takes no more than MostRowsExpected rows' room.
TEST(MessageListExpectedRowsTest, RowsWithinTheCountNeverMoveAndAHugeCountIsBounded) {
    struct TCase {
        const char* Name;
        size_t Count;
        size_t Room;
    };
    const TCase cases[] = {
        {"AsMany", 3000, 3000},
        {"BeyondTheBound", TMessageListModel::MostRowsExpected + 1, TMessageListModel::MostRowsExpected},
        // What STAT can claim: a reservation of that many would fail or take the machine's memory.
        {"StatsLargest", 2147483647, TMessageListModel::MostRowsExpected},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TMessageListModel model;
        model.Append({Message(1, Now, "Alice", "alice@example.com", "First", 100)});
        ASSERT_NO_THROW(model.ExpectRows(c.Count));
        EXPECT_EQ(model.Messages().capacity(), c.Room);
        const TMailboxMessage* first = &model.Messages().front();
        for (int64_t batch = 0; batch < 3; ++batch) {
            std::vector<TMailboxMessage> rows;
            for (int64_t i = 0; i < 999; ++i) {
                const int64_t number = 2 + batch * 999 + i;
                rows.push_back(Message(number, Now, "Bob", "bob@example.com", "Later", 100));
            }
            model.Append(std::move(rows));
        }
        EXPECT_EQ(model.rowCount(), 2998);
        EXPECT_EQ(&model.Messages().front(), first) << "the rows already in were moved";
        // The sort keys were not disturbed by the room made before them.
        EXPECT_EQ(model.data(model.index(0, TMessageListModel::SubjectColumn)).toString().toStdString(), "First");
        EXPECT_EQ(model.data(model.index(2997, TMessageListModel::FromColumn)).toString().toStdString(),
                  "Bob <bob@example.com>");
    }
}

// A message of a server without unique ids.
TMailboxMessage WithoutUid(int64_t number, int64_t size, std::string messageId) {
    TMailboxMessage message = Message(number, DaysBefore(3), "Ann", "ann@example.com", "Hi", size);
    message.Uid.clear();
    message.Summary.MessageId = std::move(messageId);
    return message;
}

TMailboxMessage WithUid(int64_t number, std::string uid, std::string subject, int64_t size = 100) {
    TMailboxMessage message = Message(number, DaysBefore(3), "Ann", "ann@example.com", std::move(subject), size);
    message.Uid = std::move(uid);
    return message;
}

struct TKeptCase {
    const char* Name;
    std::vector<TMailboxMessage> Before;
    TSelection Rules;                    // applied first when it has any
    TNumbers Toggled;                    // then these ticks changed by hand
    std::vector<TMailboxMessage> After;  // the list read again
    TNumbers Chosen;                     // in the list read again
    bool ByHand;                         // the rules alone no longer say what is chosen
};

class MessageListKeptChoiceTest : public ::testing::TestWithParam<TKeptCase> {
protected:
    void SetUp() override { StartProgramTestApplication(); }
};

TEST_P(MessageListKeptChoiceTest, TheListReadAgainTicksOnlyWhatWasTickedAndIsStillThere) {
    const TKeptCase& c = GetParam();
    TMessageListModel model;
    model.Append(c.Before);
    if (c.Rules.HasRules()) {
        model.Apply(c.Rules, Now);
    }
    for (const int64_t number : c.Toggled) {
        const QModelIndex tick = model.index(static_cast<int>(number - 1), TMessageListModel::DateColumn);
        const bool ticked = model.data(tick, Qt::CheckStateRole) == Qt::Checked;
        ASSERT_TRUE(model.setData(tick, ticked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole));
    }
    model.ClearKeepingChoice();
    EXPECT_EQ(model.ChosenCount(), 0u);
    // In two batches, as a load brings them.
    const auto half = c.After.begin() + static_cast<std::ptrdiff_t>(c.After.size() / 2);
    model.Append(std::vector<TMailboxMessage>(c.After.begin(), half));
    model.Append(std::vector<TMailboxMessage>(half, c.After.end()));
    model.FinishLoad(true, Now);

    TNumbers chosen;
    for (const TMailboxMessage& message : model.ChosenList()) {
        chosen.push_back(message.Number);
    }
    EXPECT_EQ(chosen, c.Chosen);
    int64_t size = 0;
    for (size_t row = 0; row < model.Messages().size(); ++row) {
        const bool ticked = model.data(model.index(static_cast<int>(row), 0), Qt::CheckStateRole) == Qt::Checked;
        EXPECT_EQ(ticked, model.IsChosen(row)) << "row " << row;
        size += ticked ? model.Messages()[row].Size : 0;
    }
    EXPECT_EQ(model.ChosenSize(), size);
    EXPECT_EQ(model.ChosenByHand(), c.ByHand);
}

const TSelection AboutInvoices = Rules({}, {}, "", "invoice", {});

INSTANTIATE_TEST_SUITE_P(
    Cases, MessageListKeptChoiceTest,
    ::testing::Values(
        // 1 and 4 were chosen; 1 went, the others moved up a number, one arrived.
        TKeptCase{"ByUniqueIdAfterRenumbering",
                  {WithUid(1, "a", "x"), WithUid(2, "b", "x"), WithUid(3, "c", "x"), WithUid(4, "d", "x")},
                  {},
                  {1, 4},
                  {WithUid(1, "b", "x"), WithUid(2, "c", "x"), WithUid(3, "d", "x"), WithUid(4, "e", "x")},
                  {3},
                  true},
        // The rules chose 4 and 5, 5 was unticked by hand; a new invoice arrived.
        TKeptCase{"NeitherAnUntickedMessageNorLateMailComesBack",
                  Mailbox(),
                  AboutInvoices,
                  {5},
                  [] {
                      auto after = Mailbox();
                      after.push_back(Message(6, DaysBefore(0), "Zed", "zed@example.com", "Invoice 2", 10));
                      return after;
                  }(),
                  {4},
                  true},
        // Nothing changed: the rules alone still say what is chosen, and may be named.
        TKeptCase{"TheRulesStillTellWhenNothingChanged", Mailbox(), AboutInvoices, {}, Mailbox(), {4, 5}, false},
        // Late mail the rules would choose: the rules no longer say what is chosen.
        TKeptCase{"LateMailTheRulesWouldChoose",
                  Mailbox(),
                  AboutInvoices,
                  {},
                  [] {
                      auto after = Mailbox();
                      after.push_back(Message(6, DaysBefore(0), "Zed", "zed@example.com", "Invoice 2", 10));
                      return after;
                  }(),
                  {4, 5},
                  true},
        // Without unique ids a message is known by number, size and Message-ID together.
        TKeptCase{
            "WithoutUniqueIdsByNumberSizeAndMessageId",
            {WithoutUid(1, 10, "<a@x>"), WithoutUid(2, 20, "<b@x>"), WithoutUid(3, 30, "<c@x>"), WithoutUid(4, 40, "")},
            {},
            {1, 2, 3, 4},
            // 1 the same; 2 renumbered; 3 another size; 4 has no Message-ID.
            {WithoutUid(1, 10, "<a@x>"), WithoutUid(3, 20, "<b@x>"), WithoutUid(2, 31, "<c@x>"), WithoutUid(4, 40, "")},
            {1},
            true},
        // An id the new list gives to two messages identifies neither, in whichever batch they come.
        TKeptCase{"AnIdTheNewListRepeats",
                  {WithUid(1, "a", "x"), WithUid(2, "b", "x")},
                  {},
                  {1, 2},
                  {WithUid(1, "a", "x"), WithUid(2, "b", "x"), WithUid(3, "a", "x copy")},
                  {2},
                  true},
        // A server that gave a deleted message's id to a new one: another size, not the message ticked.
        TKeptCase{"AnIdGivenToAnotherMessage",
                  {WithUid(1, "a", "x"), WithUid(2, "b", "x")},
                  {},
                  {1, 2},
                  {WithUid(1, "a", "new", 250), WithUid(2, "b", "x")},
                  {2},
                  true},
        // An id the old list gave to two messages, one of them ticked, identifies neither.
        TKeptCase{"AnIdTheOldListRepeated",
                  {WithUid(1, "a", "x"), WithUid(2, "a", "y"), WithUid(3, "b", "x")},
                  {},
                  {1, 3},
                  {WithUid(1, "a", "x"), WithUid(2, "b", "x")},
                  {2},
                  true}),
    [](const auto& info) { return std::string(info.param.Name); });

// The server field's text for a scripted server, as the window's boxes name it.
std::string Typed(const TFakePop3Server& server) {
    return "pop3://127.0.0.1:" + std::to_string(server.Port());
}

class MessageListWindowTest : public ::testing::Test {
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

    TMessageListWindow* OpenFor(const std::string& server, const std::string& user, const std::string& password) {
        Form->LabeledEdit1->setText(QString::fromStdString(server));
        Form->LabeledEdit2->setText(QString::fromStdString(user));
        Form->LabeledEdit3->setText(QString::fromStdString(password));
        Form->ListMessages1->trigger();
        return Form->MessageList;
    }

    std::unique_ptr<TProgramWindows> Windows;
    TForm1* Form = nullptr;
};

TEST_F(MessageListWindowTest, TenThousandRowsFillInBatchesWhileTheWindowAnswers) {
    constexpr int Count = 10000;
    TDovecotServer server;
    server.FillMailbox(Count);
    // A timer of the window's thread: each tick is an event handled while
    // the rows arrive; the row counts it sees show the list filling.
    int ticksWhileFilling = 0;
    std::set<int> partialCounts;
    // Where the first row lives at each tick: room for every row is made
    // once the server has given its count, so no batch moves those already
    // in (at 100,000 rows that move held the window for tens of ms).
    std::set<const TMailboxMessage*> firstRowPlaces;
    TMessageListWindow* window = nullptr;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const int rows = window ? window->Model->rowCount() : 0;
        if (rows > 0 && rows < Count) {
            ++ticksWhileFilling;
            partialCounts.insert(rows);
            firstRowPlaces.insert(window->Model->Messages().data());
        }
    });
    ticker.start();
    window = OpenFor("127.0.0.1:" + std::to_string(server.Port()), server.User(), server.Password());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->Loading());
    EXPECT_TRUE(window->Progress->isVisibleTo(window));
    EXPECT_TRUE(window->CancelButton->isVisibleTo(window));

    ASSERT_TRUE(WaitFor([&] { return !window->Loading(); }, std::chrono::seconds(120)))
        << window->StatusLabel->text().toStdString();
    EXPECT_EQ(window->Model->rowCount(), Count);
    EXPECT_GT(ticksWhileFilling, 0);
    EXPECT_GE(partialCounts.size(), 2u) << "the rows came in one piece";
    EXPECT_EQ(firstRowPlaces.size(), 1u) << "a batch moved the rows already in";
    EXPECT_EQ(window->StatusLabel->text().toStdString(), "10,000 messages at 127.0.0.1");
    // Nothing is chosen until a rule or a tick chooses.
    EXPECT_EQ(window->ChosenLabel->text().toStdString(), "0 chosen, 0.0 MB");
    EXPECT_EQ(window->DeleteButton->text().toStdString(), "&Delete 0 messages\u2026");
    EXPECT_FALSE(window->DeleteButton->isEnabled());
    EXPECT_FALSE(window->Progress->isVisibleTo(window));
    EXPECT_FALSE(window->CancelButton->isVisibleTo(window));
    EXPECT_TRUE(TDialogSeam::Shown().empty());

    // The rules typed into the window. These messages have no Date header,
    // so "older than" chooses none of them and the window says why; a rule
    // that cannot be read is named and changes nothing.
    const std::string undated =
        " 10,000 messages have no usable date: \"older than\" and \"keep the newest\" never choose them.";
    EXPECT_EQ(window->RulesLabel->text().toStdString(),
              "Chosen: only what you tick, until you press Choose." + undated);
    window->OlderThanEdit->setText(QStringLiteral("30"));
    window->ChooseButton->click();
    EXPECT_EQ(window->ChosenLabel->text().toStdString(), "0 chosen, 0.0 MB");
    EXPECT_EQ(window->RulesLabel->text().toStdString(), "Chosen: older than 30 days." + undated);
    window->OlderThanEdit->clear();
    window->SubjectEdit->setText(QStringLiteral("message 1"));
    window->LargerThanEdit->setText(QStringLiteral("5X"));
    window->ChooseButton->click();
    EXPECT_TRUE(window->RuleErrorLabel->isVisibleTo(window));
    EXPECT_EQ(window->RulesLabel->text().toStdString(), "Chosen: older than 30 days." + undated);
    EXPECT_TRUE(window->ChosenMessages().empty());
    window->LargerThanEdit->clear();
    window->ChooseButton->click();
    EXPECT_FALSE(window->RuleErrorLabel->isVisibleTo(window));
    // "Test message 1", 1x, 1xx, 1xxx of the serials this server wrote.
    const auto chosen = window->ChosenMessages();
    const auto& all = window->Model->Messages();
    const auto expected = std::count_if(all.begin(), all.end(), [](const TMailboxMessage& m) {
        return m.Summary.Subject.find("message 1") != std::string::npos;
    });
    EXPECT_GT(expected, 0);
    EXPECT_EQ(static_cast<long>(chosen.size()), expected);
    for (const TMailboxMessage& message : chosen) {
        EXPECT_EQ(message.Summary.Subject.rfind("Test message 1", 0), 0u) << message.Summary.Subject;
        EXPECT_FALSE(message.Uid.empty());
    }
}

TEST_F(MessageListWindowTest, CancelEndsTheLoadWhileTheServerIsSilent) {
    TFakePop3Server server;
    server.Script({TFakeStep::SendLine("+OK POP3 ready"), TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK logged in"),
                   TFakeStep::Reply("+OK 3 300"), TFakeStep::ReadLine(), TFakeStep::Send("+OK\r\nUSER\r\n.\r\n"),
                   // UIDL is read and never answered.
                   TFakeStep::ReadLine(), TFakeStep::Silence(std::chrono::seconds(90))});
    TMessageListWindow* window = OpenFor(Typed(server), "you", "secret");
    ASSERT_NE(window, nullptr);
    const auto lines = [&] { return server.ReceivedLines(); };
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto received = lines();
            return std::find(received.begin(), received.end(), "UIDL") != received.end();
        },
        std::chrono::seconds(30)))
        << server.Received();
    EXPECT_TRUE(window->Loading());
    window->CancelButton->click();
    ASSERT_TRUE(WaitFor([&] { return !window->Loading(); }, std::chrono::seconds(30)));
    EXPECT_EQ(window->StatusLabel->text().toStdString(), "Cancelled: 0 of 3 messages read");
    EXPECT_EQ(window->Model->rowCount(), 0);
    // Dropped, not ended with "Quit": replies may still be on their way.
    EXPECT_EQ(lines().back(), "UIDL");
    EXPECT_TRUE(TDialogSeam::Shown().empty());
}

// A server that lists three messages with unique ids and no PIPELINING: the
// overview, and after it the same three again for the deleting session.
const char* const Capabilities = "+OK\r\nUSER\r\nTOP\r\nUIDL\r\n.\r\n";
const char* const UidList = "+OK\r\n1 uid-a\r\n2 uid-b\r\n3 uid-c\r\n.\r\n";

struct TListed {
    const char* Uid;
    int Size;
    const char* Subject;
};

const std::vector<TListed> ThreeMessages{
    {"uid-a", 100, "Weekly news"}, {"uid-b", 5000, "Invoice"}, {"uid-c", 300, "More news"}};

// The overview of `listed`, one command at a time; a server without unique
// ids refuses UIDL and lists no UIDL in CAPA. `end` follows the last header.
std::vector<TFakeStep> OverviewOf(const std::vector<TListed>& listed, bool uids, std::vector<TFakeStep> end) {
    std::string uidList = "+OK\r\n";
    std::string sizes = "+OK\r\n";
    for (size_t n = 0; n < listed.size(); ++n) {
        uidList += std::to_string(n + 1) + " " + listed[n].Uid + "\r\n";
        sizes += std::to_string(n + 1) + " " + std::to_string(listed[n].Size) + "\r\n";
    }
    std::vector<TFakeStep> steps{
        TFakeStep::ReadLine(), TFakeStep::Send(uids ? Capabilities : "+OK\r\nUSER\r\nTOP\r\n.\r\n"),
        TFakeStep::ReadLine(), TFakeStep::Send(uids ? uidList + ".\r\n" : "-ERR no UIDL\r\n"),
        TFakeStep::ReadLine(), TFakeStep::Send(sizes + ".\r\n")};
    for (size_t n = 0; n < listed.size(); ++n) {
        steps.push_back(TFakeStep::ReadLine());
        steps.push_back(TFakeStep::Send(std::string("+OK\r\nSubject: ") + listed[n].Subject + "\r\nMessage-ID: <" +
                                        listed[n].Uid + "@example.com>\r\n\r\n.\r\n"));
    }
    return JoinSteps(std::move(steps), end);
}

std::vector<TFakeStep> OverviewSteps() {
    return OverviewOf(ThreeMessages, true, {TFakeStep::Reply("+OK bye"), TFakeStep::Close()});
}

TEST_F(MessageListWindowTest, ARefusedTopIsSaidAndRulesByHeaderAreRefusedNotAppliedToBlankHeaders) {
    TFakePop3Server server;
    server.Script(LoggedInSteps(
        "+OK 2 300", {TFakeStep::ReadLine(), TFakeStep::Send(Capabilities), TFakeStep::ReadLine(),
                      TFakeStep::Send("+OK\r\n1 uid-a\r\n2 uid-b\r\n.\r\n"), TFakeStep::ReadLine(),
                      TFakeStep::Send("+OK\r\n1 100\r\n2 200\r\n.\r\n"), TFakeStep::Reply("-ERR no TOP here"),
                      TFakeStep::Reply("-ERR no TOP here"), TFakeStep::Reply("+OK bye"), TFakeStep::Close()}));
    TMessageListWindow* window = OpenFor("pop3://127.0.0.1:" + std::to_string(server.Port()), "you", "secret");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitFor([&] { return !window->Loading(); }, std::chrono::seconds(30)))
        << window->StatusLabel->text().toStdString();
    ASSERT_EQ(window->Model->rowCount(), 2);
    EXPECT_EQ(window->StatusLabel->text().toStdString(),
              "2 messages at 127.0.0.1. The server refused TOP: headers could not be read.");
    EXPECT_TRUE(TDialogSeam::Shown().empty());

    const size_t before = window->ChosenMessages().size();
    window->SubjectEdit->setText(QStringLiteral("news"));
    window->ChooseButton->click();
    EXPECT_TRUE(window->RuleErrorLabel->isVisibleTo(window));
    EXPECT_EQ(window->RuleErrorLabel->text().toStdString(),
              "The server refused TOP: headers could not be read. Rules by date, sender or subject cannot choose.");
    EXPECT_EQ(window->ChosenMessages().size(), before);
    // A rule by size needs no header.
    window->SubjectEdit->clear();
    window->LargerThanEdit->setText(QStringLiteral("150"));
    window->ChooseButton->click();
    EXPECT_FALSE(window->RuleErrorLabel->isVisibleTo(window));
    const std::vector<TMailboxMessage> chosen = window->ChosenMessages();
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].Uid, "uid-b");
}

struct TDeleteCase {
    const char* Name;
    int Answer;  // to the question "Delete 2 messages…?"
    bool Deletes;
};

class MessageListDeleteTest : public MessageListWindowTest, public ::testing::WithParamInterface<TDeleteCase> {};

TEST_P(MessageListDeleteTest, DeletesExactlyTheChosenUidsOnlyAfterYes) {
    const TDeleteCase& c = GetParam();
    TFakePop3Server server;
    server.Script(LoggedInSteps("+OK 3 5400", OverviewSteps()));
    // The deleting session: the chosen ids are found again, then DELE for
    // each, then "Quit".
    server.Script(LoggedInSteps(
        "+OK 3 5400",
        {TFakeStep::ReadLine(), TFakeStep::Send(Capabilities), TFakeStep::ReadLine(), TFakeStep::Send(UidList),
         TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK bye"), TFakeStep::Close()}));
    // The list read again: what the server has left is the test's own
    // business, so a short one will do.
    server.Script(LoggedInSteps(
        "+OK 0 0",
        {TFakeStep::ReadLine(), TFakeStep::Send(Capabilities), TFakeStep::ReadLine(), TFakeStep::Send("+OK\r\n.\r\n"),
         TFakeStep::ReadLine(), TFakeStep::Send("+OK\r\n.\r\n"), TFakeStep::Reply("+OK bye"), TFakeStep::Close()}));
    TMessageListWindow* window = OpenFor(Typed(server), "you", "secret");
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->DeleteButton->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return !window->Loading(); }, std::chrono::seconds(30)))
        << window->StatusLabel->text().toStdString();
    ASSERT_EQ(window->Model->rowCount(), 3);
    // Nothing is chosen until a rule or a tick says so.
    EXPECT_EQ(window->DeleteButton->text().toStdString(), "&Delete 0 messages\u2026");
    EXPECT_FALSE(window->DeleteButton->isEnabled());
    window->SubjectEdit->setText(QStringLiteral("news"));
    window->ChooseButton->click();
    EXPECT_EQ(window->DeleteButton->text().toStdString(), "&Delete 2 messages\u2026");
    ASSERT_TRUE(window->DeleteButton->isEnabled());

    TDialogSeam::SetNextAnswer(c.Answer);
    TDialogSeam::SetNextAnswer(IDOK);  // the closing box, if there is one
    window->DeleteButton->click();
    ASSERT_FALSE(TDialogSeam::Shown().empty());
    const TShownDialog question = TDialogSeam::Shown().front();
    EXPECT_EQ(question.Text, "Delete 2 messages (400 bytes) from you at " + Typed(server) +
                                 "?\n\nThey are removed from the server for good. "
                                 "Messages that arrived after the list was read are kept.");
    EXPECT_EQ(question.Flags & (MB_YESNO | MB_DEFBUTTON2), MB_YESNO | MB_DEFBUTTON2) << "No is not the default";

    if (!c.Deletes) {
        // Nothing started: no worker, no second connection, the overview's
        // session the only one and ended with "Quit".
        EXPECT_FALSE(window->Deleting());
        EXPECT_TRUE(window->DeleteButton->isEnabled());
        EXPECT_TRUE(server.WaitUntilClientClosed(0));
        Application.ProcessMessages();
        EXPECT_EQ(server.Connections(), 1u);
        EXPECT_EQ(server.ReceivedLines(0).back(), "Quit");
        EXPECT_EQ(TDialogSeam::Shown().size(), 1u);
        return;
    }
    EXPECT_TRUE(window->Deleting());
    EXPECT_FALSE(window->DeleteButton->isEnabled());
    EXPECT_TRUE(window->CancelButton->isVisibleTo(window));
    ASSERT_TRUE(WaitFor([&] { return server.Connections() >= 3 && !window->Deleting() && !window->Loading(); },
                        std::chrono::seconds(60)))
        << server.Received(1);
    const std::vector<std::string> expected{"USER you", "PASS secret", "STAT",   "CAPA",
                                            "UIDL",     "DELE 1",      "DELE 3", "Quit"};
    EXPECT_EQ(server.ReceivedLines(1), expected);
    const auto shown = TDialogSeam::Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].Text, "Removed 2 of 3 messages (400 bytes) Subject contains \"news\" from you at " +
                                 Typed(server) + "; 1 kept.");
    EXPECT_EQ(shown[1].Flags & MB_ICONINFORMATION, MB_ICONINFORMATION);
    // The list read again shows what the server has left.
    EXPECT_EQ(window->Model->rowCount(), 0);
    EXPECT_FALSE(window->DeleteButton->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Answers, MessageListDeleteTest,
                         ::testing::Values(TDeleteCase{"Yes", IDYES, true}, TDeleteCase{"DefaultNo", IDNO, false}),
                         [](const ::testing::TestParamInfo<TDeleteCase>& info) { return info.param.Name; });

// The window after a deletion that did not go as planned, and while one
// runs: the overview of ThreeMessages, "news" chosen (1 and 3), Yes.
class MessageListDeletionEndTest : public MessageListWindowTest {
protected:
    // Opens the list on `server`, chooses "news" and answers Yes; the box at
    // the end is answered OK.
    TMessageListWindow* StartDeletion(const TFakePop3Server& server) {
        TMessageListWindow* window = OpenFor(Typed(server), "you", "secret");
        EXPECT_NE(window, nullptr);
        if (window == nullptr || !WaitFor([&] { return !window->Loading(); }, std::chrono::seconds(30))) {
            ADD_FAILURE() << "the list did not load";
            return nullptr;
        }
        window->SubjectEdit->setText(QStringLiteral("news"));
        window->ChooseButton->click();
        TDialogSeam::SetNextAnswer(IDYES);
        TDialogSeam::SetNextAnswer(IDOK);
        window->DeleteButton->click();
        EXPECT_TRUE(window->Deleting());
        return window;
    }

    // Waits until the deletion has ended and the list has been read again.
    static bool WaitForTheEnd(const TFakePop3Server& server, TMessageListWindow* window, size_t connections) {
        return WaitFor([&] { return server.Connections() >= connections && !window->Deleting() && !window->Loading(); },
                       std::chrono::seconds(60));
    }

    static bool WaitForLine(const TFakePop3Server& server, size_t connection, const std::string& line) {
        return WaitFor(
            [&] {
                const auto lines = server.ReceivedLines(connection);
                return std::find(lines.begin(), lines.end(), line) != lines.end();
            },
            std::chrono::seconds(30));
    }
};

TEST_F(MessageListDeletionEndTest, CancelledDeletionTellsWhatWentAndTheListStaysUsable) {
    TFakePop3Server server;
    const auto answer = std::make_shared<std::atomic<bool>>(false);
    server.Script(LoggedInSteps("+OK 3 5400", OverviewSteps()));
    // DELE 1 is answered only once the test has pressed Cancel.
    server.Script(
        LoggedInSteps("+OK 3 5400", {TFakeStep::ReadLine(), TFakeStep::Send(Capabilities), TFakeStep::ReadLine(),
                                     TFakeStep::Send(UidList), TFakeStep::ReadLine(), TFakeStep::WaitFor(answer),
                                     TFakeStep::SendLine("+OK"), TFakeStep::Reply("+OK bye"), TFakeStep::Close()}));
    server.Script(LoggedInSteps("+OK 2 5300", OverviewOf({ThreeMessages[1], ThreeMessages[2]}, true,
                                                         {TFakeStep::Reply("+OK bye"), TFakeStep::Close()})));
    TMessageListWindow* window = StartDeletion(server);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitForLine(server, 1, "DELE 1")) << server.Received(1);
    EXPECT_TRUE(window->CancelButton->isVisibleTo(window));
    window->CancelButton->click();
    answer->store(true);
    ASSERT_TRUE(WaitForTheEnd(server, window, 3)) << server.Received(1);

    // No DELE after Cancel; the one the server accepted is made real by "Quit".
    const std::vector<std::string> expected{"USER you", "PASS secret", "STAT", "CAPA", "UIDL", "DELE 1", "Quit"};
    EXPECT_EQ(server.ReceivedLines(1), expected);
    const auto shown = TDialogSeam::Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].Text, "Removed 1 of 3 messages Subject contains \"news\" from you at " + Typed(server) +
                                 "; 2 kept.\n"
                                 "Cancelled: the other chosen messages are still on the server.");
    // The list read again keeps the tick of the chosen message still there.
    ASSERT_EQ(window->Model->rowCount(), 2);
    EXPECT_EQ(window->ChosenMessages().size(), 1u);
    EXPECT_TRUE(window->DeleteButton->isEnabled());
    EXPECT_FALSE(window->CancelButton->isVisibleTo(window));
}

TEST_F(MessageListDeletionEndTest, AConnectionLostDuringTheDeletionIsAFailureAndNothingIsClaimedRemoved) {
    TFakePop3Server server;
    server.Script(LoggedInSteps("+OK 3 5400", OverviewSteps()));
    // DELE 1 accepted, then the connection is reset: without "Quit" the
    // server removes nothing.
    server.Script(LoggedInSteps(
        "+OK 3 5400", {TFakeStep::ReadLine(), TFakeStep::Send(Capabilities), TFakeStep::ReadLine(),
                       TFakeStep::Send(UidList), TFakeStep::Reply("+OK"), TFakeStep::ReadLine(), TFakeStep::Reset()}));
    server.Script(LoggedInSteps("+OK 3 5400", OverviewSteps()));
    TMessageListWindow* window = StartDeletion(server);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitForTheEnd(server, window, 3)) << server.Received(1);

    const auto lines = server.ReceivedLines(1);
    const std::vector<std::string> expected{"USER you", "PASS secret", "STAT", "CAPA", "UIDL", "DELE 1", "DELE 3"};
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + std::min(lines.size(), expected.size())),
              expected);
    const auto shown = TDialogSeam::Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].Flags & MB_ICONERROR, MB_ICONERROR);
    EXPECT_EQ(shown[1].Text.rfind("The connection to the mail server " + Typed(server) +
                                      " was lost. Removed 0 of 3 messages Subject contains \"news\" from you at " +
                                      Typed(server) + "; 3 kept.",
                                  0),
              0u)
        << shown[1].Text;
    ASSERT_EQ(window->Model->rowCount(), 3);
    EXPECT_EQ(window->ChosenMessages().size(), 2u);
    EXPECT_TRUE(window->DeleteButton->isEnabled());
}

TEST_F(MessageListDeletionEndTest, ListingAgainDuringADeletionWaitsForItsEndWithoutStoppingIt) {
    TFakePop3Server server;
    const auto answer = std::make_shared<std::atomic<bool>>(false);
    server.Script(LoggedInSteps("+OK 3 5400", OverviewSteps()));
    server.Script(LoggedInSteps(
        "+OK 3 5400",
        {TFakeStep::ReadLine(), TFakeStep::Send(Capabilities), TFakeStep::ReadLine(), TFakeStep::Send(UidList),
         TFakeStep::ReadLine(), TFakeStep::WaitFor(answer), TFakeStep::SendLine("+OK"), TFakeStep::Reply("+OK"),
         TFakeStep::Reply("+OK bye"), TFakeStep::Close()}));
    server.Script(LoggedInSteps(
        "+OK 1 5000", OverviewOf({ThreeMessages[1]}, true, {TFakeStep::Reply("+OK bye"), TFakeStep::Close()})));
    TMessageListWindow* window = StartDeletion(server);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitForLine(server, 1, "DELE 1")) << server.Received(1);

    // Mailbox > List Messages... with other fields, while the server holds the reply: the menu returns at once,
    // the deletion goes on and no other session starts.
    Form->LabeledEdit2->setText(QStringLiteral("other"));
    Form->ListMessages1->trigger();
    EXPECT_TRUE(window->Deleting());
    EXPECT_EQ(server.Connections(), 2u);
    answer->store(true);
    ASSERT_TRUE(WaitForTheEnd(server, window, 3)) << server.Received(1);

    const std::vector<std::string> expected{"USER you", "PASS secret", "STAT",   "CAPA",
                                            "UIDL",     "DELE 1",      "DELE 3", "Quit"};
    EXPECT_EQ(server.ReceivedLines(1), expected);
    // The list asked for is the one read once the deletion ended.
    EXPECT_EQ(server.ReceivedLines(2).front(), "USER other");
    EXPECT_EQ(window->Model->rowCount(), 1);
    const auto shown = TDialogSeam::Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].Text, "Removed 2 of 3 messages (400 bytes) Subject contains \"news\" from you at " +
                                 Typed(server) + "; 1 kept.");
}

TEST_F(MessageListDeletionEndTest, ListingTheSameMailboxAgainKeepsTheTicksAndAnotherStartsWithNone) {
    TFakePop3Server server;
    const std::vector<TFakeStep> end{TFakeStep::Reply("+OK bye"), TFakeStep::Close()};
    std::vector<TListed> withLateNews = ThreeMessages;
    withLateNews.push_back({"uid-d", 200, "Late news"});
    server.Script(LoggedInSteps("+OK 3 5400", OverviewSteps()));
    server.Script(LoggedInSteps("+OK 4 5600", OverviewOf(withLateNews, true, end)));
    server.Script(LoggedInSteps("+OK 4 5600", OverviewOf(withLateNews, true, end)));
    TMessageListWindow* window = OpenFor(Typed(server), "you", "secret");
    ASSERT_TRUE(WaitFor([&] { return !window->Loading(); }, std::chrono::seconds(30)));
    window->SubjectEdit->setText(QStringLiteral("news"));
    window->ChooseButton->click();
    ASSERT_TRUE(window->Model->setData(window->Model->index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
    const auto uids = [&] {
        std::vector<std::string> found;
        for (const TMailboxMessage& message : window->ChosenMessages()) {
            found.push_back(message.Uid);
        }
        return found;
    };
    ASSERT_EQ(uids(), std::vector<std::string>{"uid-c"});

    // Mailbox > List Messages... again while the window is open: the same mailbox keeps its ticks.
    Form->ListMessages1->trigger();
    ASSERT_TRUE(WaitFor([&] { return server.Connections() >= 2 && !window->Loading(); }, std::chrono::seconds(30)));
    ASSERT_EQ(window->Model->rowCount(), 4);
    EXPECT_EQ(uids(), std::vector<std::string>{"uid-c"});
    const auto rulesLine = [&] { return window->RulesLabel->text().toStdString(); };
    EXPECT_EQ(rulesLine().rfind(
                  "Chosen: what was ticked before the list was read again; mail that arrived since is not chosen.", 0),
              0u)
        << rulesLine();

    // Another account's list starts with nothing chosen.
    Form->LabeledEdit2->setText(QStringLiteral("other"));
    Form->ListMessages1->trigger();
    ASSERT_TRUE(WaitFor([&] { return server.Connections() >= 3 && !window->Loading(); }, std::chrono::seconds(30)));
    EXPECT_EQ(server.ReceivedLines(2).front(), "USER other");
    ASSERT_EQ(window->Model->rowCount(), 4);
    EXPECT_TRUE(uids().empty());
    EXPECT_EQ(rulesLine().rfind("Chosen: only what you tick, until you press Choose.", 0), 0u) << rulesLine();
}

TEST_F(MessageListDeletionEndTest, WithoutUniqueIdsTheOverviewsOwnSessionDeletesByNumber) {
    TFakePop3Server server;
    // The overview's session stays open; the deletion checks it is alive with NOOP and deletes in it.
    server.Script(LoggedInSteps("+OK 3 5400",
                                OverviewOf(ThreeMessages, false,
                                           {TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK"),
                                            TFakeStep::Reply("+OK bye"), TFakeStep::Close()})));
    server.Script(LoggedInSteps(
        "+OK 1 5000", OverviewOf({ThreeMessages[1]}, false, {TFakeStep::Reply("+OK bye"), TFakeStep::Close()})));
    TMessageListWindow* window = StartDeletion(server);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitForTheEnd(server, window, 2)) << server.Received(0);

    const std::vector<std::string> expected{"USER you", "PASS secret", "STAT", "CAPA",   "UIDL",   "LIST", "TOP 1 0",
                                            "TOP 2 0",  "TOP 3 0",     "NOOP", "DELE 1", "DELE 3", "Quit"};
    EXPECT_EQ(server.ReceivedLines(0), expected);
    const auto shown = TDialogSeam::Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].Text, "Removed 2 of 3 messages (400 bytes) Subject contains \"news\" from you at " +
                                 Typed(server) + "; 1 kept.");
    EXPECT_EQ(window->Model->rowCount(), 1);
}

// A server without unique ids whose held session the window keeps alive
// with a NOOP every 100 ms, so that a keep-alive is soon under way.
class MessageListHeldSessionTest : public MessageListDeletionEndTest {
protected:
    TMessageListWindow* OpenHeld(const TFakePop3Server& server) {
        Form->MessageList = new TMessageListWindow(Form);
        Form->MessageList->KeepAliveInterval = 100;
        TMessageListWindow* window = OpenFor(Typed(server), "you", "secret");
        EXPECT_TRUE(WaitFor([&] { return !window->Loading(); }, std::chrono::seconds(30)))
            << window->StatusLabel->text().toStdString();
        return window;
    }

    static constexpr const char* HeldStatus =
        "3 messages at 127.0.0.1; the server gives no unique ids, so the session stays open for the deletion";
};

TEST_F(MessageListHeldSessionTest, DeletingWhileAKeepAliveAwaitsItsAnswerLeavesTheWindowAnswering) {
    TFakePop3Server server;
    const auto answer = std::make_shared<std::atomic<bool>>(false);
    const auto replied = std::make_shared<std::atomic<bool>>(false);
    // The keep-alive's NOOP is answered only once the test lets it; then the
    // deletion's own NOOP, its DELEs and "Quit".
    server.Script(LoggedInSteps(
        "+OK 3 5400", OverviewOf(ThreeMessages, false,
                                 {TFakeStep::ReadLine(), TFakeStep::WaitFor(answer, std::chrono::seconds(30)),
                                  TFakeStep::Mark(replied), TFakeStep::SendLine("+OK"), TFakeStep::Reply("+OK"),
                                  TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK bye"),
                                  TFakeStep::Close()})));
    server.Script(LoggedInSteps(
        "+OK 1 5000", OverviewOf({ThreeMessages[1]}, false, {TFakeStep::Reply("+OK bye"), TFakeStep::Close()})));
    TMessageListWindow* window = OpenHeld(server);
    ASSERT_EQ(window->StatusLabel->text().toStdString(), HeldStatus);
    window->SubjectEdit->setText(QStringLiteral("news"));
    window->ChooseButton->click();
    ASSERT_TRUE(WaitForLine(server, 0, "NOOP")) << server.Received(0);

    TDialogSeam::SetNextAnswer(IDYES);
    TDialogSeam::SetNextAnswer(IDOK);
    window->DeleteButton->click();
    EXPECT_FALSE(replied->load()) << "the window waited for the answer to NOOP";
    EXPECT_TRUE(window->Deleting());
    // The event loop runs while the server still holds its answer; only then
    // is the answer let go.
    bool fired = false;
    bool firedWhileHeld = false;
    QTimer::singleShot(0, [&] {
        fired = true;
        firedWhileHeld = !replied->load();
        answer->store(true);
    });
    ASSERT_TRUE(WaitFor([&] { return fired; }, std::chrono::seconds(30)));
    EXPECT_TRUE(firedWhileHeld);

    ASSERT_TRUE(WaitForTheEnd(server, window, 2)) << server.Received(0);
    const std::vector<std::string> expected{"USER you", "PASS secret", "STAT", "CAPA", "UIDL",   "LIST",   "TOP 1 0",
                                            "TOP 2 0",  "TOP 3 0",     "NOOP", "NOOP", "DELE 1", "DELE 3", "Quit"};
    EXPECT_EQ(server.ReceivedLines(0), expected);
    const auto shown = TDialogSeam::Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].Text, "Removed 2 of 3 messages (400 bytes) Subject contains \"news\" from you at " +
                                 Typed(server) + "; 1 kept.");
    EXPECT_EQ(window->Model->rowCount(), 1);
}

TEST_F(MessageListHeldSessionTest, CancelWhileAKeepAliveAwaitsItsAnswerEndsTheDeletionWithNothingRemoved) {
    TFakePop3Server server;
    const auto answer = std::make_shared<std::atomic<bool>>(false);
    // The keep-alive's NOOP is never answered while the test runs.
    server.Script(LoggedInSteps("+OK 3 5400",
                                OverviewOf(ThreeMessages, false,
                                           {TFakeStep::ReadLine(), TFakeStep::WaitFor(answer, std::chrono::seconds(60)),
                                            TFakeStep::SendLine("+OK")})));
    server.Script(LoggedInSteps("+OK 3 5400",
                                OverviewOf(ThreeMessages, false, {TFakeStep::Reply("+OK bye"), TFakeStep::Close()})));
    TMessageListWindow* window = OpenHeld(server);
    window->SubjectEdit->setText(QStringLiteral("news"));
    window->ChooseButton->click();
    ASSERT_TRUE(WaitForLine(server, 0, "NOOP")) << server.Received(0);
    TDialogSeam::SetNextAnswer(IDYES);
    TDialogSeam::SetNextAnswer(IDOK);
    window->DeleteButton->click();
    ASSERT_TRUE(window->CancelButton->isVisibleTo(window));
    window->CancelButton->click();

    ASSERT_TRUE(WaitFor([&] { return !window->Deleting(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(answer->load());
    answer->store(true);
    ASSERT_TRUE(WaitForTheEnd(server, window, 2)) << server.Received(0);
    const auto lines = server.ReceivedLines(0);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("DELE", 0) == 0; }),
              0)
        << server.Received(0);
    const auto shown = TDialogSeam::Shown();
    ASSERT_EQ(shown.size(), 2u);
    // Cancelled before any session logged in: nothing was looked for, nothing went.
    EXPECT_EQ(shown[1].Text, "Cancelled: the chosen messages are still on the server.");
    EXPECT_EQ(shown[1].Flags & MB_ICONINFORMATION, MB_ICONINFORMATION);
    EXPECT_EQ(window->Model->rowCount(), 3);
}

struct THoldEndCase {
    const char* Name;
    std::vector<TFakeStep> Ending;  // the server's side once the test lets it end the session
    const char* Reason;             // as the status line gives it; null: the system's words
};

class MessageListHoldEndTest : public MessageListHeldSessionTest, public ::testing::WithParamInterface<THoldEndCase> {};

TEST_P(MessageListHoldEndTest, TheStatusLineSaysWhenTheHeldSessionHasEnded) {
    const THoldEndCase& c = GetParam();
    TFakePop3Server server;
    const auto end = std::make_shared<std::atomic<bool>>(false);
    server.Script(LoggedInSteps(
        "+OK 3 5400",
        OverviewOf(ThreeMessages, false, JoinSteps({TFakeStep::WaitFor(end, std::chrono::seconds(30))}, c.Ending))));
    TMessageListWindow* window = OpenHeld(server);
    EXPECT_EQ(window->StatusLabel->text().toStdString(), HeldStatus);
    window->SubjectEdit->setText(QStringLiteral("news"));
    window->ChooseButton->click();

    end->store(true);
    const std::string before =
        "3 messages at 127.0.0.1; the server gives no unique ids, and the session kept open for the deletion has "
        "ended (";
    const std::string after = "): a deletion matches number, size and Message-ID in a new session";
    ASSERT_TRUE(
        WaitFor([&] { return window->StatusLabel->text().toStdString() != HeldStatus; }, std::chrono::seconds(30)));
    const std::string status = window->StatusLabel->text().toStdString();
    ASSERT_GT(status.size(), before.size() + after.size()) << status;
    EXPECT_EQ(status.substr(0, before.size()), before) << status;
    EXPECT_EQ(status.substr(status.size() - after.size()), after) << status;
    if (c.Reason != nullptr) {
        EXPECT_EQ(status.substr(before.size(), status.size() - before.size() - after.size()), c.Reason);
    }
    EXPECT_TRUE(window->DeleteButton->isEnabled());
    EXPECT_TRUE(TDialogSeam::Shown().empty());
}

INSTANTIATE_TEST_SUITE_P(Endings, MessageListHoldEndTest,
                         ::testing::Values(THoldEndCase{"ServerClosed", {TFakeStep::Close()}, nullptr},
                                           THoldEndCase{"NoopRefused",
                                                        {TFakeStep::Reply("-ERR go away"), TFakeStep::Reply("+OK bye"),
                                                         TFakeStep::Close()},
                                                        "the server refused NOOP"}),
                         [](const ::testing::TestParamInfo<THoldEndCase>& info) { return info.param.Name; });

TEST(MessageListAccessibilityTest, EveryControlHasAnAccessibleNameOfItsOwn) {
    TMessageListWindow window;
    std::set<QString> names;
    size_t controls = 0;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        const bool control = qobject_cast<QLineEdit*>(widget) || qobject_cast<QAbstractButton*>(widget) ||
                             qobject_cast<QAbstractItemView*>(widget) || qobject_cast<QProgressBar*>(widget);
        // The line edits' clear buttons and the table's own parts belong to their control.
        const QWidget* owner = widget->parentWidget();
        if (!control || qobject_cast<const QLineEdit*>(owner) || qobject_cast<const QAbstractItemView*>(owner)) {
            continue;
        }
        ++controls;
        EXPECT_FALSE(widget->accessibleName().isEmpty()) << widget->objectName().toStdString();
        EXPECT_TRUE(names.insert(widget->accessibleName()).second) << widget->accessibleName().toStdString();
    }
    // Five rule fields, Choose, the filter, the table, Delete, the progress and Cancel.
    EXPECT_EQ(controls, 11u);
}

TEST(MessageListAccessibilityTest, EveryAltKeyReachesOneControl) {
    StartProgramTestApplication();
    TMessageListWindow window;
    // The mnemonics of the buttons and of the captions (their buddies'), as
    // shown: "Delete 0 messages..." is disabled but still takes Alt+D.
    std::multiset<QChar> letters;
    const auto add = [&](const QString& text) {
        const qsizetype at = text.indexOf(QLatin1Char('&'));
        if (at >= 0 && at + 1 < text.size()) {
            letters.insert(text[at + 1].toLower());
        }
    };
    for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        add(button->text());
    }
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        if (label->buddy() != nullptr) {
            add(label->text());
        }
    }
    EXPECT_GE(letters.size(), 8u);
    for (const QChar letter : std::set<QChar>(letters.begin(), letters.end())) {
        EXPECT_EQ(letters.count(letter), 1u) << "Alt+" << QString(letter).toStdString() << " is taken twice";
    }
}

}  // namespace
