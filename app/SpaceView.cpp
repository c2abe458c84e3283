/*
 * Builds the panel of the three space charts and keeps them in step with the message list model.
 * Four groupings, by sender, domain, month and size band, each hold their groups and the group of
 * every model row. RowsArrived extends them as rows are appended, and Rebuild counts them anew on
 * a reset, a layout change, a removal or a new filter. Redraw, mostly after the coalescing timer,
 * recounts the ticked octets from the model and turns the groupings into bars, remembering in
 * BarGroups which group each bar shows. ChooseBar goes back through BarGroups and GroupOfRow to
 * tick a group's rows with ChooseExactly.
 */
#include "app/SpaceView.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/MessageListModel.h"
#include "app/ShownLocale.h"
#include "mail/Selection.h"
#include "platform/core/Amounts.h"
#include "platform/core/SysUtils.h"
#include "platform/gui/Application.h"
#include "platform/gui/QtTranslation.h"

namespace {

// Characters of a bar's label beside or under the bar; its name has them all.
constexpr int LabelCharacters = 26;

// The size bands' labels under their bars, in the order of
// TMailboxGroups::SizeBands(): narrow enough for five side by side.
const char* const SizeBandLabels[] = {TrNoop("< 10 KB"), TrNoop("10-100 KB"), TrNoop("0.1-1 MB"), TrNoop("1-10 MB"),
                                      TrNoop("> 10 MB")};

// Cut to LabelCharacters with the ellipsis included: a 30-character address keeps its first 25
// characters and the ellipsis, 26 in all.
QString Shortened(const std::string& text) {
    QString label = QString::fromStdString(Printable(text));
    if (label.size() > LabelCharacters) {
        label = label.left(LabelCharacters - 1) + QChar(0x2026);
    }
    return label;
}

}  // namespace

TSpaceView::TSpaceView(TMessageListModel* model, QWidget* parent) : QWidget(parent), Model(model) {
    setObjectName(QStringLiteral("SpaceView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel* heading = CreateHeading(layout);
    CreateCharts(layout);
    // The heading's mnemonic moves the focus to the top chart, which exists only once CreateCharts
    // has run.
    heading->setBuddy(TopChart);
    ConnectSignals();
    Rebuild();
}

QLabel* TSpaceView::CreateHeading(QVBoxLayout* layout) {
    auto* topLine = new QHBoxLayout;
    auto* heading = new QLabel(QTr("<b>&Where the space goes</b>"));
    heading->setObjectName(QStringLiteral("SpaceHeading"));
    topLine->addWidget(heading, 1);
    TopChoice = new QComboBox;
    TopChoice->setObjectName(QStringLiteral("TopChoice"));
    TopChoice->addItem(QTr("Largest senders"));
    TopChoice->addItem(QTr("Largest domains"));
    TopChoice->setAccessibleName(QTr("Show the largest senders or domains"));
    // The squares take the colours SpaceChart.cpp gives the chosen part and the rest of each bar.
    auto* legend =
        new QLabel(QStringLiteral("<span style=\"color:#1f5fa8\">\u25A0</span> ") + QTr("chosen") +
                   QStringLiteral("&nbsp;&nbsp; <span style=\"color:#a9c8e8\">\u25A0</span> ") + QTr("not chosen"));
    legend->setObjectName(QStringLiteral("SpaceLegend"));
    topLine->addWidget(legend);
    topLine->addWidget(TopChoice);
    layout->addLayout(topLine);
    return heading;
}

void TSpaceView::CreateCharts(QVBoxLayout* layout) {
    TopChart = new TSpaceChart(TSpaceChart::TDirection::Horizontal, QTr("Largest senders by size"));
    TopChart->setObjectName(QStringLiteral("TopChart"));
    layout->addWidget(TopChart, 5);
    MonthChart = new TSpaceChart(TSpaceChart::TDirection::Vertical, QTr("Size by month"));
    MonthChart->setObjectName(QStringLiteral("MonthChart"));
    AddCaption(layout, QTr("By &month"), MonthChart);
    layout->addWidget(MonthChart, 3);
    SizeChart = new TSpaceChart(TSpaceChart::TDirection::Vertical, QTr("Size by message size"));
    SizeChart->setObjectName(QStringLiteral("SizeChart"));
    AddCaption(layout, QTr("By message si&ze"), SizeChart);
    layout->addWidget(SizeChart, 3);
    // Room for every label: a line and a half a bar beside the bars, two
    // lines of labels under them, whatever the font and the scale.
    const int line = fontMetrics().height();
    // With TopCount 10, integer arithmetic gives 10 * 3 / 2 + 3 = 18 lines.
    TopChart->setMinimumHeight(line * (TopCount * 3 / 2 + 3));
    MonthChart->setMinimumHeight(line * 9);
    SizeChart->setMinimumHeight(line * 7);
    CurrentLabel = new QLabel;
    CurrentLabel->setObjectName(QStringLiteral("SpaceCurrentLabel"));
    CurrentLabel->setWordWrap(true);
    layout->addWidget(CurrentLabel);
    for (TSpaceChart* chart : {TopChart, MonthChart, SizeChart}) {
        ConnectChart(chart);
    }
}

void TSpaceView::ConnectSignals() {
    // The top chart's grouping follows the choice, so it is redrawn at once, and its accessible
    // name changes with it.
    connect(TopChoice, &QComboBox::currentIndexChanged, this, [this](int index) {
        TopChart->setAccessibleName(index == 0 ? QTr("Largest senders by size") : QTr("Largest domains by size"));
        Redraw();
    });
    RedrawTimer.setSingleShot(true);
    RedrawTimer.setInterval(RedrawDelay);
    connect(&RedrawTimer, &QTimer::timeout, this, [this] { Application.RunHandler([this] { Redraw(); }); });
    connect(Model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { RowsArrived(first, last); });
    // Rows taken away or moved: counted anew (the model itself only appends and resets).
    connect(Model, &QAbstractItemModel::modelReset, this, [this] { Rebuild(); });
    connect(Model, &QAbstractItemModel::layoutChanged, this, [this] { Rebuild(); });
    connect(Model, &QAbstractItemModel::rowsRemoved, this, [this] { Rebuild(); });
    // A change of ticks leaves every group as it is; only the chosen octets are recounted, in
    // Redraw.
    connect(Model, &TMessageListModel::ChosenChanged, this, [this] { ScheduleRedraw(); });
}

void TSpaceView::AddCaption(QVBoxLayout* layout, const QString& text, QWidget* buddy) {
    auto* caption = new QLabel(text);
    caption->setBuddy(buddy);
    layout->addWidget(caption);
}

void TSpaceView::ConnectChart(TSpaceChart* chart) {
    connect(chart, &TSpaceChart::BarChosen, this, [this, chart](int bar, bool adding) {
        Application.RunHandler([&] { ChooseBar(chart, bar, adding); });
    });
    connect(chart, &TSpaceChart::CurrentChanged, this, [this, chart](int bar) {
        // bar indexes the chart's own Bars, and the chart emits it only for a bar that exists.
        CurrentLabel->setText(chart->Bars()[static_cast<size_t>(bar)].Name);
    });
}

QString TSpaceView::BarName(const QString& label, int64_t messages, int64_t bytes, int64_t mailboxBytes) {
    // A mailbox of no octets gives a share of 0 rather than a division by zero; 312 MB of 760 MB
    // is 0.41, which lround makes 41 %.
    const double share = mailboxBytes > 0 ? static_cast<double>(bytes) / static_cast<double>(mailboxBytes) : 0.0;
    // The count, with a negative one taken as 0, picks the singular or plural form; the number
    // itself is written in the user's locale.
    return QTrPluralFormat("{0}: {1} message, {2}, {3} %", "{0}: {1} messages, {2}, {3} %",
                           static_cast<uint64_t>(std::max<int64_t>(messages, 0)), label.toStdString(),
                           TShownLocale::Number(messages).toStdString(), ApproximateSize(bytes),
                           std::lround(share * 100));
}

void TSpaceView::SetFilterText(const QString& text) {
    std::string folded = TSelection::CaseFolded(text.toStdString());
    // An unchanged folded filter would only count the same rows again.
    if (folded == FoldedFilter) {
        return;
    }
    FoldedFilter = std::move(folded);
    Rebuild();
}

void TSpaceView::RowsArrived(int first, int last) {
    // The model adds rows at its end; anything else is counted anew.
    if (static_cast<size_t>(first) != Senders.GroupOfRow.size()) {
        Rebuild();
        return;
    }
    const std::vector<TMailboxMessage>& messages = Model->Messages();
    for (int row = first; row <= last; ++row) {
        const auto index = static_cast<size_t>(row);
        const TMailboxMessage& message = messages[index];
        // Every row counts toward the mailbox, shown or hidden, with a negative size as 0, so a
        // bar's share is of the whole mailbox.
        MailboxBytes += std::max<int64_t>(message.Size, 0);
        const bool shown = FoldedFilter.empty() || Model->TextContains(index, FoldedFilter);
        for (TGrouping* grouping : {&Senders, &Domains, &Months, &Sizes}) {
            // A hidden row is NotShown in all four groupings alike, which lets CountChosen test
            // only Senders.
            grouping->GroupOfRow.push_back(shown ? static_cast<uint32_t>(grouping->Groups.Add(message)) : NotShown);
        }
    }
    ScheduleRedraw();
}

void TSpaceView::Rebuild() {
    for (TGrouping* grouping : {&Senders, &Domains, &Months, &Sizes}) {
        grouping->Groups.Clear();
        grouping->GroupOfRow.clear();
    }
    MailboxBytes = 0;
    // The groupings are empty now, so RowsArrived from row 0 takes the appending path and does not
    // call Rebuild again.
    const int rows = static_cast<int>(Model->Messages().size());
    if (rows > 0) {
        RowsArrived(0, rows - 1);
    }
    // At once: the bars must never name groups that were just cleared.
    Redraw();
}

void TSpaceView::ScheduleRedraw() {
    // Started only when idle and never restarted: a stream of rows is redrawn RedrawDelay, 150 ms,
    // after its first change, not put off until the rows stop.
    if (!RedrawTimer.isActive()) {
        RedrawTimer.start();
    }
}

void TSpaceView::CountChosen() {
    for (TGrouping* grouping : {&Senders, &Domains, &Months, &Sizes}) {
        grouping->Groups.ClearChosen();
    }
    const std::vector<TMailboxMessage>& messages = Model->Messages();
    // The model may hold rows not grouped yet; only grouped rows are looked up.
    const size_t rows = std::min(messages.size(), Senders.GroupOfRow.size());
    for (size_t row = 0; row < rows; ++row) {
        if (Senders.GroupOfRow[row] == NotShown || !Model->IsChosen(row)) {
            continue;
        }
        for (TGrouping* grouping : {&Senders, &Domains, &Months, &Sizes}) {
            grouping->Groups.AddChosen(grouping->GroupOfRow[row], messages[row].Size);
        }
    }
}

std::vector<TSpaceBar> TSpaceView::BarsOf(TGrouping& grouping, std::vector<size_t> order) const {
    // Kept so that ChooseBar can turn a bar's index back into its group.
    grouping.BarGroups = std::move(order);
    std::vector<TSpaceBar> bars;
    const TGroupKind kind = grouping.Groups.Kind();
    for (const size_t index : grouping.BarGroups) {
        const TMailboxGroup& group = grouping.Groups.Groups()[index];
        // A sender's bar shows the address; its name adds the display name.
        std::string label = group.Key && kind == TGroupKind::Sender ? *group.Key : TMailboxGroups::Label(kind, group);
        // A size band's bar shows its short label: the band's place in SizeBands picks the entry
        // of SizeBandLabels, so the two lists must keep one order.
        if (kind == TGroupKind::Size && group.Key) {
            const auto& bands = TMailboxGroups::SizeBands();
            label = Tr(SizeBandLabels[std::find(bands.begin(), bands.end(), *group.Key) - bands.begin()]);
        }
        // The name keeps the full label, not the shortened one the bar shows.
        const QString full = QString::fromStdString(Printable(TMailboxGroups::Label(kind, group)));
        bars.push_back({Shortened(label), BarName(full, group.Messages, group.Bytes, MailboxBytes), group.Bytes,
                        group.ChosenBytes});
    }
    return bars;
}

TSpaceView::TGrouping& TSpaceView::TopGrouping() {
    return TopChoice->currentIndex() == 1 ? Domains : Senders;
}

TSpaceView::TGrouping& TSpaceView::GroupingOf(const TSpaceChart* chart) {
    if (chart == MonthChart) {
        return Months;
    }
    if (chart == SizeChart) {
        return Sizes;
    }
    return TopGrouping();
}

void TSpaceView::Redraw() {
    RedrawTimer.stop();
    CountChosen();
    TGrouping& top = TopGrouping();
    // Only the TopCount largest groups get bars; months and size bands show all their groups in
    // their own order.
    TopChart->SetBars(BarsOf(top, top.Groups.ByBytes(TopCount)));
    MonthChart->SetBars(BarsOf(Months, Months.Groups.InOwnOrder()));
    SizeChart->SetBars(BarsOf(Sizes, Sizes.Groups.InOwnOrder()));
}

void TSpaceView::ChooseBar(const TSpaceChart* chart, int bar, bool adding) {
    TGrouping& grouping = GroupingOf(chart);
    if (bar < 0 || static_cast<size_t>(bar) >= grouping.BarGroups.size()) {
        return;
    }
    // BarGroups comes from the last Redraw, and Rebuild redraws at once, so the group it names
    // still exists.
    const auto group = static_cast<uint32_t>(grouping.BarGroups[static_cast<size_t>(bar)]);
    const size_t rows = Model->Messages().size();
    std::vector<bool> chosen(rows, false);
    // Rows not yet grouped stay unticked, and hidden rows are NotShown and never match. With
    // adding, every row already ticked stays ticked, hidden or not.
    for (size_t row = 0; row < rows && row < grouping.GroupOfRow.size(); ++row) {
        chosen[row] = grouping.GroupOfRow[row] == group || (adding && Model->IsChosen(row));
    }
    Model->ChooseExactly(chosen);
    // Drawn now rather than after the timer, so the bars show the new choice at once.
    Redraw();
}
