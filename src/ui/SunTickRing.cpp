/*
 * Draws the tick ring, either for the widget or for callers painting directly. The widget keeps a
 * style, repaints when setStyle is called, and passes its whole rect as the frame.
 */
#include "ui/SunTickRing.hpp"

#include <QPainter>

#include "ui/TickRingShape.hpp"
#include "ui/models/KitGeometry.hpp"

namespace halvane::ui {

SunTickRing::SunTickRing(SunTickRingStyle style, QWidget* parent) : QWidget(parent), style_(std::move(style)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SunTickRing::setStyle(SunTickRingStyle style) {
    style_ = std::move(style);
    update();
}

void SunTickRing::paint(QPainter& painter, const QRectF& frame, const SunTickRingStyle& style) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Multiplies the painter's current opacity, so a ring drawn inside a faded layer fades with
    // it.
    painter.setOpacity(painter.opacity() * style.opacity);
    // Rotates about the frame's centre: move there, turn, move back.
    painter.translate(frame.center());
    painter.rotate(style.rotation);
    painter.translate(-frame.center());
    QPen pen(style.tint, style.lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A positive fraction strokes the path. Zero and also negative fractions take the point
    // branch.
    if (style.tickLengthFraction > 0) {
        painter.drawPath(TickRingShape(style.count, style.tickLengthFraction, 0).path(frame));
    } else {
        // Zero-length ticks: the round caps alone, which the raster engine does not draw for empty lines.
        for (const auto& t : tickRing(style.count, 0, 0, {frame.x(), frame.y(), frame.width(), frame.height()}))
            painter.drawPoint(QPointF(t.outer.x, t.outer.y));
    }
    painter.restore();
}

void SunTickRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(rect()), style_);
}

}  // namespace halvane::ui
