#include "ui/Symbols.hpp"

#include <QPainter>
#include <QPainterPathStroker>
#include <QTransform>

#include <cmath>
#include <functional>
#include <map>
#include <numbers>

namespace halvane::ui {

namespace {

using Builder = std::function<QPainterPath(double stroke)>;

QPainterPath stroked(const QPainterPath& p, double width, Qt::PenCapStyle cap = Qt::RoundCap, Qt::PenJoinStyle join = Qt::RoundJoin) {
    QPainterPathStroker s;
    s.setWidth(width);
    s.setCapStyle(cap);
    s.setJoinStyle(join);
    return s.createStroke(p).simplified();
}

QPainterPath circle(double cx, double cy, double r) {
    QPainterPath p;
    p.addEllipse(QPointF(cx, cy), r, r);
    return p;
}

QPainterPath line(double x1, double y1, double x2, double y2) {
    QPainterPath p;
    p.moveTo(x1, y1);
    p.lineTo(x2, y2);
    return p;
}

QPainterPath rays(int count, double from, double to, double width, double phase = 0) {
    QPainterPath all;
    for (int i = 0; i < count; ++i) {
        const double a = phase + i * 2 * std::numbers::pi / count;
        all = all.united(stroked(line(12 + from * std::cos(a), 12 + from * std::sin(a), 12 + to * std::cos(a), 12 + to * std::sin(a)), width));
    }
    return all;
}

QPainterPath rounded(const QRectF& r, double radius) {
    QPainterPath p;
    p.addRoundedRect(r, radius, radius);
    return p;
}

// Arrow inside a circle, cut out of a filled disc.
QPainterPath arrowCircle(bool up, double s) {
    QPainterPath arrow;
    const double dir = up ? -1 : 1;
    arrow.moveTo(12, 12 - dir * 5.5);
    arrow.lineTo(12, 12 + dir * 5.5);
    arrow.moveTo(7.5, 12 + dir * 1.2);
    arrow.lineTo(12, 12 + dir * 5.5);
    arrow.lineTo(16.5, 12 + dir * 1.2);
    return circle(12, 12, 10.5).subtracted(stroked(arrow, s * 1.1));
}

const std::map<QString, Builder>& registry() {
    static const std::map<QString, Builder> table = {
        {"sun.max.fill", [](double s) { return circle(12, 12, 5.0).united(rays(8, 8.2, 11.0, s * 1.15)); }},
        {"sun.max", [](double s) { return stroked(circle(12, 12, 4.6), s).united(rays(8, 8.2, 11.0, s)); }},
        {"moon.fill", [](double) { return circle(11, 12.5, 9).subtracted(circle(16.5, 8, 7.6)); }},
        {"cursorarrow", [](double s) {
             QPainterPath a;
             a.moveTo(6, 3);
             a.lineTo(6, 19.5);
             a.lineTo(10.2, 15.6);
             a.lineTo(13.2, 21.5);
             a.lineTo(15.8, 20.2);
             a.lineTo(12.9, 14.4);
             a.lineTo(18.6, 14.2);
             a.closeSubpath();
             return a.united(stroked(a, s * 0.6));
         }},
        {"exclamationmark.triangle.fill", [](double s) {
             QPainterPath t;
             t.moveTo(12, 3.2);
             t.lineTo(21.6, 20.2);
             t.lineTo(2.4, 20.2);
             t.closeSubpath();
             QPainterPath body = t.united(stroked(t, 2.4));
             QPainterPath mark = stroked(line(12, 8.6, 12, 13.6), s * 1.1).united(circle(12, 17, s * 0.62));
             return body.subtracted(mark);
         }},
        {"pin.fill", [](double s) {
             QPainterPath head = rounded(QRectF(8, 2.5, 8, 3.2), 1.4);
             QPainterPath body;
             body.moveTo(9.2, 5.2);
             body.lineTo(14.8, 5.2);
             body.lineTo(15.6, 10.5);
             body.lineTo(18, 13.4);
             body.lineTo(6, 13.4);
             body.lineTo(8.4, 10.5);
             body.closeSubpath();
             return head.united(body).united(stroked(line(12, 13, 12, 21.5), s * 0.9));
         }},
        {"rectangle.split.3x1.fill", [](double) {
             QPainterPath p;
             for (int i = 0; i < 3; ++i) p = p.united(rounded(QRectF(1.8 + i * 7.0, 6, 6.2, 12), 1.6));
             return p;
         }},
        {"rectangle.3.group.fill", [](double) {
             // Three screens: one wide on top, two below.
             return rounded(QRectF(2, 3, 20, 8.4), 1.8)
                 .united(rounded(QRectF(2, 12.8, 9.3, 8.2), 1.8))
                 .united(rounded(QRectF(12.7, 12.8, 9.3, 8.2), 1.8));
         }},
        {"slider.horizontal.below.square.filled.and.square", [](double s) {
             QPainterPath p = rounded(QRectF(3, 3, 8, 8), 1.8);
             p = p.united(stroked(rounded(QRectF(13.6, 3.6, 6.8, 6.8), 1.6), s * 0.8));
             p = p.united(stroked(line(3, 17.5, 21, 17.5), s * 0.8));
             return p.united(circle(9, 17.5, 2.8));
         }},
        {"info.circle", [](double s) {
             return stroked(circle(12, 12, 9.6), s).united(stroked(line(12, 11, 12, 17), s * 1.1)).united(circle(12, 7.4, s * 0.7));
         }},
        {"arrow.up.circle.fill", [](double s) { return arrowCircle(true, s); }},
        {"arrow.down.circle.fill", [](double s) { return arrowCircle(false, s); }},
        {"chevron.right", [](double s) {
             QPainterPath c;
             c.moveTo(9, 4.5);
             c.lineTo(16.5, 12);
             c.lineTo(9, 19.5);
             return stroked(c, s * 1.15);
         }},
        {"timer", [](double s) {
             return stroked(circle(12, 13, 8.6), s)
                 .united(stroked(line(12, 13, 12, 8.4), s))
                 .united(stroked(line(9.6, 2.6, 14.4, 2.6), s))
                 .united(circle(12, 13, s * 0.8));
         }},
        {"rays", [](double s) { return rays(8, 4.8, 10.8, s); }},
        {"circle.dotted", [](double s) {
             QPainterPath p;
             for (int i = 0; i < 12; ++i) {
                 const double a = i * std::numbers::pi / 6;
                 p = p.united(circle(12 + 9 * std::cos(a), 12 + 9 * std::sin(a), s * 0.6));
             }
             return p;
         }},
        {"eye.slash", [](double s) {
             QPainterPath eye;
             eye.moveTo(2, 12);
             eye.quadTo(12, 1.5, 22, 12);
             eye.quadTo(12, 22.5, 2, 12);
             QPainterPath body = stroked(eye, s).united(circle(12, 12, 3.4));
             QPainterPath slash = line(4, 3.5, 20, 20.5);
             return body.subtracted(stroked(slash, s * 2.6)).united(stroked(slash, s));
         }},
        {"display", [](double s) {
             return stroked(rounded(QRectF(2.5, 3.5, 19, 13), 2), s)
                 .united(stroked(line(12, 16.5, 12, 20), s))
                 .united(stroked(line(8, 20.5, 16, 20.5), s));
         }},
        {"bolt.fill", [](double) {
             QPainterPath b;
             b.moveTo(13.5, 1.8);
             b.lineTo(4.8, 13.4);
             b.lineTo(11.2, 13.4);
             b.lineTo(9.8, 22.2);
             b.lineTo(19.2, 10.2);
             b.lineTo(12.6, 10.2);
             b.closeSubpath();
             return b;
         }},
        {"power", [](double s) {
             QPainterPath arc;
             arc.arcMoveTo(QRectF(3.5, 4, 17, 17), 125);
             arc.arcTo(QRectF(3.5, 4, 17, 17), 125, 290);
             return stroked(arc, s).united(stroked(line(12, 2.5, 12, 11), s));
         }},
        {"arrow.clockwise", [](double s) {
             QPainterPath arc;
             arc.arcMoveTo(QRectF(4, 4, 16, 16), 80);
             arc.arcTo(QRectF(4, 4, 16, 16), 80, -320);
             QPainterPath head;
             head.moveTo(12.6, 1.6);
             head.lineTo(16.6, 4.4);
             head.lineTo(12.6, 7.4);
             head.closeSubpath();
             return stroked(arc, s).united(head.translated(-1.2, 0)).united(stroked(head.translated(-1.2, 0), s * 0.5));
         }},
        {"gearshape.fill", [](double) {
             QPainterPath teeth;
             for (int i = 0; i < 8; ++i) {
                 QPainterPath t = rounded(QRectF(10.2, 1.4, 3.6, 5.0), 1.0);
                 QTransform r;
                 r.translate(12, 12);
                 r.rotate(i * 45.0);
                 r.translate(-12, -12);
                 teeth = teeth.united(r.map(t));
             }
             return teeth.united(circle(12, 12, 7.6)).subtracted(circle(12, 12, 3.2));
         }},
        // The settings window's symbols.
        {"slider.horizontal.3", [](double s) {
             return stroked(line(3, 6, 21, 6), s)
                 .united(stroked(line(3, 12, 21, 12), s))
                 .united(stroked(line(3, 18, 21, 18), s))
                 .united(circle(8, 6, 2.8))
                 .united(circle(16, 12, 2.8))
                 .united(circle(10, 18, 2.8));
         }},
        {"xmark.circle.fill", [](double s) {
             return circle(12, 12, 10)
                 .subtracted(stroked(line(8.2, 8.2, 15.8, 15.8), s * 1.2))
                 .subtracted(stroked(line(15.8, 8.2, 8.2, 15.8), s * 1.2));
         }},
        {"plus", [](double s) { return stroked(line(12, 4, 12, 20), s * 1.2).united(stroked(line(4, 12, 20, 12), s * 1.2)); }},
        {"trash", [](double s) {
             return stroked(rounded(QRectF(6, 7.5, 12, 14), 2), s)
                 .united(stroked(line(3.5, 6, 20.5, 6), s))
                 .united(stroked(rounded(QRectF(9.5, 2.5, 5, 3.5), 1), s * 0.8))
                 .united(stroked(line(10, 11, 10, 18), s * 0.8))
                 .united(stroked(line(14, 11, 14, 18), s * 0.8));
         }},
        {"app.dashed", [](double s) {
             QPainterPath dashes;
             const QPainterPath outline = rounded(QRectF(3, 3, 18, 18), 5);
             for (int i = 0; i < 16; i += 2) {
                 const double a = outline.percentAtLength(outline.length() * i / 16.0);
                 const double b = outline.percentAtLength(outline.length() * (i + 1) / 16.0);
                 dashes = dashes.united(stroked(line(outline.pointAtPercent(a).x(), outline.pointAtPercent(a).y(),
                                                     outline.pointAtPercent(b).x(), outline.pointAtPercent(b).y()),
                                                s));
             }
             return dashes;
         }},
        {"tray", [](double s) {
             QPainterPath p;
             p.moveTo(3, 13);
             p.lineTo(6, 4);
             p.lineTo(18, 4);
             p.lineTo(21, 13);
             p.lineTo(21, 20);
             p.lineTo(3, 20);
             p.closeSubpath();
             QPainterPath lip;
             lip.moveTo(3, 13);
             lip.lineTo(8.5, 13);
             lip.lineTo(9.5, 15.5);
             lip.lineTo(14.5, 15.5);
             lip.lineTo(15.5, 13);
             lip.lineTo(21, 13);
             return stroked(p, s).united(stroked(lip, s));
         }},
        {"play.rectangle", [](double s) {
             QPainterPath play;
             play.moveTo(10, 8.5);
             play.lineTo(15.5, 12);
             play.lineTo(10, 15.5);
             play.closeSubpath();
             return stroked(rounded(QRectF(3, 5, 18, 14), 3), s).united(play);
         }},
    };
    return table;
}

double strokeFor(QFont::Weight weight) {
    // Regular strokes are 1.8 units of the 24-unit grid; bolder weights grow them the way font stems grow.
    return 1.8 * (0.7 + 0.3 * (double(weight) / 400.0));
}

}  // namespace

std::optional<QPainterPath> Symbols::path(const QString& name, QFont::Weight weight) {
    const auto& table = registry();
    auto it = table.find(name);
    if (it == table.end()) return std::nullopt;
    // Boolean operations give paths whose holes need the odd-even rule.
    QPainterPath p = it->second(strokeFor(weight));
    p.setFillRule(Qt::OddEvenFill);
    return p;
}

bool Symbols::draw(QPainter& painter, const QString& name, const QRectF& box, double pointSize, const QBrush& fill, QFont::Weight weight) {
    auto p = path(name, weight);
    if (!p) return false;
    const double side = extent(pointSize);
    QTransform t;
    t.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    t.scale(side / 24.0, side / 24.0);
    const QPainterPath placed = t.map(*p);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(placed, fill);
    painter.restore();
    return true;
}

QStringList Symbols::names() {
    QStringList out;
    for (const auto& [name, builder] : registry()) out << name;
    return out;
}

}  // namespace halvane::ui
