/*
 * Paints two radial glows that fade to transparent: a warm one within 340 of the top-left corner
 * and a cool one within 320 of the bottom-right. The static paint is shared with paintEvent, and
 * the widget lets all mouse events through.
 */
#include "ui/OrlinBackdrop.hpp"

#include <QPainter>
#include <QRadialGradient>

#include "ui/Style.hpp"

namespace halvane::ui {

OrlinBackdrop::OrlinBackdrop(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

void OrlinBackdrop::paint(QPainter& painter, const QRectF& rect) {
    painter.save();
    QRadialGradient warm(rect.topLeft(), 340);
    warm.setColorAt(0, srgb(1.0, 0.84, 0.55, 0.10));
    warm.setColorAt(1, srgb(1.0, 0.84, 0.55, 0.0));
    // Each gradient fills the whole rect; past its radius the transparent end colour applies.
    painter.fillRect(rect, warm);
    QRadialGradient cool(rect.bottomRight(), 320);
    cool.setColorAt(0, srgb(0.45, 0.55, 1.0, 0.08));
    cool.setColorAt(1, srgb(0.45, 0.55, 1.0, 0.0));
    painter.fillRect(rect, cool);
    painter.restore();
}

void OrlinBackdrop::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(rect()));
}

}  // namespace halvane::ui
