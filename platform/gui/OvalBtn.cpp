#include "platform/gui/OvalBtn.h"

#include <QPainter>
#include <QPalette>

TOvalButton::TOvalButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

bool TOvalButton::InsideEllipse(QSize size, QPoint pos) {
    if (size.width() <= 0 || size.height() <= 0) {
        return false;
    }
    const double rx = size.width() / 2.0;
    const double ry = size.height() / 2.0;
    const double dx = (pos.x() + 0.5 - rx) / rx;
    const double dy = (pos.y() + 0.5 - ry) / ry;
    return dx * dx + dy * dy <= 1.0;
}

QSize TOvalButton::sizeHint() const {
    const QSize text = fontMetrics().size(Qt::TextShowMnemonic, this->text());
    // An ellipse needs room around its caption: its widest part is only in the middle.
    return {text.width() + 4 * fontMetrics().averageCharWidth() + 2 * BevelWidth, text.height() * 2 + 2 * BevelWidth};
}

bool TOvalButton::hitButton(const QPoint& pos) const {
    return InsideEllipse(size(), pos);
}

void TOvalButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const QPalette& colours = palette();
    // Half the pen lies outside the path, so the rim is drawn inset by half its width.
    const qreal inset = BevelWidth / 2.0;
    const QRectF oval = QRectF(rect()).adjusted(inset, inset, -inset, -inset);

    painter.setPen(Qt::NoPen);
    painter.setBrush(colours.button());
    painter.drawEllipse(oval);

    const bool sunken = isDown();
    const QColor upperLeft = sunken ? colours.dark().color() : colours.light().color();
    const QColor lowerRight = sunken ? colours.light().color() : colours.dark().color();
    painter.setBrush(Qt::NoBrush);
    // Angles in 1/16 degree, counter-clockwise from three o'clock: the upper
    // left half runs from 45 to 225 degrees.
    constexpr int Half = 180 * 16;
    painter.setPen(QPen(upperLeft, BevelWidth));
    painter.drawArc(oval, 45 * 16, Half);
    painter.setPen(QPen(lowerRight, BevelWidth));
    painter.drawArc(oval, 225 * 16, Half);

    // A pressed caption moves down and right with the sunken face.
    const QRect captionArea = sunken ? rect().translated(1, 1) : rect();
    painter.setPen(colours.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.setFont(font());
    painter.drawText(captionArea, Qt::AlignCenter | Qt::TextShowMnemonic, text());
}
