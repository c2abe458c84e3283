// "Where the space goes" in the real list window on an X display (Xvfb), reading a Dovecot mailbox of known
// senders, dates and sizes: driven with real key presses and pointer clicks (xdotool, XTEST) as a person does,
// a bar ticks exactly its group and the deletion removes exactly them; and a screenshot (at the scale the test
// runs with: 100 %, and 200 % through QT_SCALE_FACTOR) in which every label of the charts is whole and inside
// its chart, also under the months of five years; and the charts filling in while the list loads.

#include <gtest/gtest.h>

#include <QAbstractAxis>
#include <QApplication>
#include <QChart>
#include <QComboBox>
#include <chrono>
#include <QDir>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "app/MessageListModel.h"
#include "app/MessageListWindow.h"
#include "app/SpaceView.h"
#include "platform/gui/DialogSeam.h"
#include "platform/gui/Application.h"
#include "tests/app/AppTestSupport.h"
#include "tests/fixtures/DovecotServer.h"
#include "tests/fixtures/SpaceCorpus.h"

namespace {

using TNumbers = std::set<int64_t>;

bool Xdotool(const QStringList& arguments) {
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// Presses the keys (separated by blanks) on the focused window, as the keyboard does (XTEST).
bool Press(const QString& keys) {
    return Xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")} +
                   keys.split(QLatin1Char(' ')));
}

// Clicks the middle of the chart's bar with the real pointer; with Shift held when `shift`.
bool ClickBar(const TSpaceChart* chart, int bar, bool shift) {
    const QPoint logical = chart->viewport()->mapToGlobal(chart->BarRect(bar).center());
    // xdotool counts the display's pixels; under QT_SCALE_FACTOR Qt counts larger ones.
    const double ratio = chart->devicePixelRatioF();
    const QString x = QString::number(qRound(logical.x() * ratio));
    const QString y = QString::number(qRound(logical.y() * ratio));
    QStringList arguments;
    if (shift) {
        arguments << QStringLiteral("keydown") << QStringLiteral("shift");
    }
    arguments << QStringLiteral("mousemove") << x << y << QStringLiteral("click") << QStringLiteral("1");
    if (shift) {
        arguments << QStringLiteral("keyup") << QStringLiteral("shift");
    }
    return Xdotool(arguments);
}

struct TDrawnText {
    QString Text;
    QRect Place;  // in the chart's viewport
};

// The texts a chart draws (axis labels), each checked whole (not elided) and inside the chart; the axes say they
// elided none.
std::vector<TDrawnText> CheckedTexts(TSpaceChart* chart) {
    SCOPED_TRACE(chart->objectName().toStdString());
    std::vector<TDrawnText> texts;
    const QRect inside = chart->viewport()->rect();
    for (QGraphicsItem* item : chart->scene()->items()) {
        const auto* text = dynamic_cast<QGraphicsTextItem*>(item);
        if (text == nullptr || !text->isVisible() || text->toPlainText().trimmed().isEmpty()) {
            continue;
        }
        const QRect place = chart->mapFromScene(text->sceneBoundingRect()).boundingRect();
        texts.push_back({text->toPlainText(), place});
        EXPECT_TRUE(inside.contains(place)) << text->toPlainText().toStdString();
        EXPECT_FALSE(text->toPlainText().endsWith(QStringLiteral("..."))) << text->toPlainText().toStdString();
    }
    for (QAbstractAxis* axis : chart->chart()->axes()) {
        EXPECT_FALSE(axis->labelsTruncated());
    }
    return texts;
}

// Takes the window's screenshot as the X server has it (ImageMagick's import) into the screenshot folder, named
// after what it shows and the scale; returns its path.
QString Screenshot(QWidget& window, const QString& name) {
    const QString folder = qEnvironmentVariable("PURLOX_SCREENSHOT_DIR", QDir::currentPath());
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name + QLatin1Char('-') +
                         QString::number(qRound(window.devicePixelRatioF() * 100)) + QStringLiteral(".png");
    EXPECT_EQ(QProcess::execute(QStringLiteral("import"),
                                {QStringLiteral("-window"), QString::number(window.winId()), path}),
              0);
    std::cout << "screenshot: " << path.toStdString() << "\n";
    return path;
}

class SpaceWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartProgramTestApplication();
        TDialogSeam::Clear();
        for (const std::string& message : SpaceCorpus()) {
            Server.Deliver(message);
        }
        Window = std::make_unique<TMessageListWindow>();
        Window->show();
        Window->Load("127.0.0.1:" + std::to_string(Server.Port()), Server.User(), Server.Password());
        ASSERT_TRUE(WaitFor([&] { return !Window->Loading(); }, std::chrono::seconds(60)))
            << Window->StatusLabel->text().toStdString();
        ASSERT_EQ(Window->Model->rowCount(), static_cast<int>(SpaceCorpus().size()))
            << Window->StatusLabel->text().toStdString();
        Window->SpaceView->Redraw();
        ASSERT_TRUE(Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                             QString::number(Window->winId())}));
        ASSERT_TRUE(WaitFor([&] { return Window->isActiveWindow(); })) << "the window never got the focus";
    }
    void TearDown() override {
        Window.reset();
        TDialogSeam::Clear();
    }

    TNumbers Chosen() const {
        TNumbers numbers;
        for (const TMailboxMessage& message : Window->ChosenMessages()) {
            numbers.insert(message.Number);
        }
        return numbers;
    }

    bool WaitForChosen(const TNumbers& expected) {
        return WaitFor([&] { return Chosen() == expected; });
    }

    TDovecotServer& Server = TDovecotServer::Shared();
    std::unique_ptr<TMessageListWindow> Window;
};

TEST_F(SpaceWindowTest, KeysAndClicksTickExactlyAGroupAndTheDeletionRemovesExactlyThem) {
    TSpaceView* space = Window->SpaceView;
    // Alt+W: the largest senders; the second is the shop, in two spellings of its address.
    ASSERT_TRUE(Press(QStringLiteral("alt+w")));
    ASSERT_TRUE(WaitFor([&] { return space->TopChart->hasFocus(); }));
    EXPECT_EQ(space->CurrentLabel->text().toStdString(), "Big <big@files.example>: 1 message, 10.5 MB, 74 %");
    ASSERT_TRUE(Press(QStringLiteral("Down")));
    ASSERT_TRUE(WaitFor([&] { return space->TopChart->Current() == 1; }));
    EXPECT_EQ(space->CurrentLabel->text().toStdString(), "Shop <news@shop.example>: 2 messages, 3.3 MB, 24 %");
    ASSERT_TRUE(Press(QStringLiteral("Return")));
    ASSERT_TRUE(WaitForChosen({1, 2})) << Window->ChosenLabel->text().toStdString();
    EXPECT_EQ(Window->ChosenLabel->text().toStdString(), "2 chosen, 3.3 MB");

    // A click on the band over 10 MB chooses exactly its message; Shift and a click on the band below adds the shop's.
    ASSERT_TRUE(ClickBar(space->SizeChart, 4, false));
    ASSERT_TRUE(WaitForChosen({6})) << Window->ChosenLabel->text().toStdString();
    ASSERT_TRUE(ClickBar(space->SizeChart, 3, true));
    ASSERT_TRUE(WaitForChosen({1, 2, 6})) << Window->ChosenLabel->text().toStdString();
    // The charts shade what is chosen.
    ASSERT_TRUE(WaitFor([&] { return space->SizeChart->Bars()[4].ChosenBytes == 11000000; }));
    EXPECT_EQ(space->SizeChart->Bars()[3].ChosenBytes, 3500000);
    EXPECT_EQ(space->SizeChart->Bars()[2].ChosenBytes, 0);

    // The shop's bar clicked, then on with Tab past the other two charts to the usual button and its question.
    ASSERT_TRUE(ClickBar(space->TopChart, 1, false));
    ASSERT_TRUE(WaitForChosen({1, 2})) << Window->ChosenLabel->text().toStdString();
    ASSERT_TRUE(WaitFor([&] { return space->TopChart->hasFocus(); }));
    ASSERT_TRUE(Press(QStringLiteral("Tab Tab Tab")));
    ASSERT_TRUE(WaitFor([&] { return Window->DeleteButton->hasFocus(); }))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "no focus");
    EXPECT_EQ(Window->DeleteButton->text().toStdString(), "&Delete 2 messages\u2026");
    TDialogSeam::SetNextAnswer(IDYES);
    TDialogSeam::SetNextAnswer(IDOK);
    ASSERT_TRUE(Press(QStringLiteral("space")));
    ASSERT_TRUE(WaitFor([&] { return TDialogSeam::Shown().size() >= 2 && !Window->Deleting() && !Window->Loading(); },
                        std::chrono::seconds(60)))
        << Window->StatusLabel->text().toStdString();
    const std::vector<TShownDialog> shown = TDialogSeam::Shown();
    EXPECT_EQ(shown[0].Text.rfind("Delete 2 messages (3.3 MB) from " + Server.User() + " at 127.0.0.1:" +
                                      std::to_string(Server.Port()) + "?", 0), 0u)
        << shown[0].Text;
    ASSERT_TRUE(Server.WaitForMessageCount(SpaceCorpus().size() - 2)) << Server.Log();
    std::set<std::string> senders;
    for (const TMailboxMessage& message : Window->Model->Messages()) {
        senders.insert(message.Summary.FromAddress);
    }
    EXPECT_EQ(senders, (std::set<std::string>{"", "ann@mail.example.org", "bob@example.org", "big@files.example"}));
}

TEST_F(SpaceWindowTest, ScreenshotShowsEveryBarAndLabelWholeInsideItsChart) {
    TSpaceView* space = Window->SpaceView;
    space->ChooseBar(space->TopChart, 1, false);
    // Let the window paint what it shows now.
    WaitFor([] { return false; }, std::chrono::milliseconds(500));

    for (TSpaceChart* chart : {space->TopChart, space->MonthChart, space->SizeChart}) {
        SCOPED_TRACE(chart->objectName().toStdString());
        const QRect inside = chart->viewport()->rect();
        std::set<QString> texts;
        for (const TDrawnText& text : CheckedTexts(chart)) {
            texts.insert(text.Text);
        }
        for (const TSpaceBar& bar : chart->Bars()) {
            EXPECT_TRUE(texts.count(bar.Label)) << "no whole label " << bar.Label.toStdString();
            const QRect drawn = chart->BarRect(static_cast<int>(&bar - chart->Bars().data()));
            EXPECT_TRUE(inside.contains(drawn)) << bar.Label.toStdString();
        }
    }
    // The view's own texts are whole and inside the window.
    for (QLabel* label : space->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->wordWrap()) {
            continue;
        }
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
        EXPECT_TRUE(Window->rect().contains(QRect(label->mapTo(Window.get(), QPoint(0, 0)), label->size())))
            << label->text().toStdString();
    }

    const double scale = Window->devicePixelRatioF();
    const QString path = Screenshot(*Window, QStringLiteral("space-view"));
    const QImage shot(path);
    ASSERT_FALSE(shot.isNull()) << path.toStdString();
    EXPECT_EQ(shot.width(), qRound(Window->width() * scale));
    EXPECT_EQ(shot.height(), qRound(Window->height() * scale));
    // Both parts of the bars are painted: the chosen shop's dark part, the rest light.
    size_t dark = 0;
    size_t light = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb pixel = shot.pixel(x, y) & 0xFFFFFF;
            dark += pixel == 0x1F5FA8 ? 1 : 0;
            light += pixel == 0xA9C8E8 ? 1 : 0;
        }
    }
    EXPECT_GT(dark, 100u);
    EXPECT_GT(light, 100u);
}

// Five years of mail: sixty months side by side. Every few months one is labelled, each label whole, inside the
// chart and clear of the next.
TEST(SpaceWindowLayoutTest, FiveYearsOfMonthsAreLabelledWholeAndApart) {
    StartProgramTestApplication();
    TMessageListWindow window;
    window.show();
    ASSERT_TRUE(WaitFor([&] { return window.isVisible(); }));
    std::vector<TMailboxMessage> messages;
    for (int month = 0; month < 60; ++month) {
        TMailboxMessage message;
        message.Number = month + 1;
        message.Uid = "uid-" + std::to_string(month);
        message.Size = 1000 * (month + 1);
        message.Summary.FromAddress = "sender@example.com";
        // The 15th of each month from January 2022.
        const std::chrono::year_month_day day{std::chrono::year(2022 + month / 12),
                                              std::chrono::month(static_cast<unsigned>(month % 12 + 1)),
                                              std::chrono::day(15)};
        message.Summary.Date = std::chrono::sys_days(day);
        messages.push_back(std::move(message));
    }
    window.Model->Append(std::move(messages));
    window.SpaceView->Redraw();
    WaitFor([] { return false; }, std::chrono::milliseconds(300));

    Screenshot(window, QStringLiteral("space-months"));
    TSpaceChart* chart = window.SpaceView->MonthChart;
    ASSERT_EQ(chart->Bars().size(), 60u);
    std::vector<QRect> monthLabels;
    for (const TDrawnText& text : CheckedTexts(chart)) {
        if (text.Text.trimmed().startsWith(QStringLiteral("20"))) {
            monthLabels.push_back(text.Place);
        }
    }
    EXPECT_GE(monthLabels.size(), 4u) << "hardly a month is named";
    EXPECT_LT(monthLabels.size(), 60u);
    for (size_t i = 0; i < monthLabels.size(); ++i) {
        for (size_t j = i + 1; j < monthLabels.size(); ++j) {
            EXPECT_FALSE(monthLabels[i].intersects(monthLabels[j])) << i << " and " << j;
        }
    }
}

// The charts fill in while the rows arrive, not only once the list is complete.
TEST(SpaceWindowLoadTest, TheChartsFillInWhileTheListLoads) {
    StartProgramTestApplication();
    constexpr int Count = 10000;
    TDovecotServer& server = TDovecotServer::Shared();
    server.FillMailbox(Count);
    TMessageListWindow window;
    window.show();
    const auto barBytes = [&] {
        int64_t bytes = 0;
        for (const TSpaceBar& bar : window.SpaceView->SizeChart->Bars()) {
            bytes += bar.Bytes;
        }
        return bytes;
    };
    // What the size chart showed at each tick of a timer of the window's thread while the list was loading.
    std::set<int64_t> shownWhileLoading;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (window.Loading() && barBytes() > 0) {
            shownWhileLoading.insert(barBytes());
        }
    });
    ticker.start();
    window.Load("127.0.0.1:" + std::to_string(server.Port()), server.User(), server.Password());
    ASSERT_TRUE(WaitFor([&] { return !window.Loading(); }, std::chrono::seconds(120)))
        << window.StatusLabel->text().toStdString();
    ASSERT_EQ(window.Model->rowCount(), Count);
    window.SpaceView->Redraw();
    int64_t listed = 0;
    for (const TMailboxMessage& message : window.Model->Messages()) {
        listed += message.Size;
    }
    EXPECT_EQ(barBytes(), listed);
    ASSERT_FALSE(shownWhileLoading.empty()) << "the charts stayed empty until the list was complete";
    EXPECT_LT(*shownWhileLoading.begin(), listed);
}

}  // namespace
