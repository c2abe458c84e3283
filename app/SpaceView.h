#pragma once

#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "app/SpaceChart.h"
#include "mail/MailboxGroups.h"

class QComboBox;
class QLabel;
class QVBoxLayout;
class TMessageListModel;

// "Where the space goes", beside the list window's rows: the largest senders
// (or domains) by octets, a histogram by month and the size bands, each a
// TSpaceChart whose bars shade the chosen part of their group.
//
// The groups are built from the model's rows as they arrive (one look-up a
// row and kind, TMailboxGroups), so the charts fill in while the list loads;
// they cover the rows the filter shows. The charts are redrawn at most every
// RedrawDelay while rows, ticks or the filter change, never once per row.
//
// Choosing a bar (a click, or Space or Enter on the current bar) ticks
// exactly that group's messages among those the filter shows; with Shift
// they are added to the messages already ticked. The model counts them, so
// "N chosen, X MB" and the deletion's question are the usual ones.
class TSpaceView : public QWidget {
    Q_OBJECT

public:
    static constexpr int TopCount = 10;
    static constexpr int RedrawDelay = 150;  // milliseconds

    explicit TSpaceView(TMessageListModel* model, QWidget* parent = nullptr);

    // The charts cover only the messages whose sender or subject contain
    // the text, in any case (what the list's filter shows).
    void SetFilterText(const QString& text);
    // Ticks exactly the messages of the chart's bar; `adding`: to the ticked ones.
    void ChooseBar(const TSpaceChart* chart, int bar, bool adding);
    // Draws the charts now rather than after RedrawDelay.
    void Redraw();

    // The bar's name: "example.com: 1,204 messages, 312 MB, 41 %" (the share
    // of the whole mailbox's octets).
    static QString BarName(const QString& label, int64_t messages, int64_t bytes, int64_t mailboxBytes);

    QComboBox* TopChoice = nullptr;  // senders or domains
    TSpaceChart* TopChart = nullptr;
    TSpaceChart* MonthChart = nullptr;
    TSpaceChart* SizeChart = nullptr;
    QLabel* CurrentLabel = nullptr;  // the current bar's name, for the keyboard

private:
    struct TGrouping {
        explicit TGrouping(TGroupKind kind) : Groups(kind) {}
        TMailboxGroups Groups;
        // The group of each model row; NotShown for a row the filter hides.
        std::vector<uint32_t> GroupOfRow;
        // The groups the chart's bars show, in bar order.
        std::vector<size_t> BarGroups;
    };
    static constexpr uint32_t NotShown = UINT32_MAX;

    QLabel* CreateHeading(QVBoxLayout* layout);
    void CreateCharts(QVBoxLayout* layout);
    void AddCaption(QVBoxLayout* layout, const QString& text, QWidget* buddy);
    void ConnectSignals();
    void ConnectChart(TSpaceChart* chart);
    void RowsArrived(int first, int last);
    void Rebuild();
    void ScheduleRedraw();
    void CountChosen();
    std::vector<TSpaceBar> BarsOf(TGrouping& grouping, std::vector<size_t> order) const;
    TGrouping& GroupingOf(const TSpaceChart* chart);
    TGrouping& TopGrouping();

    TMessageListModel* Model;
    std::string FoldedFilter;
    TGrouping Senders{TGroupKind::Sender};
    TGrouping Domains{TGroupKind::Domain};
    TGrouping Months{TGroupKind::Month};
    TGrouping Sizes{TGroupKind::Size};
    int64_t MailboxBytes = 0;
    QTimer RedrawTimer;
};
