#pragma once
// The ring of radial ticks as a path (see KitGeometry.hpp for the geometry): the shape SunTickRing strokes.

#include <QPainterPath>
#include <QRectF>

namespace halvane::ui {

class TickRingShape {
public:
    TickRingShape(int count, double tickLengthFraction, double insetFraction)
        : count_(count), tickLengthFraction_(tickLengthFraction), insetFraction_(insetFraction) {}
    QPainterPath path(const QRectF& rect) const;

private:
    int count_;
    double tickLengthFraction_;
    double insetFraction_;
};

}  // namespace halvane::ui
