/*
 * Small painted controls for the options panels: a divider, a mini switch, a checkbox, a slider
 * and a menu-style choice. Each keeps its Qt base class's state and signals and replaces only
 * painting and sizing, plus the slider's mouse handling. All draw at 40 % opacity while disabled
 * and an accent ring while focused. showChecked and showPosition set a value with the control's
 * signals blocked, so a shown value never reaches the connected handlers.
 */
#include "ui/popover/PanelControls.hpp"

#include <QFontMetricsF>
#include <QAbstractItemView>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

#include "ui/Style.hpp"
#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"

namespace halvane::ui {

namespace {

// Mini switch.
constexpr double kSwitchWidth = 26.0;
// The knob's diameter is kSwitchHeight - 2 * kSwitchKnobInset = 12.
constexpr double kSwitchHeight = 15.0;
constexpr double kSwitchKnobInset = 1.5;
// Checkbox.
constexpr double kBoxSide = 12.0;
constexpr double kBoxRadius = 3.0;
constexpr double kBoxLabelGap = 5.0;
constexpr double kBoxLabelSize = 10.0;
// Small slider.
constexpr double kTrack = 4.0;
// Height of the slider widget; the track and knob are centred vertically within it.
constexpr int kSliderHeight = 18;
// Menu-style choice.
constexpr double kChoiceText = 10.5;
constexpr double kChoicePadH = 9.0;
constexpr double kChoiceChevron = 7.0;

QFont boxLabelFont() { return uiFont(kBoxLabelSize); }
QFont choiceFont() { return uiFont(kChoiceText); }

void focusRing(QPainter& p, const QPainterPath& shape) {
    // save and restore keep the ring's antialiasing and pen from leaking into the caller's
    // painting.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.strokePath(shape, QPen(system::accent(), 1.5));
    p.restore();
}

// The off state's track and the neutral faces: the quaternary label style, a little stronger.
QColor neutralFace(bool pressed) { return withOpacity(labelColor(3), pressed ? 1.4 : 1.0); }

}  // namespace

// ---- PanelDivider ---------------------------------------------------------------------------------------------

PanelDivider::PanelDivider(QWidget* parent) : QWidget(parent) {
    // One pixel high, stretching across the row, and transparent for clicks.
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PanelDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), withOpacity(labelColor(1), 0.4));
}

// ---- SwitchToggle ---------------------------------------------------------------------------------------------

SwitchToggle::SwitchToggle(const QString& accessibleName, QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(accessibleName);
}

void SwitchToggle::showChecked(bool on) {
    const QSignalBlocker blocker(this);
    setChecked(on);
}

// 28 by 17: one pixel of room on each side for the focus ring, which is drawn one pixel outside
// the track.
QSize SwitchToggle::sizeHint() const { return {int(kSwitchWidth) + 2, int(kSwitchHeight) + 2}; }

void SwitchToggle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(1, (height() - kSwitchHeight) / 2.0, kSwitchWidth, kSwitchHeight);
    const QPainterPath shape = capsule(track);
    const double enabledOpacity = isEnabled() ? 1.0 : 0.4;
    p.setOpacity(enabledOpacity);
    if (isChecked()) {
        p.fillPath(shape, system::accent());
    } else {
        p.fillPath(shape, isDark() ? QColor::fromRgbF(1, 1, 1, 0.16f) : QColor::fromRgbF(0, 0, 0, 0.14f));
    }
    const double d = kSwitchHeight - 2 * kSwitchKnobInset;
    // The knob sits 1.5 inside the track's end: unchecked x = 1 + 1.5 = 2.5; checked x = 27 - 1.5
    // - 12 = 13.5.
    const double x = isChecked() ? track.right() - kSwitchKnobInset - d : track.left() + kSwitchKnobInset;
    const QRectF knob(x, track.top() + kSwitchKnobInset, d, d);
    QPainterPath knobShape;
    knobShape.addEllipse(knob);
    p.fillPath(knobShape, Qt::white);
    p.strokePath(knobShape, QPen(QColor::fromRgbF(0, 0, 0, 0.12f), 0.5));
    // Opacity returns to full so the focus ring is drawn at full strength even on a disabled
    // switch.
    p.setOpacity(1.0);
    if (hasFocus()) focusRing(p, capsule(track.adjusted(-1, -1, 1, 1)));
}

// ---- CheckControl ---------------------------------------------------------------------------------------------

CheckControl::CheckControl(const QString& label, const QString& accessibleName, QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setText(label);
    setAccessibleName(accessibleName);
}

void CheckControl::setLabel(const QString& label) {
    // An unchanged label skips the relayout and repaint.
    if (label == text()) return;
    setText(label);
    updateGeometry();
    update();
}

QSize CheckControl::sizeHint() const {
    // The box alone needs 14 by 14; a label adds gap 5, its advance and 2 more, and the height
    // becomes the larger of 14 and the font's height.
    double w = kBoxSide + 2;
    double h = kBoxSide + 2;
    if (!text().isEmpty()) {
        const QFontMetricsF fm(boxLabelFont());
        w += kBoxLabelGap + fm.horizontalAdvance(text()) + 2;
        h = std::max(h, fm.height());
    }
    return {int(std::ceil(w)), int(std::ceil(h))};
}

void CheckControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : 0.4);
    const QRectF box(1, (height() - kBoxSide) / 2.0, kBoxSide, kBoxSide);
    const QPainterPath shape = continuousRoundedRect(box, kBoxRadius);
    if (isChecked()) {
        p.fillPath(shape, system::accent());
        QPainterPath tick;
        // The tick's three points are placed relative to the box so it scales with kBoxSide.
        tick.moveTo(box.left() + 3.0, box.center().y() + 0.2);
        tick.lineTo(box.left() + 5.2, box.bottom() - 3.2);
        tick.lineTo(box.right() - 2.8, box.top() + 3.2);
        p.strokePath(tick, QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    } else {
        p.fillPath(shape, isDark() ? QColor::fromRgbF(1, 1, 1, 0.08f) : QColor::fromRgbF(1, 1, 1, 0.9f));
        p.strokePath(continuousRoundedRect(box.adjusted(0.4, 0.4, -0.4, -0.4), kBoxRadius),
                     QPen(isDark() ? QColor::fromRgbF(1, 1, 1, 0.3f) : QColor::fromRgbF(0, 0, 0, 0.3f), 0.8));
    }
    if (!text().isEmpty()) {
        p.setFont(boxLabelFont());
        p.setPen(labelColor(1));
        // The label starts one pixel past the gap after the box and is kept to one line.
        p.drawText(QRectF(box.right() + kBoxLabelGap + 1, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   text());
    }
    p.setOpacity(1.0);
    if (hasFocus()) focusRing(p, continuousRoundedRect(box.adjusted(-1.5, -1.5, 1.5, 1.5), kBoxRadius + 1));
}

// ---- KitSlider ------------------------------------------------------------------------------------------------

KitSlider::KitSlider(int minimum, int maximum, const QString& accessibleName, QWidget* parent)
    : QSlider(Qt::Horizontal, parent) {
    setRange(minimum, maximum);
    setSingleStep(1);
    setPageStep(10);
    setTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(accessibleName);
}

void KitSlider::showPosition(int position) {
    if (isSliderDown()) return;  // the user's drag owns it
    const QSignalBlocker blocker(this);
    // A stored value outside the range is shown at the nearest end: with range 0 to 100, 130 shows
    // at 100.
    setValue(std::clamp(position, minimum(), maximum()));
    update();
}

QPoint KitSlider::pointFor(int position) const {
    // The span is at least 1 so a range with equal ends does not divide by zero; the minimum maps
    // to kKnob / 2 and the maximum to width - kKnob / 2.
    const double span = std::max(1, maximum() - minimum());
    const double x = kKnob / 2 + (position - minimum()) / span * std::max(width() - kKnob, 0.0);
    return {int(std::lround(x)), height() / 2};
}

QSize KitSlider::sizeHint() const { return {160, kSliderHeight}; }
QSize KitSlider::minimumSizeHint() const { return {int(kKnob) * 2, kSliderHeight}; }

int KitSlider::positionAt(double x) const {
    const double usable = std::max(width() - kKnob, 0.0);
    // The inverse of pointFor: x is clamped to the usable run and rounded to the nearest step.
    // With range 0 to 100 and usable 140, x = kKnob / 2 + 70 gives 50. A widget too narrow to have
    // a usable run answers the minimum.
    const double f = usable > 0 ? std::clamp((x - kKnob / 2) / usable, 0.0, 1.0) : 0.0;
    return minimum() + int(std::lround(f * (maximum() - minimum())));
}

void KitSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    setFocus(Qt::MouseFocusReason);
    // Marking the slider down first makes showPosition leave the knob alone for the whole drag;
    // the knob then jumps to the clicked point.
    setSliderDown(true);
    setSliderPosition(positionAt(event->position().x()));
    event->accept();
}

void KitSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!isSliderDown()) {
        event->ignore();
        return;
    }
    setSliderPosition(positionAt(event->position().x()));
    event->accept();
}

void KitSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !isSliderDown()) {
        event->ignore();
        return;
    }
    // The release point is taken once more before the drag ends, so the final value matches where
    // the button came up.
    setSliderPosition(positionAt(event->position().x()));
    setSliderDown(false);
    event->accept();
}

void KitSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : 0.4);
    const double cy = height() / 2.0;
    const double usable = std::max(width() - kKnob, 0.0);
    const int span = maximum() - minimum();
    const double f = span > 0 ? double(sliderPosition() - minimum()) / span : 0.0;
    // knobX is the knob's left edge; its centre at kKnob / 2 + knobX agrees with pointFor and
    // positionAt.
    const double knobX = f * usable;
    const QRectF track(kKnob / 2, cy - kTrack / 2, usable, kTrack);
    p.fillPath(capsule(track), isDark() ? QColor::fromRgbF(0, 0, 0, 0.35f) : QColor::fromRgbF(0, 0, 0, 0.12f));
    // The filled part is at least kTrack wide so its capsule still shows at the minimum.
    const QRectF fill(kKnob / 2, cy - kTrack / 2, std::max(knobX, kTrack), kTrack);
    p.fillPath(capsule(fill), system::accent());
    const QRectF knob(knobX, cy - kKnob / 2, kKnob, kKnob);
    QPainterPath knobShape;
    knobShape.addEllipse(knob);
    // The shadow is painted before the knob's face so the face covers its inner part.
    paintShadow(p, knobShape, QColor::fromRgbF(0, 0, 0, 0.25f), 1.5, QPointF(0, 0.5));
    p.fillPath(knobShape, Qt::white);
    QPainterPath edge;
    edge.addEllipse(knob.adjusted(0.25, 0.25, -0.25, -0.25));
    p.strokePath(edge, QPen(QColor::fromRgbF(0, 0, 0, 0.1f), 0.5));
    p.setOpacity(1.0);
    if (hasFocus()) {
        QPainterPath ring;
        ring.addEllipse(knob.adjusted(-1.5, -1.5, 1.5, 1.5));
        focusRing(p, ring);
    }
}

// ---- ChoiceMenu -----------------------------------------------------------------------------------------------

ChoiceMenu::ChoiceMenu(const QStringList& labels, const QString& accessibleName, int width, QWidget* parent)
    : QComboBox(parent), width_(width) {
    addItems(labels);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(choiceFont());
    setAccessibleName(accessibleName);
}

QSize ChoiceMenu::sizeHint() const {
    const QFontMetricsF fm(choiceFont());
    // The width is the one given at construction; the height is the font's line height plus 6.
    return {width_, int(std::ceil(fm.height() + 6))};
}

void ChoiceMenu::showPopup() {
    // The list's palette is rebuilt on each opening so it follows the current theme.
    QPalette menu = view()->palette();
    const QColor surface = thinMaterial(false);
    menu.setColor(QPalette::Base, surface);
    menu.setColor(QPalette::Window, surface);
    menu.setColor(QPalette::Text, over(labelColor(0), surface));
    menu.setColor(QPalette::Highlight, system::accent());
    menu.setColor(QPalette::HighlightedText, Qt::white);
    view()->setPalette(menu);
    view()->setFont(choiceFont());
    QComboBox::showPopup();
}

void ChoiceMenu::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : 0.4);
    const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = continuousRoundedRect(face, 5);
    // The face is drawn pressed while the popup's list is visible.
    p.fillPath(shape, neutralFace(view()->isVisible()));
    p.strokePath(shape, QPen(isDark() ? QColor::fromRgbF(1, 1, 1, 0.08f) : QColor::fromRgbF(0, 0, 0, 0.1f), 0.5));
    const QColor ink = labelColor(0);
    const double c = Symbols::extent(kChoiceChevron);
    // The text area leaves room on the right for the chevron plus 4 pixels and is elided to fit.
    const QRectF text(kChoicePadH, 0, width() - 2 * kChoicePadH - c - 4, height());
    p.setFont(choiceFont());
    p.setPen(ink);
    const QFontMetricsF fm(choiceFont());
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, fm.elidedText(currentText(), Qt::ElideRight, text.width()));
    // An up-down chevron: the menu opens on the chosen entry.
    const double cx = width() - kChoicePadH - c / 2;
    const double cy = height() / 2.0;
    QPainterPath up;
    up.moveTo(cx - 2.6, cy - 1.4);
    up.lineTo(cx, cy - 4.0);
    up.lineTo(cx + 2.6, cy - 1.4);
    QPainterPath down;
    down.moveTo(cx - 2.6, cy + 1.4);
    down.lineTo(cx, cy + 4.0);
    down.lineTo(cx + 2.6, cy + 1.4);
    const QPen pen(labelColor(1), 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.strokePath(up, pen);
    p.strokePath(down, pen);
    p.setOpacity(1.0);
    if (hasFocus()) focusRing(p, continuousRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 5));
}

}  // namespace halvane::ui
