/*
 * Shows a TSpaceChart to screen readers as a chart with one child per bar. Install adds
 * MakeForSpaceChart to Qt's accessibility factories once, and Qt then gets a TSpaceChartAccessible
 * for each chart widget. That interface registers the bar interfaces only as child() is asked for
 * them, keeps their ids by bar index in BarIds, and deletes them when it goes. Each bar interface
 * holds only a guarded chart pointer and its index. It reads its name, rectangle and focus from
 * the chart on every call, so SetBars has nothing to tell it.
 */
#include "app/SpaceChartAccessible.h"

#include <QPointer>
#include <QWindow>

#include "app/SpaceChart.h"

namespace {

// One bar of a chart. It reads the chart each time it is asked, so it is
// never out of date; a bar that has gone is no longer valid.
class TSpaceBarAccessible : public QAccessibleInterface {
public:
    TSpaceBarAccessible(TSpaceChart* chart, int index) : Chart(chart), Index(index) {}

    // Index is never negative, since child() makes indices from 0 up; a bar past the end of Bars
    // after SetBars shrank the list, or one whose chart is gone, is invalid.
    bool isValid() const override { return Chart && Index < static_cast<int>(Chart->Bars().size()); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return Chart ? Chart->window()->windowHandle() : nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(Chart.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text kind) const override {
        if (!isValid() || kind != QAccessible::Name) {
            return {};
        }
        return Chart->Bars()[static_cast<size_t>(Index)].Name;
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) {
            return {};
        }
        const QRect bar = Chart->BarRect(Index);
        // BarRect is in the viewport's coordinates and accessibility wants the screen's, so only
        // the corner is mapped and the size is kept.
        return QRect(Chart->viewport()->mapToGlobal(bar.topLeft()), bar.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.focusable = true;
        // Focused just as TellCurrent announces it: the current bar, and only while the chart has
        // the focus.
        state.focused = isValid() && Chart->hasFocus() && Chart->Current() == Index;
        state.invisible = !isValid();
        return state;
    }

private:
    QPointer<TSpaceChart> Chart;
    int Index;
};

QAccessibleInterface* MakeForSpaceChart(const QString& className, QObject* object) {
    // Any other class yields null, and Qt goes on to its other factories.
    if (className == QLatin1String("TSpaceChart") && object != nullptr && object->isWidgetType()) {
        return new TSpaceChartAccessible(static_cast<TSpaceChart*>(object));
    }
    return nullptr;
}

}  // namespace

TSpaceChartAccessible::TSpaceChartAccessible(TSpaceChart* chart) : QAccessibleWidget(chart, QAccessible::Chart) {}

TSpaceChartAccessible::~TSpaceChartAccessible() {
    for (const QAccessible::Id id : BarIds) {
        QAccessible::deleteAccessibleInterface(id);
    }
}

void TSpaceChartAccessible::Install() {
    // A function-local static is initialised once, so each chart's constructor may call Install
    // without installing the factory a second time.
    static const bool installed = [] {
        QAccessible::installFactory(MakeForSpaceChart);
        return true;
    }();
    (void)installed;
}

TSpaceChart* TSpaceChartAccessible::Chart() const {
    return static_cast<TSpaceChart*>(widget());
}

int TSpaceChartAccessible::childCount() const {
    return static_cast<int>(Chart()->Bars().size());
}

QAccessibleInterface* TSpaceChartAccessible::child(int index) const {
    if (index < 0 || index >= childCount()) {
        return nullptr;
    }
    // Registers every missing bar up to the index, so BarIds[i] is always bar i: child(3) with
    // none registered yet makes bars 0, 1, 2 and 3.
    while (static_cast<int>(BarIds.size()) <= index) {
        const int bar = static_cast<int>(BarIds.size());
        BarIds.push_back(QAccessible::registerAccessibleInterface(new TSpaceBarAccessible(Chart(), bar)));
    }
    return QAccessible::accessibleInterface(BarIds[static_cast<size_t>(index)]);
}

int TSpaceChartAccessible::indexOfChild(const QAccessibleInterface* child) const {
    // Ids stay registered when the bars become fewer; those at or past childCount get no index.
    for (size_t i = 0; i < BarIds.size() && static_cast<int>(i) < childCount(); ++i) {
        if (QAccessible::accessibleInterface(BarIds[i]) == child) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

QAccessibleInterface* TSpaceChartAccessible::focusChild() const {
    // With no bars Current is -1, and child(-1) gives null.
    return Chart()->hasFocus() ? child(Chart()->Current()) : nullptr;
}

QAccessibleInterface* TSpaceChartAccessible::childAt(int x, int y) const {
    // Qt gives screen coordinates; BarRect is in the viewport's, and the first bar holding the
    // point wins.
    const QPoint local = Chart()->viewport()->mapFromGlobal(QPoint(x, y));
    for (int i = 0; i < childCount(); ++i) {
        if (Chart()->BarRect(i).contains(local)) {
            return child(i);
        }
    }
    return nullptr;
}
