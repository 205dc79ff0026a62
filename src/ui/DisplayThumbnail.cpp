/*
 * Draws a display's miniature through one static paint routine that paintEvent and any other
 * caller share, so the widget's own state only feeds its arguments. The constructor fixes the size
 * at 38 by 24 and adds a soft shadow; setState stores the level and the two flags, then schedules
 * a repaint. The screen colours come from screenColors, which maps the level to a gradient pair.
 */
#include "ui/DisplayThumbnail.hpp"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

#include "ui/GlassCardModifier.hpp"
#include "ui/Style.hpp"

namespace halvane::ui {

namespace {
constexpr double kBezelRadius = 4.0;
constexpr double kScreenRadius = 2.5;
constexpr double kScreenInset = 2.0;
constexpr double kMinimumGlow = 0.08;
}  // namespace

DisplayThumbnail::DisplayThumbnail(int brightness, bool dimmed, bool cursorHere, QWidget* parent)
    : QWidget(parent), brightness_(brightness), dimmed_(dimmed), cursorHere_(cursorHere) {
    setFixedSize(38, 24);
    applyShadow(this, QColor::fromRgbF(0, 0, 0, 0.3f), 2.0, QPointF(0, 1));
}

void DisplayThumbnail::setState(int brightness, bool dimmed, bool cursorHere) {
    brightness_ = brightness;
    dimmed_ = dimmed;
    cursorHere_ = cursorHere;
    update();
}

std::pair<QColor, QColor> DisplayThumbnail::screenColors(int brightness) {
    // For level 50, t = 0.5 gives a top of (0.5, 0.46, 0.3) and a bottom of (0.425, 0.3, 0.125).
    // Level 0 or below clamps t to 0.08, so the screen keeps a faint glow.
    const double t = std::max(brightness / 100.0, kMinimumGlow);
    return {srgb(t, 0.92 * t, 0.6 * t), srgb(0.85 * t, 0.6 * t, 0.25 * t)};
}

void DisplayThumbnail::paint(QPainter& painter, const QRectF& rect, int brightness, bool dimmed, bool cursorHere) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(continuousRoundedRect(rect, kBezelRadius), QColor::fromRgbF(0, 0, 0, 0.7f));
    // The screen sits 2 inside the bezel on every side, so the dark bezel shows as a 2-wide frame
    // around it.
    const QRectF screen = rect.adjusted(kScreenInset, kScreenInset, -kScreenInset, -kScreenInset);
    const auto [top, bottom] = screenColors(brightness);
    QLinearGradient g(screen.topLeft(), screen.bottomRight());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    const QPainterPath screenShape = continuousRoundedRect(screen, kScreenRadius);
    painter.fillPath(screenShape, g);
    // The veil fills the same shape as the gradient, so it darkens only the screen and never the
    // bezel.
    if (dimmed) painter.fillPath(screenShape, QColor::fromRgbF(0, 0, 0, 0.45f));
    const double w = cursorHere ? 1.2 : 0.5;
    const QColor edge = cursorHere ? system::accent() : QColor::fromRgbF(1, 1, 1, 0.08f);
    // The edge is stroked on a rect inset by half its width, with the radius reduced by the same
    // half, so the line stays inside `rect` and follows the bezel's curve. With the pointer on the
    // display it is 1.2 wide in the accent colour; otherwise it is 0.5 wide in a faint white.
    painter.strokePath(continuousRoundedRect(rect.adjusted(w / 2, w / 2, -w / 2, -w / 2), kBezelRadius - w / 2), QPen(edge, w));
    painter.restore();
}

void DisplayThumbnail::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(rect()), brightness_, dimmed_, cursorHere_);
}

}  // namespace halvane::ui
