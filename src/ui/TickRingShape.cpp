/*
 * Turns the ticks that tickRing computes for the given rectangle into one path of separate
 * inner-to-outer segments, ready to stroke.
 */
#include "ui/TickRingShape.hpp"

#include "ui/models/KitGeometry.hpp"

namespace halvane::ui {

QPainterPath TickRingShape::path(const QRectF& rect) const {
    QPainterPath p;
    for (const Tick& t : tickRing(count_, tickLengthFraction_, insetFraction_, {rect.x(), rect.y(), rect.width(), rect.height()})) {
        p.moveTo(t.inner.x, t.inner.y);
        p.lineTo(t.outer.x, t.outer.y);
    }
    return p;
}

}  // namespace halvane::ui
