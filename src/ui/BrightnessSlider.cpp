#include "ui/BrightnessSlider.hpp"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "ui/Style.hpp"
#include "ui/Symbols.hpp"

namespace halvane::ui {

namespace {
constexpr double K = BrightnessSliderModel::kKnobDiameter;
constexpr double T = BrightnessSliderModel::kTrackThickness;
constexpr double kGlowRadius = 4.0;
constexpr double kKnobSymbolSize = 9.0;
}  // namespace

BrightnessSlider::BrightnessSlider(double value, OnChange onChange, double lower, double upper, QWidget* parent)
    : QWidget(parent), model_(lower, upper), onChange_(std::move(onChange)) {
    model_.setValue(value);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(22);
    setCursor(Qt::PointingHandCursor);
}

void BrightnessSlider::setValue(double value) {
    model_.setValue(value);
    update();
}

QSize BrightnessSlider::sizeHint() const { return {200, 22}; }

void BrightnessSlider::paint(QPainter& painter, const QRectF& rect, const SliderGeometry& g, double lower, double upper) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double cy = rect.center().y();
    // 1. Track, inset by half the knob at both ends, with a faint inner border.
    const QRectF track(rect.left() + K / 2, cy - T / 2, std::max(rect.width() - K, 0.0), T);
    painter.fillPath(capsule(track), QColor::fromRgbF(0, 0, 0, 0.35f));
    painter.strokePath(capsule(track.adjusted(0.25, 0.25, -0.25, -0.25)), QPen(QColor::fromRgbF(1, 1, 1, 0.04f), 0.5));
    // 2. Fill from the leading edge to the knob's centre, glowing with the level.
    const QRectF fill(rect.left(), cy - T / 2, g.fillWidth, T);
    const QPainterPath fillShape = capsule(fill);
    const double span = upper - lower;
    const double glow = span != 0.0 ? std::clamp((g.shownValue - lower) / span, 0.0, 1.0) * 0.35 : 0.0;
    if (glow > 0) paintShadow(painter, fillShape, withOpacity(system::orange(), glow), kGlowRadius, QPointF(0, 0));
    QLinearGradient warm(fill.topLeft(), fill.topRight());
    warm.setColorAt(0.0, srgb(0.3, 0.2, 0.1));
    warm.setColorAt(0.5, srgb(1.0, 0.72, 0.3));
    warm.setColorAt(1.0, srgb(1.0, 0.92, 0.55));
    painter.fillPath(fillShape, warm);
    // 3. Knob.
    const QRectF knob(rect.left() + g.knobX, cy - K / 2, K, K);
    QPainterPath knobShape;
    knobShape.addEllipse(knob);
    paintShadow(painter, knobShape, QColor::fromRgbF(0, 0, 0, 0.25f), 2.0, QPointF(0, 1));
    painter.fillPath(knobShape, Qt::white);
    QPainterPath knobEdge;
    knobEdge.addEllipse(knob.adjusted(0.25, 0.25, -0.25, -0.25));
    painter.strokePath(knobEdge, QPen(QColor::fromRgbF(0, 0, 0, 0.08f), 0.5));
    QLinearGradient sun(0, 0, 0, 1);
    sun.setCoordinateMode(QGradient::ObjectBoundingMode);
    sun.setColorAt(0, srgb(1.0, 0.78, 0.25));
    sun.setColorAt(1, srgb(1.0, 0.55, 0.18));
    Symbols::draw(painter, "sun.max.fill", knob, kKnobSymbolSize, sun, QFont::Bold);
    painter.restore();
}

void BrightnessSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(rect()), model_.geometry(width()), model_.lower(), model_.upper());
}

void BrightnessSlider::moved(double x) {
    if (auto r = model_.dragMoved(x, width())) {
        update();
        if (onChange_) onChange_(*r);
    }
}

void BrightnessSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    dragging_ = true;
    moved(event->position().x());
}

void BrightnessSlider::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) moved(event->position().x());
}

void BrightnessSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !dragging_) return QWidget::mouseReleaseEvent(event);
    dragging_ = false;
    model_.dragEnded();
    update();
}

}  // namespace halvane::ui
