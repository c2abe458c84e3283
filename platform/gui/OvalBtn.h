#pragma once

#include <QAbstractButton>
#include <QPoint>
#include <QSize>

// The oval button: drawn as an ellipse inside its rectangle with a raised rim
// (light upper left, dark lower right) that looks sunken while it is pressed,
// its caption centred in the widget's font. It reacts to a left click only
// inside the ellipse, never takes the keyboard focus, shows the pointing-hand
// cursor and its tool tip. Throws nothing.
class TOvalButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int BevelWidth = 2;

    explicit TOvalButton(QWidget* parent = nullptr);

    // Whether the pixel at pos lies inside the ellipse inscribed in a
    // rectangle of the given size (the pixel's centre is tested).
    static bool InsideEllipse(QSize size, QPoint pos);

    QSize sizeHint() const override;

protected:
    bool hitButton(const QPoint& pos) const override;
    void paintEvent(QPaintEvent* event) override;
};
