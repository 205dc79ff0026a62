/*
 * A horizontal brightness slider widget. BrightnessSliderModel holds the value, the range and the
 * drag state, and turns a widget width into geometry. The widget paints from that geometry, turns
 * arrow, page, Home and End keys and left-button drags into values, and reports each one through
 * onChange_. A factory installed once per process gives every BrightnessSlider a SliderAccessible,
 * which exposes the owner's value text and the numbers. disconnect stops the callbacks and ends
 * any drag that is under way.
 */
#include "ui/BrightnessSlider.hpp"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "ui/Style.hpp"
#include "ui/Symbols.hpp"

namespace halvane::ui {

namespace {
// Short names for the model's knob diameter and track thickness, so the drawing uses the same
// sizes as the model's geometry.
constexpr double K = BrightnessSliderModel::kKnobDiameter;
constexpr double T = BrightnessSliderModel::kTrackThickness;
constexpr double kGlowRadius = 4.0;
constexpr double kKnobSymbolSize = 9.0;
// Page Up and Page Down move the value by this many units.
constexpr double kPageStep = 10.0;

// What assistive technologies see of the slider: its name, the owner's value text, and the numbers.
class SliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit SliderAccessible(BrightnessSlider* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}
    // Hands out this object as the value interface, so assistive tools can ask for the numbers;
    // every other interface type goes to the base class.
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return slider()->accessibleValueText();
        return QAccessibleWidget::text(t);
    }
    // During a drag this reports the drag value, otherwise the committed value.
    QVariant currentValue() const override { return slider()->model().dragValue().value_or(slider()->model().value()); }
    // Writes from assistive technologies are ignored; the value changes only through keys and the
    // pointer.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return slider()->model().upper(); }
    QVariant minimumValue() const override { return slider()->model().lower(); }
    QVariant minimumStepSize() const override { return 1.0; }

private:
    BrightnessSlider* slider() const { return static_cast<BrightnessSlider*>(widget()); }
};

// Returns nullptr for any object that is not a BrightnessSlider, so Qt falls back to its other
// factories for it.
QAccessibleInterface* sliderAccessibleFactory(const QString&, QObject* object) {
    if (auto* slider = dynamic_cast<BrightnessSlider*>(object)) return new SliderAccessible(slider);
    return nullptr;
}
}  // namespace

BrightnessSlider::BrightnessSlider(double value, OnChange onChange, double lower, double upper, QWidget* parent)
    : QWidget(parent), model_(lower, upper), onChange_(std::move(onChange)) {
    model_.setValue(value);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(22);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // A function-local static runs the lambda once per process, however many sliders are built, so
    // the factory is installed only once.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(sliderAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
}

void BrightnessSlider::setAccessibleValueText(const QString& text) {
    // An unchanged text sends no accessibility event; a changed one announces the model's
    // committed value.
    if (text == accessibleValueText_) return;
    accessibleValueText_ = text;
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, model_.value());
        QAccessible::updateAccessibility(&event);
    }
}

void BrightnessSlider::disconnect() {
    // With the callback cleared, later key or drag input still moves the knob but reaches no
    // owner. Ending the drag makes the display fall back to the model's committed value.
    onChange_ = nullptr;
    if (dragging_) {
        dragging_ = false;
        model_.dragEnded();
        update();
    }
}

void BrightnessSlider::setValue(double value) {
    model_.setValue(value);
    update();
}

QSize BrightnessSlider::sizeHint() const { return {200, 22}; }

// Draws the track, then the fill, then the knob. g.fillWidth and g.knobX are offsets from
// rect.left().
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
    // The glow's opacity follows the level: with range 0...100 and a shown value of 50 it is 0.5 ×
    // 0.35 = 0.175. A zero span gives no glow instead of dividing by zero.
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
    // In bounding-box mode the gradient runs from the top to the bottom of the area it fills,
    // whatever the knob's position.
    sun.setCoordinateMode(QGradient::ObjectBoundingMode);
    sun.setColorAt(0, srgb(1.0, 0.78, 0.25));
    sun.setColorAt(1, srgb(1.0, 0.55, 0.18));
    Symbols::draw(painter, "sun.max.fill", knob, kKnobSymbolSize, sun, QFont::Bold);
    painter.restore();
}

void BrightnessSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const SliderGeometry g = model_.geometry(width());
    paint(p, QRectF(rect()), g, model_.lower(), model_.upper());
    if (hasFocus()) {
        // The keyboard focus: a ring around the knob in the accent colour.
        p.setRenderHint(QPainter::Antialiasing);
        // No left offset is needed here, because rect() of the widget itself starts at 0.
        const QRectF knob(g.knobX, height() / 2.0 - K / 2, K, K);
        p.setPen(QPen(system::accent(), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(knob.adjusted(-1.5, -1.5, 1.5, 1.5));
    }
}

void BrightnessSlider::keyPressEvent(QKeyEvent* event) {
    // Rounding first makes steps land on whole numbers: 41.6 becomes 42, so Right gives 43.
    const double current = roundHalfAwayFromZero(model_.value());
    double target = current;
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Down: target = current - 1; break;
        case Qt::Key_Right:
        case Qt::Key_Up: target = current + 1; break;
        case Qt::Key_PageDown: target = current - kPageStep; break;
        case Qt::Key_PageUp: target = current + kPageStep; break;
        case Qt::Key_Home: target = model_.lower(); break;
        case Qt::Key_End: target = model_.upper(); break;
        default: return QWidget::keyPressEvent(event);
    }
    event->accept();
    // The key is accepted but does nothing, so it does not reach the parent either.
    if (dragging_) return;  // the pointer has the slider
    target = std::clamp(target, model_.lower(), model_.upper());
    // Against a limit the clamp returns the current value, for example Up at the upper bound, so
    // there is no repaint and no callback.
    if (target == current) return;
    // Shown at once; the owner confirms it with setValue once the level is written.
    model_.setValue(target);
    update();
    if (onChange_) onChange_(target);
}

void BrightnessSlider::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void BrightnessSlider::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void BrightnessSlider::moved(double x) {
    // Repaints and calls the owner only when the model returns a value for this position.
    if (auto r = model_.dragMoved(x, width())) {
        update();
        if (onChange_) onChange_(*r);
    }
}

void BrightnessSlider::mousePressEvent(QMouseEvent* event) {
    // Other buttons go to QWidget and do not start a drag.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    dragging_ = true;
    moved(event->position().x());
}

void BrightnessSlider::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) moved(event->position().x());
}

void BrightnessSlider::mouseReleaseEvent(QMouseEvent* event) {
    // A release without a drag (for example after disconnect ended it) goes to QWidget.
    if (event->button() != Qt::LeftButton || !dragging_) return QWidget::mouseReleaseEvent(event);
    dragging_ = false;
    model_.dragEnded();
    update();
}

}  // namespace halvane::ui
