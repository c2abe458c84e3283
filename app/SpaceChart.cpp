#include "app/SpaceChart.h"

#include <QAbstractBarSeries>
#include <QAccessible>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHorizontalStackedBarSeries>
#include <QKeyEvent>
#include <QPainter>
#include <QSet>
#include <QStackedBarSeries>
#include <QTimer>
#include <QValueAxis>
#include <algorithm>

#include "app/SpaceChartAccessible.h"
#include "platform/core/Amounts.h"
#include "platform/core/Translation.h"
#include "platform/gui/QtTranslation.h"

namespace {

// Bars side by side from which only some are labelled.
constexpr int SteppedFrom = 8;
const QColor ChosenColour(0x1f, 0x5f, 0xa8);
const QColor RestColour(0xa9, 0xc8, 0xe8);

QBarSet* NewSet(const QString& name, const QColor& colour) {
    auto* set = new QBarSet(name);
    set->setColor(colour);
    set->setBorderColor(colour);
    return set;
}

bool ShiftHeld() {
    return (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier) != 0;
}

}  // namespace

TSpaceChart::TSpaceChart(TDirection direction, const QString& name, QWidget* parent)
    : QChartView(parent), Direction(direction) {
    TSpaceChartAccessible::Install();
    // The chart the view made for itself: a chart set in its place would
    // leave that one to nobody (setChart gives up the previous chart).
    QChart* chart = this->chart();
    chart->legend()->hide();
    chart->setBackgroundRoundness(0);
    chart->setMargins(QMargins(2, 2, 2, 2));
    ChosenSet = NewSet(QTr("chosen"), ChosenColour);
    RestSet = NewSet(QTr("not chosen"), RestColour);
    if (Direction == TDirection::Horizontal) {
        Series = new QHorizontalStackedBarSeries;
    } else {
        Series = new QStackedBarSeries;
    }
    Series->append(ChosenSet);
    Series->append(RestSet);
    Series->setBarWidth(0.7);
    chart->addSeries(Series);
    Categories = new QBarCategoryAxis;
    Values = new QValueAxis;
    Values->setTickCount(3);
    const bool across = Direction == TDirection::Horizontal;
    chart->addAxis(Categories, across ? Qt::AlignLeft : Qt::AlignBottom);
    chart->addAxis(Values, across ? Qt::AlignBottom : Qt::AlignLeft);
    Series->attachAxis(Categories);
    Series->attachAxis(Values);
    setRenderHint(QPainter::Antialiasing);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(name);
    // Horizontal bars are drawn from the bottom up: the first bar is the top one.
    const auto barOf = [this](int category) {
        return Direction == TDirection::Horizontal ? static_cast<int>(Shown.size()) - 1 - category : category;
    };
    for (QBarSet* set : {ChosenSet, RestSet}) {
        // Handled once the click has returned: choosing redraws the bars, and
        // the bar that was clicked must not go while its own event runs.
        connect(set, &QBarSet::clicked, this, [this, barOf](int category) {
            const int bar = barOf(category);
            const bool adding = ShiftHeld();
            QTimer::singleShot(0, this, [this, bar, adding] {
                SetCurrent(bar);
                emit BarChosen(bar, adding);
            });
        });
    }
    ShowValues();
}

void TSpaceChart::SetBars(std::vector<TSpaceBar> bars) {
    Shown = std::move(bars);
    const int count = static_cast<int>(Shown.size());
    CurrentBar = count == 0 ? -1 : std::clamp(CurrentBar, 0, count - 1);
    ShowValues();
}

void TSpaceChart::SetCurrent(int index) {
    if (Shown.empty()) {
        return;
    }
    index = std::clamp(index, 0, static_cast<int>(Shown.size()) - 1);
    if (index == CurrentBar) {
        return;
    }
    CurrentBar = index;
    ShowValues();
    emit CurrentChanged(index);
    TellCurrent();
}

void TSpaceChart::ShowValues() {
    int64_t largest = 0;
    for (const TSpaceBar& bar : Shown) {
        largest = std::max(largest, bar.Bytes);
    }
    const TSizeUnit unit = SizeUnitOf(largest);
    Unit = unit.Octets;
    const int count = static_cast<int>(Shown.size());
    // Many months side by side: only every so many is labelled, each label
    // over the empty places of its neighbours, so none is elided or
    // overlaps; the last may reach past the bars into the right margin.
    const bool stepped = Direction == TDirection::Vertical && count > SteppedFrom;
    const int step = stepped ? LabelStep(count) : 1;
    chart()->setMargins(QMargins(2, 2, stepped ? LabelWidth() / 2 + 2 : 2, 2));
    // Labels beside the bars are short already (TSpaceBar::Label) and get
    // the width they need; only a few labels side by side under the bars
    // may be elided by Qt Charts.
    Categories->setTruncateLabels(Direction == TDirection::Vertical && !stepped);
    QStringList labels;
    QSet<QString> seen;
    QList<qreal> chosen;
    QList<qreal> rest;
    for (int category = 0; category < count; ++category) {
        const int index = Direction == TDirection::Horizontal ? count - 1 - category : category;
        const TSpaceBar& bar = Shown[static_cast<size_t>(index)];
        const bool written = category % step == 0 || (index == CurrentBar && hasFocus());
        // Qt Charts reads a label as HTML: "< 10 KB" or a sender's "<" must stay text.
        QString label = !written ? QString()
                                 : (index == CurrentBar && hasFocus() ? QStringLiteral("\u25B6 ") : QString()) +
                                       bar.Label.toHtmlEscaped();
        // The axis keeps one of equal categories: shortened labels may meet.
        while (seen.contains(label)) {
            label += QChar(0x200B);
        }
        seen.insert(label);
        labels << label;
        chosen << static_cast<double>(bar.ChosenBytes) / Unit;
        rest << static_cast<double>(bar.Bytes - bar.ChosenBytes) / Unit;
    }
    if (Categories->categories() != labels) {
        Categories->clear();
        Categories->append(labels);
    }
    // The same number of bars: their values change in place, without new
    // items for them, as while a list loads and its groups grow.
    if (ChosenSet->count() == count) {
        for (int category = 0; category < count; ++category) {
            ChosenSet->replace(category, chosen[category]);
            RestSet->replace(category, rest[category]);
        }
    } else {
        ChosenSet->remove(0, ChosenSet->count());
        RestSet->remove(0, RestSet->count());
        ChosenSet->append(chosen);
        RestSet->append(rest);
    }
    Values->setLabelFormat(QStringLiteral("%.0f ") + QString::fromStdString(unit.Name));
    Values->setRange(0, std::max(1.0, static_cast<double>(largest) / Unit));
    Values->applyNiceNumbers();
    viewport()->update();
}

int TSpaceChart::LabelWidth() const {
    return fontMetrics().horizontalAdvance(QStringLiteral("0000-00"));
}

int TSpaceChart::LabelStep(int count) const {
    // Each written label with a blank of a line's height before the next,
    // across the plot (the view less the value axis' labels and margins).
    const int line = fontMetrics().height();
    const int room = std::max(1, viewport()->width() - LabelWidth() * 2 - 2 * line);
    const int fitting = std::max(1, room / (LabelWidth() + line));
    return (count + fitting - 1) / fitting;
}

void TSpaceChart::resizeEvent(QResizeEvent* event) {
    QChartView::resizeEvent(event);
    if (Direction == TDirection::Vertical && static_cast<int>(Shown.size()) > SteppedFrom) {
        ShowValues();
    }
}

QRectF TSpaceChart::BarSceneRect(int index) const {
    if (index < 0 || index >= static_cast<int>(Shown.size())) {
        return {};
    }
    const int count = static_cast<int>(Shown.size());
    const double category = Direction == TDirection::Horizontal ? count - 1 - index : index;
    const double half = Series->barWidth() / 2;
    const double value = static_cast<double>(Shown[static_cast<size_t>(index)].Bytes) / Unit;
    const bool across = Direction == TDirection::Horizontal;
    const QPointF from = chart()->mapToPosition(across ? QPointF(0, category - half) : QPointF(category - half, 0),
                                                Series);
    const QPointF to =
        chart()->mapToPosition(across ? QPointF(value, category + half) : QPointF(category + half, value), Series);
    return chart()->mapToScene(QRectF(from, to).normalized()).boundingRect();
}

QRect TSpaceChart::BarRect(int index) const {
    return mapFromScene(BarSceneRect(index)).boundingRect();
}

void TSpaceChart::keyPressEvent(QKeyEvent* event) {
    const int last = static_cast<int>(Shown.size()) - 1;
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            SetCurrent(CurrentBar - 1);
            return;
        case Qt::Key_Right:
        case Qt::Key_Down:
            SetCurrent(CurrentBar + 1);
            return;
        case Qt::Key_Home:
            SetCurrent(0);
            return;
        case Qt::Key_End:
            SetCurrent(last);
            return;
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (CurrentBar >= 0) {
                emit BarChosen(CurrentBar, (event->modifiers() & Qt::ShiftModifier) != 0);
            }
            return;
        default:
            QChartView::keyPressEvent(event);
    }
}

void TSpaceChart::focusInEvent(QFocusEvent* event) {
    QChartView::focusInEvent(event);
    ShowValues();
    // Whoever shows the current bar's name shows it as soon as the chart is reached.
    if (CurrentBar >= 0) {
        emit CurrentChanged(CurrentBar);
    }
    TellCurrent();
}

void TSpaceChart::focusOutEvent(QFocusEvent* event) {
    QChartView::focusOutEvent(event);
    ShowValues();
}

void TSpaceChart::drawForeground(QPainter* painter, const QRectF& rect) {
    QChartView::drawForeground(painter, rect);
    if (!hasFocus() || CurrentBar < 0) {
        return;
    }
    painter->save();
    painter->setPen(QPen(palette().color(QPalette::Highlight), 2, Qt::DashLine));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(BarSceneRect(CurrentBar).adjusted(-3, -3, 3, 3));
    painter->restore();
}

void TSpaceChart::TellCurrent() {
    if (!hasFocus() || CurrentBar < 0) {
        return;
    }
    QAccessibleEvent event(this, QAccessible::Focus);
    event.setChild(CurrentBar);
    QAccessible::updateAccessibility(&event);
}
