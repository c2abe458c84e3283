// "Where the space goes" on a small mailbox whose groups are known: the bars a screen reader reads, a bar that
// ticks exactly its group (Shift adds), and the charts following the ticks, the filter and rows that arrive in
// batches.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QComboBox>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/MessageListModel.h"
#include "app/SpaceView.h"
#include "tests/app/AppTestSupport.h"

namespace {

using TTime = TSelection::TTime;
using TNumbers = std::set<int64_t>;

constexpr int64_t KiB = 1024;
constexpr int64_t MiB = 1024 * KiB;
const TTime November{std::chrono::seconds(1794700800)};  // 2026-11-15 00:00 UTC
const TTime October{std::chrono::seconds(1792022400)};   // 2026-10-15 00:00 UTC

TMailboxMessage Message(int64_t number, std::string from, std::string address, std::string subject, int64_t size,
                        std::optional<TTime> date) {
    TMailboxMessage message;
    message.Number = number;
    message.Uid = "uid-" + std::to_string(number);
    message.Size = size;
    message.Summary.FromName = std::move(from);
    message.Summary.FromAddress = std::move(address);
    message.Summary.Subject = std::move(subject);
    message.Summary.Date = date;
    return message;
}

// 20 MiB in all: a shop's two large newsletters, an invoice of the same domain from another address, a colleague
// with two small undated ones.
std::vector<TMailboxMessage> FirstBatch() {
    return {
        Message(1, "Shop", "news@shop.example", "Newsletter", 8 * MiB, November),
        Message(2, "Ann", "ann@work.example", "Lunch", 512 * KiB, October),
    };
}
std::vector<TMailboxMessage> SecondBatch() {
    return {
        Message(3, "Shop", "NEWS@shop.example", "Newsletter", 6 * MiB, October),
        Message(4, "Billing", "billing@shop.example", "Invoice", 5 * MiB, November),
        Message(5, "Ann", "ann@work.example", "Minutes", 512 * KiB, std::nullopt),
    };
}

std::vector<std::string> BarNames(TSpaceChart* chart) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(chart);
    std::vector<std::string> names;
    if (accessible == nullptr) {
        ADD_FAILURE() << "no accessible interface";
        return names;
    }
    for (int i = 0; i < accessible->childCount(); ++i) {
        names.push_back(accessible->child(i)->text(QAccessible::Name).toStdString());
    }
    return names;
}

std::vector<int64_t> ChosenBytes(TSpaceChart* chart) {
    std::vector<int64_t> bytes;
    for (const TSpaceBar& bar : chart->Bars()) {
        bytes.push_back(bar.ChosenBytes);
    }
    return bytes;
}

class SpaceViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartProgramTestApplication();
        View = std::make_unique<TSpaceView>(&Model);
        // In two batches, as the loader hands them over.
        Model.Append(FirstBatch());
        Model.Append(SecondBatch());
        View->Redraw();
    }

    TNumbers Chosen() const {
        TNumbers numbers;
        for (const TMailboxMessage& message : Model.ChosenList()) {
            numbers.insert(message.Number);
        }
        return numbers;
    }

    TMessageListModel Model;
    std::unique_ptr<TSpaceView> View;
};

TEST_F(SpaceViewTest, EveryBarIsNamedForAScreenReaderWithItsCountSizeAndShare) {
    EXPECT_EQ(View->TopChart->accessibleName().toStdString(), "Largest senders by size");
    EXPECT_EQ(BarNames(View->TopChart), (std::vector<std::string>{
                                           "Shop <news@shop.example>: 2 messages, 14.0 MB, 70 %",
                                           "Billing <billing@shop.example>: 1 message, 5.0 MB, 25 %",
                                           "Ann <ann@work.example>: 2 messages, 1.0 MB, 5 %",
                                       }));
    EXPECT_EQ(BarNames(View->MonthChart), (std::vector<std::string>{
                                             "no date: 1 message, 512.0 KB, 3 %",
                                             "2026-10: 2 messages, 6.5 MB, 33 %",
                                             "2026-11: 2 messages, 13.0 MB, 65 %",
                                         }));
    EXPECT_EQ(BarNames(View->SizeChart), (std::vector<std::string>{
                                            "100 KB-1 MB: 2 messages, 1.0 MB, 5 %",
                                            "1-10 MB: 3 messages, 19.0 MB, 95 %",
                                        }));
    View->TopChoice->setCurrentIndex(1);
    EXPECT_EQ(View->TopChart->accessibleName().toStdString(), "Largest domains by size");
    EXPECT_EQ(BarNames(View->TopChart), (std::vector<std::string>{
                                           "shop.example: 3 messages, 19.0 MB, 95 %",
                                           "work.example: 2 messages, 1.0 MB, 5 %",
                                       }));
}

TEST_F(SpaceViewTest, ABarTicksExactlyItsGroupAndShiftAddsToTheTicks) {
    View->ChooseBar(View->TopChart, 0, false);  // news@shop.example, in both spellings
    EXPECT_EQ(Chosen(), (TNumbers{1, 3}));
    EXPECT_EQ(Model.ChosenSize(), 14 * MiB);
    EXPECT_TRUE(Model.ChosenByHand());
    EXPECT_EQ(ChosenBytes(View->TopChart), (std::vector<int64_t>{14 * MiB, 0, 0}));

    View->ChooseBar(View->MonthChart, 0, true);  // and the undated one
    EXPECT_EQ(Chosen(), (TNumbers{1, 3, 5}));
    EXPECT_EQ(ChosenBytes(View->MonthChart), (std::vector<int64_t>{512 * KiB, 6 * MiB, 8 * MiB}));

    View->ChooseBar(View->SizeChart, 0, false);  // exactly the small ones: the others are unticked
    EXPECT_EQ(Chosen(), (TNumbers{2, 5}));
    View->TopChoice->setCurrentIndex(1);
    View->ChooseBar(View->TopChart, 0, false);  // shop.example
    EXPECT_EQ(Chosen(), (TNumbers{1, 3, 4}));
}

TEST_F(SpaceViewTest, TheChartsFollowTheTicksOfTheListAndItsFilter) {
    Model.Apply(TSelection{}, TTime{});  // every message ticked
    View->Redraw();
    EXPECT_EQ(ChosenBytes(View->SizeChart), (std::vector<int64_t>{1 * MiB, 19 * MiB}));
    // A tick taken away in the list: the chart shades the rest after its redraw.
    Model.setData(Model.index(0, TMessageListModel::DateColumn), Qt::Unchecked, Qt::CheckStateRole);
    ASSERT_TRUE(WaitFor([&] { return ChosenBytes(View->SizeChart)[1] == 11 * MiB; })) << View->SizeChart->Bars()[1].ChosenBytes;

    // The filter narrows every chart to what the list shows; the share stays of the whole mailbox.
    View->SetFilterText(QStringLiteral("NEWSLETTER"));
    EXPECT_EQ(BarNames(View->TopChart),
              (std::vector<std::string>{"Shop <news@shop.example>: 2 messages, 14.0 MB, 70 %"}));
    EXPECT_EQ(BarNames(View->MonthChart), (std::vector<std::string>{"2026-10: 1 message, 6.0 MB, 30 %",
                                                                   "2026-11: 1 message, 8.0 MB, 40 %"}));
    // A bar then ticks its group among the shown messages only.
    View->ChooseBar(View->SizeChart, 0, false);
    EXPECT_EQ(Chosen(), (TNumbers{1, 3}));
    View->SetFilterText(QString());
    EXPECT_EQ(View->SizeChart->Bars().size(), 2u);
}

TEST_F(SpaceViewTest, ANewListStartsTheChartsAfresh) {
    Model.Clear();
    EXPECT_TRUE(View->TopChart->Bars().empty());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(View->TopChart)->childCount(), 0);
    Model.Append(SecondBatch());
    View->Redraw();
    EXPECT_EQ(BarNames(View->SizeChart), (std::vector<std::string>{"100 KB-1 MB: 1 message, 512.0 KB, 4 %",
                                                                  "1-10 MB: 2 messages, 11.0 MB, 96 %"}));
}

}  // namespace
