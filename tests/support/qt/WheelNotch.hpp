#pragma once
// A mouse wheel turned over a widget, as the toolkit delivers it to the widget under the pointer.

#include <QApplication>
#include <QPoint>
#include <QPointF>
#include <QWheelEvent>
#include <QWidget>

namespace halvane::fakes {

// `notches` wheel notches (120 eighths of a degree each) over the middle of `w`; negative turns towards the
// user (down).
inline void wheel(QWidget* w, int notches) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

}  // namespace halvane::fakes
