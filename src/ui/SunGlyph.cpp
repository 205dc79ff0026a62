/*
 * Paints the header sun in three layers around one centre. First a blurred radial halo, only when
 * intensity is positive. Then the sun symbol over its orange shadow, filled with a warm vertical
 * gradient. Last, a 24-tick dark ring over the middle of the disc. The widget only sizes itself to
 * the frame plus the halo bleed and passes its centre to the static paint, which other views can
 * also call directly.
 */
#include "ui/SunGlyph.hpp"

#include <QPainter>
#include <QRadialGradient>

#include <cmath>

#include "ui/Style.hpp"
#include "ui/SunTickRing.hpp"
#include "ui/Symbols.hpp"

namespace halvane::ui {

namespace {
constexpr double kHaloRadius = 22.0;
constexpr double kHaloBlur = 4.0;
constexpr double kSunPointSize = 16.0;
constexpr double kTextureSide = 8.3;
}  // namespace

SunGlyph::SunGlyph(double intensity, double frame, QWidget* parent) : QWidget(parent), intensity_(intensity), frame_(frame) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A frame of 28 with a bleed of 14 on each side gives a fixed 56 × 56 widget. The static paint
    // does not read the frame.
    const int side = int(std::ceil(frame_ + 2 * kHaloBleed));
    setFixedSize(side, side);
}

QSize SunGlyph::sizeHint() const {
    const int side = int(std::ceil(frame_ + 2 * kHaloBleed));
    return {side, side};
}

void SunGlyph::paint(QPainter& painter, QPointF c, double intensity) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // 1. Halo, blurred.
    if (intensity > 0) {
        QPainterPath disc;
        disc.addEllipse(c, kHaloRadius, kHaloRadius);
        // Yellow at the centre through orange to transparent at the halo's edge. The opacities
        // scale with intensity: at 1 they are 35 % and 15 %.
        QRadialGradient g(c, kHaloRadius);
        g.setColorAt(0.0, withOpacity(system::yellow(), 0.35 * intensity));
        g.setColorAt(0.5, withOpacity(system::orange(), 0.15 * intensity));
        g.setColorAt(1.0, QColor(255, 159, 10, 0));
        const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        // The image leaves twice the blur beyond the halo on every side: 2 × (22 + 8) = 60 units
        // across.
        const double side = 2 * (kHaloRadius + 2 * kHaloBlur);
        QImage halo(QSize(int(std::ceil(side * dpr)), int(std::ceil(side * dpr))), QImage::Format_ARGB32_Premultiplied);
        halo.fill(Qt::transparent);
        {
            QPainter hp(&halo);
            hp.setRenderHint(QPainter::Antialiasing);
            hp.scale(dpr, dpr);
            // Moves c to the middle of the image, so the disc, built in painter coordinates, lands
            // centred.
            hp.translate(side / 2 - c.x(), side / 2 - c.y());
            hp.fillPath(disc, g);
        }
        blurImage(halo, kHaloBlur * dpr);
        halo.setDevicePixelRatio(dpr);
        painter.drawImage(QPointF(c.x() - side / 2, c.y() - side / 2), halo);
    }
    // 2. Sun with its glow.
    const double box = Symbols::extent(kSunPointSize);
    const QRectF sunBox(c.x() - box / 2, c.y() - box / 2, box, box);
    // The glow needs the symbol's outline, scaled here by box / 24 onto sunBox. If no path is
    // returned, the glow is skipped and the sun is still drawn.
    if (auto sun = Symbols::path("sun.max.fill", QFont::DemiBold)) {
        QTransform t;
        t.translate(sunBox.x(), sunBox.y());
        t.scale(box / 24.0, box / 24.0);
        paintShadow(painter, t.map(*sun), withOpacity(system::orange(), 0.4), 3.0, QPointF(0, 0));
    }
    QLinearGradient fill(0, 0, 0, 1);
    // In ObjectBoundingMode, 0..1 spans the symbol's own bounds, so the gradient runs from the top
    // to the bottom of the sun at any size.
    fill.setCoordinateMode(QGradient::ObjectBoundingMode);
    fill.setColorAt(0, srgb(1.0, 0.92, 0.5));
    fill.setColorAt(1, srgb(1.0, 0.65, 0.25));
    Symbols::draw(painter, "sun.max.fill", sunBox, kSunPointSize, fill, QFont::DemiBold);
    // 3. Texture.
    const QRectF texture(c.x() - kTextureSide / 2, c.y() - kTextureSide / 2, kTextureSide, kTextureSide);
    // In order: 24 ticks, line width 0.5, tick length fraction 0.22, opacity 0.7, no rotation, a
    // dark brown tint.
    SunTickRing::paint(painter, texture, {24, 0.5, 0.22, 0.7, 0, srgb(0.45, 0.22, 0.02)});
    painter.restore();
}

void SunGlyph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(rect()).center(), intensity_);
}

}  // namespace halvane::ui
