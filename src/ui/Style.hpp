#pragma once
// The kit's shared look: colours (sRGB), the system colours the views name, label styles, fonts at
// device-independent sizes, the thin material, and a soft shadow/blur that the views paint themselves.
//
// Every colour here follows the kit's appearance (Theme.hpp): dark or light.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QPointF>

class QPainter;

namespace halvane::ui {

// An sRGB colour from components in 0..1 and an opacity.
QColor srgb(double r, double g, double b, double opacity = 1.0);
QColor withOpacity(QColor c, double opacity);

// The system's named colours.
namespace system {
QColor yellow();
QColor orange();
QColor teal();
QColor blue();
QColor indigo();
QColor purple();
QColor accent();
}  // namespace system

// Contrast (WCAG 2): the relative luminance of an opaque sRGB colour, and the ratio of two, 1 to 21.
double relativeLuminance(const QColor& color);
double contrastRatio(const QColor& a, const QColor& b);
// `top` laid over an opaque `bottom` at its own opacity.
QColor over(const QColor& top, const QColor& bottom);

// The least contrast a text keeps against what lies behind it.
inline constexpr double kTextContrast = 4.5;
// Text in a system colour, perhaps on a wash of that colour (a status pill, a caption), drawn at `opacity`:
// the colour itself where it is readable; else a shade of its hue, darker in the light appearance and
// lighter in the dark one, that keeps kTextContrast against the popover's and the cards' surfaces and
// against its own wash (15 %) over them.
QColor textTint(const QColor& tint, double opacity = 1.0);
// Whether text of `color` at `opacity` keeps kTextContrast there.
bool readableOnSurfaces(const QColor& color, double opacity = 1.0);

// Label styles: primary, secondary, tertiary, quaternary (white on dark, black on light, at falling opacity).
QColor labelColor(int level);

// The desktop's default font at `size` device-independent pixels and `weight`. Where the design asks for a
// rounded design the default face is used too (desktop font families carry no rounded variant).
QFont uiFont(double size, QFont::Weight weight = QFont::Normal);

// The thin material: a translucent surface where the window can be translucent (a compositing manager
// runs), else an opaque surface of the same tone.
QColor thinMaterial(bool translucentWindow);
// The popover's own surface under the backdrop (the window material).
QColor windowMaterial(bool translucentWindow);
// Whether windows can be translucent on this desktop (a compositing manager runs); asked once per process.
bool compositingAvailable();

// Blurs an image in place (three box passes, close to a Gaussian of the given radius in pixels).
void blurImage(QImage& image, double radius);

// Paints `shape` as a soft shadow: filled with `color`, blurred by `radius` and moved by `offset`
// (device-independent pixels; sharp at any device pixel ratio).
void paintShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, double radius, QPointF offset);

// A rounded rectangle with continuous (squircle-like) corners.
QPainterPath continuousRoundedRect(const QRectF& rect, double radius);
// A capsule: fully rounded ends along the shorter side.
QPainterPath capsule(const QRectF& rect);

}  // namespace halvane::ui
