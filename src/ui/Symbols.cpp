/*
 * Turns symbol names into filled outlines on a 24-unit grid and paints them. `registry()` maps
 * each name to a builder lambda. The builder takes a stroke width from `strokeFor` and composes
 * circles, lines, rounded rectangles and ray fans through union and subtraction; `stroked` turns
 * open lines into areas. `Symbols::path` looks a result up in a static cache keyed by name and
 * weight, builds it on a miss and sets odd-even fill. `draw` scales the cached path into a square
 * centred in the box. Both the table and the cache are function-local statics.
 */
#include "ui/Symbols.hpp"

#include <QPainter>
#include <QPainterPathStroker>
#include <QTransform>

#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <utility>

namespace halvane::ui {

namespace {

using Builder = std::function<QPainterPath(double stroke)>;

// Turns a centreline into the filled area a pen of `width` would cover. Boolean operations only
// act on areas, so every open line passes through here before being united or subtracted. Example:
// the line (12,8.6)–(12,13.6) at width 2 becomes a capsule from y 7.6 to 14.6, because each round
// cap adds width/2.
QPainterPath stroked(const QPainterPath& p, double width, Qt::PenCapStyle cap = Qt::RoundCap, Qt::PenJoinStyle join = Qt::RoundJoin) {
    QPainterPathStroker s;
    s.setWidth(width);
    s.setCapStyle(cap);
    s.setJoinStyle(join);
    // `simplified()` merges overlapping pieces of the stroke into one outline without
    // self-intersections, so later unions and subtractions start from a clean area.
    return s.createStroke(p).simplified();
}

// A full circle as a closed area; the builders use it both as a filled disc and, through
// `stroked`, as a ring.
QPainterPath circle(double cx, double cy, double r) {
    QPainterPath p;
    p.addEllipse(QPointF(cx, cy), r, r);
    return p;
}

// A two-point open path. It has no area of its own, so it shows up only after `stroked`.
QPainterPath line(double x1, double y1, double x2, double y2) {
    QPainterPath p;
    p.moveTo(x1, y1);
    p.lineTo(x2, y2);
    return p;
}

// `count` spokes spread evenly round the grid centre (12,12), each running from radius `from` to
// radius `to`. Example: with count 8 the step is 45°; phase 0 points the first spoke right, from
// (12+from,12) to (12+to,12). Screen y grows downward, so later spokes step clockwise.
QPainterPath rays(int count, double from, double to, double width, double phase = 0) {
    QPainterPath all;
    for (int i = 0; i < count; ++i) {
        const double a = phase + i * 2 * std::numbers::pi / count;
        // Each spoke is stroked separately and merged in. The first union with an empty path
        // yields just that spoke.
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
    // `dir` flips the arrow vertically. For `up` it is −1, so the shaft runs from y 17.5 up to the
    // tip at 6.5, and the barbs start at y 10.8 on x 7.5 and 16.5.
    QPainterPath arrow;
    const double dir = up ? -1 : 1;
    arrow.moveTo(12, 12 - dir * 5.5);
    arrow.lineTo(12, 12 + dir * 5.5);
    arrow.moveTo(7.5, 12 + dir * 1.2);
    arrow.lineTo(12, 12 + dir * 5.5);
    arrow.lineTo(16.5, 12 + dir * 1.2);
    // The stroked arrow is removed from a disc of radius 10.5, so the arrow appears as a hole that
    // shows the background.
    return circle(12, 12, 10.5).subtracted(stroked(arrow, s * 1.1));
}

// Built once on first call and shared by `path` and `names`. Each builder gets the weight-derived
// stroke width `s` and returns grid coordinates. Builders that ignore `s` come out the same at
// every weight. With std::map's initializer-list construction, a repeated name would keep only its
// first builder.
const std::map<QString, Builder>& registry() {
    static const std::map<QString, Builder> table = {
        {"sun.max.fill", [](double s) { return circle(12, 12, 5.0).united(rays(8, 8.2, 11.0, s * 1.15)); }},
        {"sun.max", [](double s) { return stroked(circle(12, 12, 4.6), s).united(rays(8, 8.2, 11.0, s)); }},
        {"moon.fill", [](double) { return circle(11, 12.5, 9).subtracted(circle(16.5, 8, 7.6)); }},
        {"cursorarrow", [](double s) {
             // A closed pointer polygon, filled.
             QPainterPath a;
             a.moveTo(6, 3);
             a.lineTo(6, 19.5);
             a.lineTo(10.2, 15.6);
             a.lineTo(13.2, 21.5);
             a.lineTo(15.8, 20.2);
             a.lineTo(12.9, 14.4);
             a.lineTo(18.6, 14.2);
             a.closeSubpath();
             // Uniting the shape with its own round-join stroke rounds the sharp corners and
             // thickens the arrow as the weight grows.
             return a.united(stroked(a, s * 0.6));
         }},
        {"exclamationmark.triangle.fill", [](double s) {
             QPainterPath t;
             t.moveTo(12, 3.2);
             t.lineTo(21.6, 20.2);
             t.lineTo(2.4, 20.2);
             t.closeSubpath();
             // The 2.4 stroke is fixed, not `s`-based, so the triangle's rounded corners keep the
             // same size at any weight.
             QPainterPath body = t.united(stroked(t, 2.4));
             QPainterPath mark = stroked(line(12, 8.6, 12, 13.6), s * 1.1).united(circle(12, 17, s * 0.62));
             // The bar and dot are subtracted, so the exclamation mark is a hole through the
             // filled triangle.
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
             // The needle starts at y 13, inside the body's bottom edge at 13.4, so the union
             // leaves no gap between them.
             return head.united(body).united(stroked(line(12, 13, 12, 21.5), s * 0.9));
         }},
        {"rectangle.split.3x1.fill", [](double) {
             QPainterPath p;
             // Three 6.2-wide panels start 7 units apart, leaving 0.8-unit gaps: x 1.8–8.0,
             // 8.8–15.0 and 15.8–22.0.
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
             // A filled square beside an outlined one, then a slider track at y 17.5 whose knob
             // (radius 2.8) sits over it at x 9.
             QPainterPath p = rounded(QRectF(3, 3, 8, 8), 1.8);
             p = p.united(stroked(rounded(QRectF(13.6, 3.6, 6.8, 6.8), 1.6), s * 0.8));
             p = p.united(stroked(line(3, 17.5, 21, 17.5), s * 0.8));
             return p.united(circle(9, 17.5, 2.8));
         }},
        {"info.circle", [](double s) {
             // Outline ring, stem and dot, all united.
             return stroked(circle(12, 12, 9.6), s).united(stroked(line(12, 11, 12, 17), s * 1.1)).united(circle(12, 7.4, s * 0.7));
         }},
        {"info.circle.fill", [](double s) {
             // The same glyph cut out of a solid disc. The stem (1.2 s) and dot (0.8 s) are a
             // little wider than in the outline variant.
             return circle(12, 12, 10.2).subtracted(stroked(line(12, 11, 12, 17), s * 1.2)).subtracted(circle(12, 7.4, s * 0.8));
         }},
        // The About tab's resource rows.
        {"globe", [](double s) {
             QPainterPath meridian;
             meridian.addEllipse(QPointF(12, 12), 4.2, 9.6);
             // The outer ring uses the full stroke, while the meridian ellipse (radii 4.2 by 9.6)
             // and the three parallels use thinner 0.8 s and 0.7 s strokes.
             return stroked(circle(12, 12, 9.6), s)
                 .united(stroked(meridian, s * 0.8))
                 .united(stroked(line(2.6, 12, 21.4, 12), s * 0.8))
                 .united(stroked(line(4.2, 7, 19.8, 7), s * 0.7))
                 .united(stroked(line(4.2, 17, 19.8, 17), s * 0.7));
         }},
        {"ladybug", [](double s) {
             QPainterPath body;
             body.addEllipse(QPointF(12, 13.5), 6.4, 7.2);
             // Body outline plus a centre seam from y 8.5 to 20.5 that splits the shell into two
             // halves.
             QPainterPath p = stroked(body, s).united(stroked(line(12, 8.5, 12, 20.5), s * 0.8));
             p = p.united(stroked(circle(12, 6.2, 2.6), s));
             p = p.united(stroked(line(10, 4.2, 8.2, 2.4), s * 0.8)).united(stroked(line(14, 4.2, 15.8, 2.4), s * 0.8));
             // Two pairs of legs, each sloping up by one unit as it leaves the body at x 5.8 and
             // 18.2.
             for (double y : {11.0, 15.5}) {
                 p = p.united(stroked(line(5.8, y, 3, y - 1), s * 0.8)).united(stroked(line(18.2, y, 21, y - 1), s * 0.8));
             }
             // The two spots grow with `s`, so they stay in proportion to the line weight.
             return p.united(circle(9.4, 12.5, s * 0.7)).united(circle(14.6, 15.5, s * 0.7));
         }},
        {"envelope", [](double s) {
             QPainterPath flap;
             flap.moveTo(3.4, 6.6);
             flap.lineTo(12, 13.2);
             flap.lineTo(20.6, 6.6);
             // The flap is an open V from near the envelope's top corners down to (12,13.2),
             // stroked on top of the outlined rectangle.
             return stroked(rounded(QRectF(2.5, 5, 19, 14), 2.5), s).united(stroked(flap, s));
         }},
        {"doc.text", [](double s) {
             QPainterPath page;
             page.moveTo(14, 2.5);
             page.lineTo(6.5, 2.5);
             page.quadTo(4.5, 2.5, 4.5, 4.5);
             page.lineTo(4.5, 19.5);
             page.quadTo(4.5, 21.5, 6.5, 21.5);
             page.lineTo(17.5, 21.5);
             page.quadTo(19.5, 21.5, 19.5, 19.5);
             page.lineTo(19.5, 8);
             // Closing runs from (19.5,8) straight back to the start (14,2.5). That diagonal is
             // the page's dog-ear; the other three corners are rounded by the quad curves.
             page.closeSubpath();
             QPainterPath fold;
             fold.moveTo(14, 2.5);
             fold.lineTo(14, 8);
             fold.lineTo(19.5, 8);
             // The fold traces the inner edge of the dog-ear with a thinner stroke.
             QPainterPath p = stroked(page, s).united(stroked(fold, s * 0.8));
             for (double y : {12.0, 15.0, 18.0}) p = p.united(stroked(line(8, y, 16, y), s * 0.8));
             return p;
         }},
        {"wand.and.stars", [](double s) {
             QPainterPath p = stroked(line(3.5, 20.5, 14.5, 9.5), s * 1.3);
             // Four quad curves whose control points all sit at the centre pinch the sides inward.
             // The result is a four-pointed sparkle whose tips are `r` from the centre.
             auto star = [](double cx, double cy, double r) {
                 QPainterPath st;
                 st.moveTo(cx, cy - r);
                 st.quadTo(cx, cy, cx + r, cy);
                 st.quadTo(cx, cy, cx, cy + r);
                 st.quadTo(cx, cy, cx - r, cy);
                 st.quadTo(cx, cy, cx, cy - r);
                 return st;
             };
             // A big sparkle and two small ones around the top of the wand shaft, which runs down
             // to the lower left.
             return p.united(star(17.5, 5.5, 3.6)).united(star(10, 4.5, 2.2)).united(star(19.5, 13, 2.2));
         }},
        {"arrow.up.right.square", [](double s) {
             QPainterPath arrow;
             arrow.moveTo(10, 8.5);
             arrow.lineTo(15.5, 8.5);
             arrow.lineTo(15.5, 14);
             // The L of the arrowhead and the diagonal shaft meet at (15.5,8.5), the head's
             // corner.
             return stroked(rounded(QRectF(3.5, 3.5, 17, 17), 4), s)
                 .united(stroked(arrow, s))
                 .united(stroked(line(15.5, 8.5, 8.5, 15.5), s));
         }},
        {"arrow.up.circle.fill", [](double s) { return arrowCircle(true, s); }},
        {"arrow.down.circle.fill", [](double s) { return arrowCircle(false, s); }},
        {"chevron.right", [](double s) {
             QPainterPath c;
             c.moveTo(9, 4.5);
             c.lineTo(16.5, 12);
             c.lineTo(9, 19.5);
             // A single open polyline; the default round join rounds the point at (16.5,12).
             return stroked(c, s * 1.15);
         }},
        {"timer", [](double s) {
             // The ring is centred at y 13, leaving room above for the crown bar at y 2.6. The
             // hand runs from the hub up to y 8.4.
             return stroked(circle(12, 13, 8.6), s)
                 .united(stroked(line(12, 13, 12, 8.4), s))
                 .united(stroked(line(9.6, 2.6, 14.4, 2.6), s))
                 .united(circle(12, 13, s * 0.8));
         }},
        {"rays", [](double s) { return rays(8, 4.8, 10.8, s); }},
        {"circle.dotted", [](double s) {
             // Twelve separate dots on a radius-9 circle. Their radius `s`·0.6 gives 1.08 at a
             // stroke of 1.8.
             QPainterPath p;
             for (int i = 0; i < 12; ++i) {
                 // i·π/6 steps 30°, so the twelve dots cover the full turn.
                 const double a = i * std::numbers::pi / 6;
                 p = p.united(circle(12 + 9 * std::cos(a), 12 + 9 * std::sin(a), s * 0.6));
             }
             return p;
         }},
        {"eye.slash", [](double s) {
             QPainterPath eye;
             eye.moveTo(2, 12);
             // Two quad curves meet at x 2 and 22 to form an almond-shaped eye.
             eye.quadTo(12, 1.5, 22, 12);
             eye.quadTo(12, 22.5, 2, 12);
             QPainterPath body = stroked(eye, s).united(circle(12, 12, 3.4));
             QPainterPath slash = line(4, 3.5, 20, 20.5);
             // A 2.6 s-wide strip is cleared first and a 1 s slash drawn in its middle. That
             // leaves a gap of 0.8 s on each side between the slash and the eye.
             return body.subtracted(stroked(slash, s * 2.6)).united(stroked(slash, s));
         }},
        {"display", [](double s) {
             return stroked(rounded(QRectF(2.5, 3.5, 19, 13), 2), s)
                 .united(stroked(line(12, 16.5, 12, 20), s))
                 .united(stroked(line(8, 20.5, 16, 20.5), s));
         }},
        {"bolt.fill", [](double) {
             // A closed lightning polygon with no stroke, so its shape does not change with
             // weight.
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
             // Qt measures arc angles counter-clockwise from 3 o'clock. Starting at 125° and
             // sweeping 290° ends at 55°, leaving a 70° gap centred on the top for the vertical
             // bar.
             arc.arcMoveTo(QRectF(3.5, 4, 17, 17), 125);
             arc.arcTo(QRectF(3.5, 4, 17, 17), 125, 290);
             return stroked(arc, s).united(stroked(line(12, 2.5, 12, 11), s));
         }},
        {"arrow.clockwise", [](double s) {
             QPainterPath arc;
             arc.arcMoveTo(QRectF(4, 4, 16, 16), 80);
             // A negative sweep runs clockwise. From 80° minus 320° ends at 120°, leaving a 40°
             // opening near the top where the arrowhead sits.
             arc.arcTo(QRectF(4, 4, 16, 16), 80, -320);
             QPainterPath head;
             head.moveTo(12.6, 1.6);
             head.lineTo(16.6, 4.4);
             head.lineTo(12.6, 7.4);
             head.closeSubpath();
             // The head is filled and also stroked at 0.5 s, which rounds its corners. Both copies
             // are shifted 1.2 left by the same amount so they line up with the arc's end.
             return stroked(arc, s).united(head.translated(-1.2, 0)).united(stroked(head.translated(-1.2, 0), s * 0.5));
         }},
        {"gearshape.fill", [](double) {
             QPainterPath teeth;
             for (int i = 0; i < 8; ++i) {
                 // One tooth sits at the top, spanning y 1.4 to 6.4. The body disc's edge is at y
                 // 4.4, so each tooth overlaps the body by 2 units.
                 QPainterPath t = rounded(QRectF(10.2, 1.4, 3.6, 5.0), 1.0);
                 QTransform r;
                 r.translate(12, 12);
                 r.rotate(i * 45.0);
                 // QTransform applies the calls in reverse. Points move so (12,12) is the origin,
                 // rotate by i·45°, then move back, so each tooth turns about the gear's centre.
                 r.translate(-12, -12);
                 teeth = teeth.united(r.map(t));
             }
             // Teeth and body are united before the central hole is cut, so the hole also removes
             // any tooth area inside radius 3.2.
             return teeth.united(circle(12, 12, 7.6)).subtracted(circle(12, 12, 3.2));
         }},
        // ---- The preset tiles' symbols ----
        {"slider.horizontal.3", [](double s) {
             QPainterPath p;
             // Tracks at y 6, 12 and 18; each knob index pairs with the track of the same index.
             const double ys[] = {6, 12, 18};
             const double knobs[] = {15.5, 8.5, 13};
             for (int i = 0; i < 3; ++i) {
                 p = p.united(stroked(line(3, ys[i], 21, ys[i]), s * 0.9));
                 p = p.united(circle(knobs[i], ys[i], 2.6));
             }
             return p;
         }},
        {"scope", [](double s) {
             // The four ticks run from the grid edge through the radius-7.6 ring to 7 units from
             // the edge, so they cross the ring rather than stopping at it.
             return stroked(circle(12, 12, 7.6), s)
                 .united(stroked(line(12, 1.8, 12, 7), s))
                 .united(stroked(line(12, 17, 12, 22.2), s))
                 .united(stroked(line(1.8, 12, 7, 12), s))
                 .united(stroked(line(17, 12, 22.2, 12), s))
                 .united(circle(12, 12, 1.8));
         }},
        {"cursorarrow.rays", [](double s) {
             // The pointer's tip is at (9.5,8). The rays below fan out from that tip, not from the
             // grid centre.
             QPainterPath a;
             a.moveTo(9.5, 8);
             a.lineTo(9.5, 21.5);
             a.lineTo(12.8, 18.4);
             a.lineTo(15.2, 23);
             a.lineTo(17.3, 22);
             a.lineTo(15, 17.4);
             a.lineTo(19.5, 17.2);
             a.closeSubpath();
             QPainterPath r;
             for (int i = 0; i < 5; ++i) {
                 // Angles from π to 2π have a negative sine. Screen y grows downward, so every ray
                 // points up or sideways, never below the tip.
                 const double ang = std::numbers::pi * (1.0 + i * 0.25);  // left, up-left, up, up-right, right
                 // Each ray runs from 3.2 to 6.4 units out from the tip, leaving a gap between the
                 // tip and the rays.
                 r = r.united(stroked(line(9.5 + 3.2 * std::cos(ang), 8 + 3.2 * std::sin(ang), 9.5 + 6.4 * std::cos(ang),
                                           8 + 6.4 * std::sin(ang)),
                                      s * 0.9));
             }
             // The pointer gets the same round-join thickening as "cursorarrow", here at 0.5 s.
             return a.united(stroked(a, s * 0.5)).united(r);
         }},
        {"theatermasks.fill", [](double s) {
             // Two masks: the back one up and to the right, the front one down and to the left, with eyes
             // and a mouth cut out.
             auto mask = [](double x, double y) {
                 // A mask 12 units wide whose top edge bows upward slightly and whose sides curve
                 // in to a chin at (x+6, y+12.5).
                 QPainterPath m;
                 m.moveTo(x, y);
                 m.cubicTo(x + 4, y - 1.2, x + 8, y - 1.2, x + 12, y);
                 m.cubicTo(x + 12.4, y + 6.5, x + 10, y + 12, x + 6, y + 12.5);
                 m.cubicTo(x + 2, y + 12, x - 0.4, y + 6.5, x, y);
                 m.closeSubpath();
                 return m;
             };
             QPainterPath back = mask(10, 2.5);
             QPainterPath front = mask(2, 9);
             // The front mask sits at (2,9), so its eyes are at x+3.2 and x+8.8, y+4.4.
             QPainterPath features = circle(5.2, 13.4, 1.3).united(circle(10.8, 13.4, 1.3));
             QPainterPath smile;
             // On a Qt ellipse, angles 200° to 340° lie on the lower half, so this 140° arc curves
             // up at both ends like a smile.
             smile.arcMoveTo(QRectF(5, 14.5, 6, 4.2), 200);
             smile.arcTo(QRectF(5, 14.5, 6, 4.2), 200, 140);
             features = features.united(stroked(smile, s * 0.8));
             QPainterPath backFeatures = circle(13.2, 6.8, 1.2).united(circle(18.8, 6.8, 1.2));
             // The back mask loses the front mask plus a 0.6 s margin around it, then its own
             // eyes. The front mask, minus its eyes and smile, is added on top.
             return back.subtracted(front.united(stroked(front, s * 1.2))).subtracted(backFeatures).united(front.subtracted(features));
         }},
        {"sun.haze.fill", [](double s) {
             // `rays` always centres on (12,12), so the fan is moved up 2.5 to surround the sun at
             // (12,9.5).
             QPainterPath sun = circle(12, 9.5, 4.4).united(rays(8, 6.6, 8.8, s).translated(0, -2.5));
             QPainterPath cut;
             // Everything below y 14.2 is removed from the sun, clearing room for the two haze
             // lines at y 16.5 and 20.5.
             cut.addRect(QRectF(0, 14.2, 24, 10));
             QPainterPath haze = stroked(line(3, 16.5, 21, 16.5), s).united(stroked(line(5.5, 20.5, 18.5, 20.5), s));
             return sun.subtracted(cut).united(haze);
         }},
        {"sun.dust.fill", [](double s) {
             // The rays are shifted by (−2,−2) to match the sun's centre at (10,10).
             QPainterPath sun = circle(10, 10, 4.6).united(rays(8, 6.8, 9.2, s).translated(-2, -2));
             QPainterPath dust = circle(17.5, 17, 1.3).united(circle(20.5, 20.5, 1.1)).united(circle(14.5, 20.8, 1.2)).united(circle(20.8, 13.8, 1.0));
             // A radius-5.2 disc around (18,18) is cut from the sun's lower right, and the dust
             // dots are placed in that cleared corner.
             return sun.subtracted(circle(18, 18, 5.2)).united(dust);
         }},
        {"sun.and.horizon.fill", [](double s) {
             QPainterPath half = circle(12, 17, 6);
             QPainterPath below;
             below.addRect(QRectF(0, 17, 24, 8));
             // Removing everything below y 17 leaves the top half of the radius-6 disc, resting on
             // its centre line.
             half = half.subtracted(below);
             QPainterPath r;
             for (int i = 0; i < 5; ++i) {
                 const double ang = std::numbers::pi * (1.0 + i * 0.25);
                 // Five rays at 45° steps across the upper half, running from radius 8 to 10.5
                 // around the half-sun's centre (12,17).
                 r = r.united(stroked(line(12 + 8 * std::cos(ang), 17 + 8 * std::sin(ang), 12 + 10.5 * std::cos(ang),
                                           17 + 10.5 * std::sin(ang)),
                                      s));
             }
             return half.united(r).united(stroked(line(2, 20, 22, 20), s));
         }},
        {"rectangle.on.rectangle.angled.fill", [](double s) {
             QTransform tilt;
             tilt.translate(14, 10);
             tilt.rotate(-14);
             tilt.translate(-14, -10);
             // The back card is rotated −14° about (14,10). The three transform calls apply in
             // reverse, so the turn happens about that point.
             QPainterPath back = tilt.map(rounded(QRectF(7, 3.5, 14, 10), 2));
             QPainterPath front = rounded(QRectF(2.5, 9.5, 14, 10.5), 2);
             // The back card loses the front card plus a 0.6 s margin, then the whole front card
             // is added on top, so the two cards stay apart.
             return back.subtracted(front.united(stroked(front, s * 1.2))).united(front);
         }},
        {"brain.head.profile", [](double s) {
             // A head in profile looking left, with a brain's folds inside.
             QPainterPath head;
             // The outline is left open from (16.5,22) to (9,22), so the stroke leaves the bottom
             // of the neck open.
             head.moveTo(16.5, 22);
             head.lineTo(16.5, 18);
             head.cubicTo(20, 16, 21.5, 12.5, 20.5, 8.5);
             head.cubicTo(19.2, 3.8, 15, 1.8, 11, 2.2);
             head.cubicTo(6.5, 2.6, 3.6, 6, 3.8, 10);
             head.lineTo(2.2, 13.4);
             head.lineTo(4.2, 14.2);
             head.lineTo(4.2, 16.8);
             head.cubicTo(4.2, 18.2, 5.4, 19, 7, 18.8);
             head.lineTo(9, 18.6);
             head.lineTo(9, 22);
             QPainterPath folds;
             folds.moveTo(9, 12.5);
             folds.cubicTo(7.8, 10.5, 9, 7.6, 11.4, 7.8);
             folds.cubicTo(12.2, 5.6, 15.6, 5.4, 16.4, 7.8);
             folds.cubicTo(18.4, 8.6, 18, 12, 15.8, 12.2);
             // A second subpath adds the vertical fold without joining it to the curves.
             folds.moveTo(12.6, 8);
             folds.lineTo(12.6, 13.5);
             return stroked(head, s).united(stroked(folds, s * 0.85));
         }},
        // ---- Menus, banners and hints ----
        {"checkmark", [](double s) {
             QPainterPath c;
             c.moveTo(4.5, 12.8);
             c.lineTo(9.6, 18);
             c.lineTo(19.5, 5.8);
             // Stroked at 1.2 s, so the checkmark is heavier than the outline icons at the same
             // weight.
             return stroked(c, s * 1.2);
         }},
        {"chevron.up.chevron.down", [](double s) {
             QPainterPath c;
             c.moveTo(7, 9.5);
             c.lineTo(12, 4.5);
             c.lineTo(17, 9.5);
             // `moveTo` starts a second subpath, so the two chevrons are stroked separately with
             // nothing drawn between them.
             c.moveTo(7, 14.5);
             c.lineTo(12, 19.5);
             c.lineTo(17, 14.5);
             return stroked(c, s * 1.15);
         }},
        {"hand.raised.slash.fill", [](double s) {
             QPainterPath hand = rounded(QRectF(6.4, 10, 11.6, 11.5), 4.5);
             const double fingers[][3] = {{6.6, 5.2, 2.5}, {9.4, 2.6, 2.5}, {12.2, 2.2, 2.5}, {15, 3.8, 2.5}};
             // Each finger row holds its left x, top y and width; every finger is 12 tall, so
             // different tops give staggered fingertips.
             for (const auto& f : fingers) hand = hand.united(rounded(QRectF(f[0], f[1], f[2], 12), 1.25));
             QPainterPath thumb;
             thumb.moveTo(6.8, 15);
             thumb.lineTo(3.6, 11.6);
             thumb.quadTo(2.3, 10.6, 3.3, 9.6);
             thumb.quadTo(4.2, 8.8, 5.4, 9.6);
             thumb.lineTo(8, 12.5);
             // The thumb uses a fixed 2.6 width, so it keeps its size at any weight.
             hand = hand.united(stroked(thumb, 2.6));
             QPainterPath slash = line(2.5, 2.5, 21.5, 21.5);
             // As in "eye.slash", a 2.8 s strip is cleared and a 1 s slash drawn in its middle,
             // leaving a 0.9 s gap on each side.
             return hand.subtracted(stroked(slash, s * 2.8)).united(stroked(slash, s));
         }},
        {"sun.max.trianglebadge.exclamationmark", [](double s) {
             QPainterPath sun = circle(10, 10, 4.2).united(rays(8, 6.4, 9, s).translated(-2, -2));
             QPainterPath t;
             t.moveTo(17.2, 11.2);
             t.lineTo(23.2, 22.2);
             t.lineTo(11.2, 22.2);
             t.closeSubpath();
             // The 1.4 stroke rounds the badge triangle's corners and enlarges it by 0.7 on each
             // side.
             QPainterPath badge = t.united(stroked(t, 1.4));
             QPainterPath mark = stroked(line(17.2, 15, 17.2, 18.2), s * 0.9).united(circle(17.2, 20.2, s * 0.5));
             // A 4.2-wide stroke of the triangle clears 2.1 around its edges, 1.4 beyond the badge
             // itself. The sun is cut back by that much before the badge, with the exclamation
             // mark cut out of it, is added.
             return sun.subtracted(badge.united(stroked(t, 4.2))).united(badge.subtracted(mark));
         }},
        {"display.trianglebadge.exclamationmark", [](double s) {
             QPainterPath screen = stroked(rounded(QRectF(1.8, 3, 18.5, 13), 2), s)
                                       .united(stroked(line(11, 16, 11, 19.5), s))
                                       .united(stroked(line(7, 20.2, 15, 20.2), s));
             QPainterPath t;
             t.moveTo(17.4, 10.6);
             t.lineTo(23.2, 21.4);
             t.lineTo(11.6, 21.4);
             t.closeSubpath();
             QPainterPath badge = t.united(stroked(t, 1.4));
             QPainterPath mark = stroked(line(17.4, 14.4, 17.4, 17.6), s * 0.9).united(circle(17.4, 19.5, s * 0.5));
             // Same badge construction as the sun variant, placed over a display drawn 0.7 units
             // left of the plain "display".
             return screen.subtracted(stroked(t, 4.2).united(t)).united(badge.subtracted(mark));
         }},
        // The settings window's symbols.
        {"xmark.circle.fill", [](double s) {
             // Two crossing diagonals are cut from a radius-10 disc, leaving the X as a hole.
             return circle(12, 12, 10)
                 .subtracted(stroked(line(8.2, 8.2, 15.8, 15.8), s * 1.2))
                 .subtracted(stroked(line(15.8, 8.2, 8.2, 15.8), s * 1.2));
         }},
        {"plus", [](double s) { return stroked(line(12, 4, 12, 20), s * 1.2).united(stroked(line(4, 12, 20, 12), s * 1.2)); }},
        {"trash", [](double s) {
             // The can body, the lid bar at y 6, the handle above it and two inner ribs. The
             // handle and ribs use the thinner 0.8 s stroke.
             return stroked(rounded(QRectF(6, 7.5, 12, 14), 2), s)
                 .united(stroked(line(3.5, 6, 20.5, 6), s))
                 .united(stroked(rounded(QRectF(9.5, 2.5, 5, 3.5), 1), s * 0.8))
                 .united(stroked(line(10, 11, 10, 18), s * 0.8))
                 .united(stroked(line(14, 11, 14, 18), s * 0.8));
         }},
        {"app.dashed", [](double s) {
             QPainterPath dashes;
             const QPainterPath outline = rounded(QRectF(3, 3, 18, 18), 5);
             // The outline is split into 16 equal lengths and only the even pieces are drawn,
             // giving 8 dashes. Example: four 8-unit straights plus four quarter circles of radius
             // 5 total about 63.4, so each piece is about 3.96 long.
             for (int i = 0; i < 16; i += 2) {
                 // `pointAtPercent` uses Qt's path parameter, which is not proportional to
                 // distance on the curved corners. `percentAtLength` converts a distance along the
                 // path into that parameter so the dashes come out equal in length.
                 const double a = outline.percentAtLength(outline.length() * i / 16.0);
                 const double b = outline.percentAtLength(outline.length() * (i + 1) / 16.0);
                 // Each dash is a straight chord between its two end points, so on a corner it
                 // cuts across the curve instead of following it.
                 dashes = dashes.united(stroked(line(outline.pointAtPercent(a).x(), outline.pointAtPercent(a).y(),
                                                     outline.pointAtPercent(b).x(), outline.pointAtPercent(b).y()),
                                                s));
             }
             return dashes;
         }},
        {"tray", [](double s) {
             QPainterPath p;
             // A tray whose sides slope out from the top edge at y 4 down to the rim at y 13.
             p.moveTo(3, 13);
             p.lineTo(6, 4);
             p.lineTo(18, 4);
             p.lineTo(21, 13);
             p.lineTo(21, 20);
             p.lineTo(3, 20);
             p.closeSubpath();
             QPainterPath lip;
             // The rim line dips to y 15.5 between x 9.5 and 14.5, drawn as a separate open stroke
             // across the tray.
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
             // The play triangle stays unstroked, so only the frame thickens with weight.
             return stroked(rounded(QRectF(3, 5, 18, 14), 3), s).united(play);
         }},
        // The first-run walkthrough's symbols.
        {"checkmark.circle.fill", [](double s) {
             QPainterPath tick;
             tick.moveTo(7.4, 12.4);
             tick.lineTo(10.6, 15.6);
             tick.lineTo(16.8, 8.8);
             // The tick is cut out of a radius-10.5 disc, matching the disc size of the other
             // circle.fill symbols here.
             return circle(12, 12, 10.5).subtracted(stroked(tick, s * 1.2));
         }},
        {"exclamationmark.circle.fill", [](double s) {
             // The bar and dot are cut from the disc.
             return circle(12, 12, 10.5)
                 .subtracted(stroked(line(12, 6.6, 12, 13.2), s * 1.2))
                 .subtracted(circle(12, 17, s * 0.72));
         }},
        {"exclamationmark.circle", [](double s) {
             // The outline counterpart: a ring of radius 9.6 with the mark added rather than cut.
             return stroked(circle(12, 12, 9.6), s)
                 .united(stroked(line(12, 7, 12, 13), s * 1.1))
                 .united(circle(12, 16.6, s * 0.68));
         }},
        {"questionmark.circle.fill", [](double s) {
             QPainterPath hook;
             hook.moveTo(8.8, 9.4);
             // The first cubic arches over from (8.8,9.4) to (15.2,9.4). The second bends down
             // into the stem at (12,14.2), and the dot sits below at y 17.4.
             hook.cubicTo(8.8, 5.4, 15.2, 5.4, 15.2, 9.4);
             hook.cubicTo(15.2, 11.8, 12, 11.8, 12, 14.2);
             return circle(12, 12, 10.5).subtracted(stroked(hook, s * 1.1)).subtracted(circle(12, 17.4, s * 0.7));
         }},
        {"circle", [](double s) { return stroked(circle(12, 12, 9.4), s); }},
        {"circle.lefthalf.filled", [](double s) {
             QPainterPath half;
             // Starting at the top, a 180° counter-clockwise arc runs down the left side to the
             // bottom. Closing draws the vertical diameter back up, giving a filled left half
             // inside the radius-9.4 ring.
             half.moveTo(12, 2.6);
             half.arcTo(QRectF(2.6, 2.6, 18.8, 18.8), 90, 180);
             half.closeSubpath();
             return stroked(circle(12, 12, 9.4), s).united(half);
         }},
        {"moon.stars.fill", [](double s) {
             QPainterPath star;
             // A four-pointed sparkle centred on (17.5,6), reaching 3.5 units out; each quad curve
             // bends toward the centre.
             star.moveTo(17.5, 2.5);
             star.quadTo(17.9, 5.6, 21, 6);
             star.quadTo(17.9, 6.4, 17.5, 9.5);
             star.quadTo(17.1, 6.4, 14, 6);
             star.quadTo(17.1, 5.6, 17.5, 2.5);
             star.closeSubpath();
             // The crescent is a disc minus an offset disc. The star and a small `s`-sized dot are
             // added to its upper right.
             return circle(10.5, 13.5, 8.5).subtracted(circle(15.6, 9.2, 7.2)).united(star).united(circle(20.6, 12.2, s * 0.6));
         }},
        {"hand.raised.fill", [](double s) {
             QPainterPath hand = rounded(QRectF(6.4, 10, 12.2, 11.5), 5);
             // The first finger starts lower (y 5.5) than the other two (y 3), so the fingertips
             // step down toward the thumb side.
             for (double x : {7.6, 10.6, 13.6}) hand = hand.united(rounded(QRectF(x, x == 7.6 ? 5.5 : 3, 2.8, 11), 1.4));
             hand = hand.united(rounded(QRectF(16.6, 6.2, 2.8, 9), 1.4));
             QPainterPath thumb;
             thumb.moveTo(6.6, 17);
             thumb.lineTo(3.4, 12.6);
             // A single straight thumb stroke at 1.6 s, so the thumb thickens with weight.
             return hand.united(stroked(thumb, s * 1.6));
         }},
        {"display.2", [](double s) {
             // The back screen is outlined, and the front screen is filled and overlaps it. The
             // stand and base sit under the front screen.
             return stroked(rounded(QRectF(6.5, 3, 15, 10.5), 1.8), s)
                 .united(rounded(QRectF(2.5, 8, 13.5, 9.5), 1.8))
                 .united(stroked(line(6.5, 20.5, 12, 20.5), s))
                 .united(stroked(line(9.2, 17.5, 9.2, 20.5), s));
         }},
        {"gauge.with.dots.needle.67percent", [](double s) {
             QPainterPath dial;
             dial.moveTo(3.2, 17);
             // `arcTo` first draws a straight segment from the current point (3.2,17) to the arc's
             // start at 200°. The arc then sweeps 220° clockwise and ends at −20°.
             dial.arcTo(QRectF(3, 4, 18, 18), 200, -220);
             QPainterPath dots;
             for (int i = 0; i < 5; ++i) {
                 // 200 − 55·i gives 200°, 145°, 90°, 35° and −20°, so the five dots span the
                 // dial's full sweep on radius 5.6.
                 const double a = (200.0 - 55.0 * i) * std::numbers::pi / 180.0;
                 // The sine is subtracted because screen y grows downward while the angles are
                 // measured counter-clockwise.
                 dots = dots.united(circle(12 + 5.6 * std::cos(a), 13 - 5.6 * std::sin(a), s * 0.5));
             }
             // At 67% of the 220° sweep the needle points at 200 − 147.4 = 52.6°, up and to the
             // right.
             const double needle = (200.0 - 220.0 * 0.67) * std::numbers::pi / 180.0;
             return stroked(dial, s)
                 .united(dots)
                 .united(stroked(line(12, 13, 12 + 6.4 * std::cos(needle), 13 - 6.4 * std::sin(needle)), s))
                 .united(circle(12, 13, s * 0.9));
         }},
        {"rectangle.on.rectangle.slash", [](double s) {
             // Two outlined, overlapping cards with a full-width diagonal line, united without any
             // clearing gap.
             return stroked(rounded(QRectF(7, 3.5, 14, 10.5), 2), s)
                 .united(stroked(rounded(QRectF(3, 8, 14, 10.5), 2), s))
                 .united(stroked(line(3, 3, 21, 21), s));
         }},
        {"sparkles.tv", [](double s) {
             QPainterPath spark;
             // A sparkle centred on (12,10) that reaches 4 units out, drawn filled inside the
             // screen outline.
             spark.moveTo(12, 6);
             spark.quadTo(12.5, 9.5, 16, 10);
             spark.quadTo(12.5, 10.5, 12, 14);
             spark.quadTo(11.5, 10.5, 8, 10);
             spark.quadTo(11.5, 9.5, 12, 6);
             spark.closeSubpath();
             return stroked(rounded(QRectF(2.5, 3.5, 19, 14), 2.4), s)
                 .united(spark)
                 .united(stroked(line(8, 21, 16, 21), s));
         }},
        {"viewfinder.circle", [](double s) {
             QPainterPath corners;
             for (int i = 0; i < 4; ++i) {
                 // i%2 picks the left or right column and i<2 picks the top or bottom row. dx and
                 // dy point each bracket's arms toward the centre. Example: i=0 runs from
                 // (6.5,9.5) up to (6.5,6.5) and right to (9.5,6.5).
                 const double x = (i % 2 == 0) ? 6.5 : 17.5;
                 const double y = (i < 2) ? 6.5 : 17.5;
                 const double dx = (i % 2 == 0) ? 3 : -3;
                 const double dy = (i < 2) ? 3 : -3;
                 QPainterPath c;
                 c.moveTo(x, y + dy);
                 c.lineTo(x, y);
                 c.lineTo(x + dx, y);
                 // `addPath` keeps the four brackets as separate subpaths. A single stroke then
                 // covers them all with no joining lines.
                 corners.addPath(c);
             }
             return stroked(circle(12, 12, 10), s).united(stroked(corners, s)).united(circle(12, 12, s * 0.9));
         }},
        // The Sensors tab and the head-pose calibration.
        {"sensor.fill", [](double s) {
             // A sensor dot with waves on both sides.
             QPainterPath p = circle(12, 12, 3.6);
             // Two rings of waves, at radii 7 and 10.6.
             for (double r : {7.0, 10.6}) {
                 QPainterPath arcs;
                 // `arcMoveTo` starts a new subpath on the arc, so the right arc (−40° to 40°) and
                 // the left arc (140° to 220°) are not joined by a line.
                 arcs.arcMoveTo(QRectF(12 - r, 12 - r, 2 * r, 2 * r), -40);
                 arcs.arcTo(QRectF(12 - r, 12 - r, 2 * r, 2 * r), -40, 80);
                 arcs.arcMoveTo(QRectF(12 - r, 12 - r, 2 * r, 2 * r), 140);
                 arcs.arcTo(QRectF(12 - r, 12 - r, 2 * r, 2 * r), 140, 80);
                 p = p.united(stroked(arcs, s));
             }
             return p;
         }},
        {"dot.radiowaves.left.and.right", [](double s) {
             // The same wave layout as "sensor.fill", with a smaller dot, 90° arcs and radii 5.6
             // and 9.2.
             QPainterPath p = circle(12, 12, 2.4);
             for (double r : {5.6, 9.2}) {
                 QPainterPath arcs;
                 arcs.arcMoveTo(QRectF(12 - r, 12 - r, 2 * r, 2 * r), -45);
                 arcs.arcTo(QRectF(12 - r, 12 - r, 2 * r, 2 * r), -45, 90);
                 arcs.arcMoveTo(QRectF(12 - r, 12 - r, 2 * r, 2 * r), 135);
                 arcs.arcTo(QRectF(12 - r, 12 - r, 2 * r, 2 * r), 135, 90);
                 p = p.united(stroked(arcs, s));
             }
             return p;
         }},
        {"camera.aperture", [](double s) {
             // A ring with six blades meeting round a hexagonal opening.
             QPainterPath p = stroked(circle(12, 12, 9.4), s);
             for (int i = 0; i < 6; ++i) {
                 // Six blades spaced 60° apart.
                 const double a = i * std::numbers::pi / 3;
                 const double b = a + std::numbers::pi / 3;
                 // Each blade runs from radius 3.6 at angle a to the ring at b − 0.35 rad, about
                 // 40° further round. The skew makes the blades overlap and leaves a six-sided
                 // opening in the middle.
                 p = p.united(stroked(line(12 + 3.6 * std::cos(a), 12 + 3.6 * std::sin(a), 12 + 9.4 * std::cos(b - 0.35),
                                           12 + 9.4 * std::sin(b - 0.35)),
                                      s * 0.85));
             }
             return p;
         }},
    };
    // The same table object is returned on every call.
    return table;
}

// Example: a weight value of 400 gives 1.8 × (0.7 + 0.3) = 1.8, 700 gives 1.8 × 1.225 = 2.205, and
// 100 gives 1.395. The width grows linearly with the weight value.
double strokeFor(QFont::Weight weight) {
    // Regular strokes are 1.8 units of the 24-unit grid; bolder weights grow them the way font stems grow.
    return 1.8 * (0.7 + 0.3 * (double(weight) / 400.0));
}

}  // namespace

std::optional<QPainterPath> Symbols::path(const QString& name, QFont::Weight weight) {
    // Building a symbol takes many boolean path operations: each name and weight is built once and kept
    // (the views ask for a few dozen at most). Main thread only, as every caller.
    static std::map<std::pair<QString, int>, QPainterPath> built;
    // The weight is part of the key, so one name asked at two weights is built and stored twice.
    const auto key = std::make_pair(name, int(weight));
    // A cache hit skips the builder entirely and returns a copy of the stored path.
    if (auto hit = built.find(key); hit != built.end()) return hit->second;
    const auto& table = registry();
    auto it = table.find(name);
    // Unknown names are not cached, so each request for one searches the table again.
    if (it == table.end()) return std::nullopt;
    // Boolean operations give paths whose holes need the odd-even rule.
    QPainterPath p = it->second(strokeFor(weight));
    p.setFillRule(Qt::OddEvenFill);
    // Only a successfully built path is stored, already carrying the odd-even fill rule.
    built.emplace(key, p);
    return p;
}

bool Symbols::draw(QPainter& painter, const QString& name, const QRectF& box, double pointSize, const QBrush& fill, QFont::Weight weight) {
    // An unknown name makes `draw` return false before the painter is touched.
    auto p = path(name, weight);
    if (!p) return false;
    // The square depends only on `pointSize`, never on `box`. Example: 12 points gives a 13.8-unit
    // square and a scale of 0.575 per grid unit.
    const double side = extent(pointSize);
    QTransform t;
    t.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    // QTransform applies the later `scale` first, then the translation. Grid point (12,12) becomes
    // side/2 and is then moved to the box centre.
    t.scale(side / 24.0, side / 24.0);
    const QPainterPath placed = t.map(*p);
    // The save/restore pair keeps the antialiasing hint from staying on the caller's painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // `fillPath` paints with the brush only, so no pen outline is added to the shape.
    painter.fillPath(placed, fill);
    painter.restore();
    return true;
}

QStringList Symbols::names() {
    QStringList out;
    // The names come out in the std::map's key order, not in the order the table lists them.
    for (const auto& [name, builder] : registry()) out << name;
    return out;
}

}  // namespace halvane::ui
