#pragma once
// The symbols the views ask for by name ("sun.max.fill", "moon.fill", "pin.fill", ...), drawn with
// QPainter paths of our own. One registry maps every name the views use to its drawing, so later views ask
// for symbols by the same names. Unknown names draw nothing and say so.
//
// Symbols are designed on a 24 by 24 grid; `weight` thickens their strokes like a font weight does. A
// gradient fill should use object-bounding coordinates (it then spans the drawn symbol).

#include <QBrush>
#include <QFont>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>

class QPainter;

namespace halvane::ui {

class Symbols {
public:
    // The symbol's filled outline in the 24-unit design grid; nothing for an unknown name.
    static std::optional<QPainterPath> path(const QString& name, QFont::Weight weight = QFont::Normal);

    // Draws the symbol as text of `pointSize` would stand: centred in `box`, about 1.15 × pointSize tall.
    static bool draw(QPainter& painter, const QString& name, const QRectF& box, double pointSize, const QBrush& fill,
                     QFont::Weight weight = QFont::Normal);

    // The square a symbol of `pointSize` takes in a row of text.
    static double extent(double pointSize) { return pointSize * 1.15; }

    static QStringList names();
};

}  // namespace halvane::ui
