/*
 * Computes the kit's colours, fonts, outlines and blurs. Each colour function reads isDark() on
 * every call, so results follow a change of appearance. textTint builds on relativeLuminance,
 * contrastRatio and over to search for a shade that is readable on the opaque window and thin
 * materials. Shadows draw a shape into an offscreen image at the device pixel ratio, blur each
 * channel with three box passes through platform::boxBlur, and paint the image back.
 */
#include "ui/Style.hpp"

#include "platform/linux/QtBoxBlur.hpp"
#include "platform/linux/QtTranslucency.hpp"
#include "ui/Theme.hpp"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace halvane::ui {

QColor srgb(double r, double g, double b, double opacity) { return QColor::fromRgbF(float(r), float(g), float(b), float(opacity)); }

// Scales the existing alpha rather than replacing it: 0.5 on a colour already at alpha 0.6 gives
// 0.3.
QColor withOpacity(QColor c, double opacity) {
    c.setAlphaF(float(c.alphaF() * opacity));
    return c;
}

namespace system {
QColor yellow() { return isDark() ? QColor(255, 214, 10) : QColor(255, 204, 0); }
QColor orange() { return isDark() ? QColor(255, 159, 10) : QColor(255, 149, 0); }
QColor teal() { return isDark() ? QColor(64, 200, 224) : QColor(48, 176, 199); }
QColor blue() { return isDark() ? QColor(10, 132, 255) : QColor(0, 122, 255); }
QColor indigo() { return isDark() ? QColor(94, 92, 230) : QColor(88, 86, 214); }
QColor purple() { return isDark() ? QColor(191, 90, 242) : QColor(175, 82, 222); }
QColor accent() { return blue(); }
}  // namespace system

namespace {
// Decodes one sRGB channel to linear light, which the WCAG luminance weights expect.
double linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
// The opacity of the wash behind a tinted text (StatusPill's fill).
constexpr double kWashOpacity = 0.15;
}  // namespace

double relativeLuminance(const QColor& color) {
    const QColor c = color.toRgb();
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // The lighter value over the darker, each plus 0.05. White on black gives 1.05 / 0.05 = 21,
    // and equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Blends straight channels by top's alpha. The result is opaque, so bottom's own alpha is ignored.
QColor over(const QColor& top, const QColor& bottom) {
    const QColor t = top.toRgb();
    const QColor b = bottom.toRgb();
    const double a = t.alphaF();
    return QColor::fromRgbF(float(t.redF() * a + b.redF() * (1 - a)), float(t.greenF() * a + b.greenF() * (1 - a)),
                            float(t.blueF() * a + b.blueF() * (1 - a)));
}

bool readableOnSurfaces(const QColor& text, double opacity) {
    // A little beyond the bar, so that rounding to 8-bit channels cannot take it under.
    constexpr double bar = kTextContrast + 0.1;
    // Only the opaque materials are checked, each both bare and under the tint's 15 % wash, so a
    // passing text reads both on plain surfaces and inside a pill.
    for (const QColor& surface : {windowMaterial(false), thinMaterial(false)}) {
        const QColor wash = over(withOpacity(text, kWashOpacity), surface);
        for (const QColor& behind : {wash, surface}) {
            // The text at its opacity is first flattened over what lies behind, then compared with
            // that same background.
            if (contrastRatio(over(withOpacity(text, opacity), behind), behind) < bar) return false;
        }
    }
    return true;
}

QColor textTint(const QColor& tint, double opacity) {
    // Along the hue towards black (light appearance) or white (dark appearance) until the text stands out
    // from the surfaces and from its own wash over them.
    const QColor base = tint.toRgb();
    const bool dark = isDark();
    // Steps of 0.02 from the tint itself (k = 0) towards black or white (k = 1), keeping the first
    // shade that passes. In the light appearance at k = 0.3, a channel of 1.0 becomes 0.7.
    for (double k = 0.0; k <= 1.0; k += 0.02) {
        const auto channel = [&](double c) { return dark ? c + (1.0 - c) * k : c * (1.0 - k); };
        const QColor shade = QColor::fromRgbF(float(channel(base.redF())), float(channel(base.greenF())), float(channel(base.blueF())));
        if (readableOnSurfaces(shade, opacity)) return shade;
    }
    // Reached only when no step passed.
    return dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
}

QColor labelColor(int level) {
    static const double dark[] = {0.88, 0.55, 0.28, 0.12};
    static const double light[] = {0.85, 0.50, 0.26, 0.10};
    // Levels outside 0..3 are clamped: -1 gives primary, 7 gives quaternary.
    const int i = std::clamp(level, 0, 3);
    return isDark() ? QColor::fromRgbF(1, 1, 1, float(dark[i])) : QColor::fromRgbF(0, 0, 0, float(light[i]));
}

QFont uiFont(double size, QFont::Weight weight) {
    QFont font = QGuiApplication::font();
    // Sizes are device-independent pixels; QFont point sizes follow the screen's logical DPI.
    double dpi = 96.0;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) dpi = screen->logicalDotsPerInchY();
    // At a logical DPI of 96, 12 pixels become 12 × 72 / 96 = 9 points. Without a primary screen,
    // 96 is assumed.
    font.setPointSizeF(size * 72.0 / dpi);
    font.setWeight(weight);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QColor thinMaterial(bool translucentWindow) {
    if (isDark()) return translucentWindow ? QColor(74, 74, 82, 120) : QColor(46, 46, 52);
    return translucentWindow ? QColor(255, 255, 255, 150) : QColor(252, 252, 253);
}

QColor windowMaterial(bool translucentWindow) {
    if (isDark()) return translucentWindow ? QColor(24, 24, 28, 214) : QColor(30, 30, 34);
    return translucentWindow ? QColor(236, 236, 240, 214) : QColor(234, 234, 238);
}

bool compositingAvailable() {
    static const bool available = platform::qtTranslucency() == platform::QtTranslucency::available;
    return available;
}

void blurImage(QImage& image, double radius) {
    // A zero or negative radius leaves the image as it was, format included.
    if (radius <= 0.0) return;
    // In premultiplied pixels no colour channel exceeds alpha, which is why the write-back clamps
    // each blurred colour to the blurred alpha.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width();
    const int h = image.height();
    // Three box passes of this width approximate a Gaussian whose standard deviation is about radius / 2.
    const int r = std::max(1, int(std::lround(radius / 2.0)));
    // Four float planes (alpha, red, green, blue), row-major at y * w + x, so rounding happens
    // once, at the end.
    std::vector<float> ch[4];
    for (auto& c : ch) c.resize(std::size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            ch[0][y * w + x] = float(qAlpha(line[x]));
            ch[1][y * w + x] = float(qRed(line[x]));
            ch[2][y * w + x] = float(qGreen(line[x]));
            ch[3][y * w + x] = float(qBlue(line[x]));
        }
    }
    for (auto& c : ch)
        for (int pass = 0; pass < 3; ++pass) platform::boxBlur(c, w, h, r);
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int a = std::clamp(int(ch[0][y * w + x] + 0.5f), 0, 255);
            auto c = [&](int i) { return std::clamp(int(ch[i][y * w + x] + 0.5f), 0, a); };
            line[x] = qRgba(c(1), c(2), c(3), a);
        }
    }
}

void paintShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, double radius, QPointF offset) {
    // The image is drawn at the target's pixel ratio so the shadow stays sharp on dense screens;
    // without a device, 1 is used.
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The box grows on each side by twice the radius plus one, so the blur is not cut at the image
    // edge. A radius of 3 gives a margin of 7.
    const double margin = radius * 2.0 + 1.0;
    const QRectF box = shape.boundingRect().adjusted(-margin, -margin, margin, margin);
    QImage image(QSize(int(std::ceil(box.width() * dpr)), int(std::ceil(box.height() * dpr))), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr, dpr);
        // Shifts the shape so that box's top-left lands at the image origin.
        p.translate(-box.topLeft());
        p.fillPath(shape, color);
    }
    // The radius is converted to device pixels to match the scaled image.
    blurImage(image, radius * dpr);
    image.setDevicePixelRatio(dpr);
    painter.drawImage(box.topLeft() + offset, image);
}

QPainterPath continuousRoundedRect(const QRectF& rect, double radius) {
    // Corners drawn with a longer, smoother curve than a circular arc (about 1.28 times the radius).
    const double r = std::min({radius, rect.width() / 2, rect.height() / 2});
    QPainterPath path;
    if (r <= 0) {
        path.addRect(rect);
        return path;
    }
    const double e = std::min(r * 1.28, std::min(rect.width(), rect.height()) / 2);
    // Each corner is one cubic from e before the corner to e after it, with both control points
    // pulled 62 % of e towards the corner.
    const double k = 0.62;  // control-point pull towards the corner
    const double l = rect.left(), t = rect.top(), ri = rect.right(), b = rect.bottom();
    path.moveTo(l + e, t);
    path.lineTo(ri - e, t);
    path.cubicTo(ri - e + e * k, t, ri, t + e - e * k, ri, t + e);
    path.lineTo(ri, b - e);
    path.cubicTo(ri, b - e + e * k, ri - e + e * k, b, ri - e, b);
    path.lineTo(l + e, b);
    path.cubicTo(l + e - e * k, b, l, b - e + e * k, l, b - e);
    path.lineTo(l, t + e);
    path.cubicTo(l, t + e - e * k, l + e - e * k, t, l + e, t);
    path.closeSubpath();
    return path;
}

QPainterPath capsule(const QRectF& rect) {
    QPainterPath path;
    // The radius is half the shorter side: a 60 × 16 rect gets radius 8, with round ends left and
    // right.
    const double r = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, r, r);
    return path;
}

}  // namespace halvane::ui
