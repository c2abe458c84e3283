#pragma once

#include <QAccessibleWidget>
#include <vector>

class TSpaceChart;

// What a screen reader sees of a TSpaceChart: the chart, named for what it
// shows ("Largest senders"), with one child a bar, each named by its
// TSpaceBar::Name ("example.com: 1,204 messages, 312 MB, 41 %"), placed where
// the bar is drawn and focused while it is the chart's current bar.
class TSpaceChartAccessible : public QAccessibleWidget {
public:
    explicit TSpaceChartAccessible(TSpaceChart* chart);
    ~TSpaceChartAccessible() override;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* focusChild() const override;
    QAccessibleInterface* childAt(int x, int y) const override;

    // Makes Qt ask this class for every TSpaceChart; once per program.
    static void Install();

private:
    TSpaceChart* Chart() const;

    // The bars' interfaces, registered with Qt's accessibility as they are
    // first asked for, by bar index.
    mutable std::vector<QAccessible::Id> BarIds;
};
