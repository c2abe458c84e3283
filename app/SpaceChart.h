#pragma once

#include <QChartView>
#include <QString>
#include <vector>

class QAbstractBarSeries;
class QBarCategoryAxis;
class QBarSet;
class QValueAxis;

// One bar of a TSpaceChart: a group of messages.
struct TSpaceBar {
    // Under or beside the bar; short.
    QString Label;
    // What a screen reader says and the keyboard shows:
    // "example.com: 1,204 messages, 312 MB, 41 %".
    QString Name;
    int64_t Bytes = 0;
    int64_t ChosenBytes = 0;
};

// A bar chart of groups by their octets, drawn by Qt Charts: each bar in two
// stacked parts, the chosen octets dark and the rest light, so the chart
// shows what a deletion would free.
//
// A click on a bar, or Space or Enter on the current bar, asks for that
// group to be chosen (BarChosen); with Shift held it is added to the choice.
// The arrow keys, Home and End move the current bar, which is framed while
// the chart has the focus; each bar is a child of the chart for a screen
// reader, named by TSpaceBar::Name (see TSpaceChartAccessible).
class TSpaceChart : public QChartView {
    Q_OBJECT

public:
    enum class TDirection { Horizontal, Vertical };

    TSpaceChart(TDirection direction, const QString& name, QWidget* parent = nullptr);

    // Replaces the bars; the current bar stays where it was when it still exists.
    void SetBars(std::vector<TSpaceBar> bars);
    const std::vector<TSpaceBar>& Bars() const noexcept { return Shown; }
    // The bar the keyboard acts on; -1 when there are none.
    int Current() const noexcept { return CurrentBar; }
    void SetCurrent(int index);
    // The bar's whole rectangle (both parts) in the viewport's coordinates.
    QRect BarRect(int index) const;

signals:
    void BarChosen(int index, bool adding);
    // The current bar moved, or the chart was reached with the keyboard.
    void CurrentChanged(int index);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void drawForeground(QPainter* painter, const QRectF& rect) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRectF BarSceneRect(int index) const;
    void ShowValues();
    // Under many bars: every how many one is labelled, so that the labels
    // never overlap (months of many years); the width a month's label takes.
    int LabelStep(int count) const;
    int LabelWidth() const;
    void TellCurrent();

    TDirection Direction;
    QAbstractBarSeries* Series = nullptr;
    QBarSet* ChosenSet = nullptr;
    QBarSet* RestSet = nullptr;
    QBarCategoryAxis* Categories = nullptr;
    QValueAxis* Values = nullptr;
    std::vector<TSpaceBar> Shown;
    // The octets of one unit of the value axis (KB, MB or GB).
    double Unit = 1;
    int CurrentBar = -1;
};
