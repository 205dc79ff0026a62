/*
 * Paints the update sheet's widgets with QPainter: a label whose colour is re-read on each paint,
 * a spoked spinner, the backdrop and sun glyph, an animated progress bar, phase and version chips,
 * capsule and link buttons, and two hand-drawn symbols. Each setter returns early when nothing
 * changed, except on its first call, which is detected by an empty accessible name or text, so
 * every widget gets its name and geometry once. The phase chip and the primary button own a
 * spinner child: they show or hide it from their setters and move it into place in paintEvent, and
 * the spinner's animation runs only while it is shown. Each sizeHint uses the same font and
 * padding numbers that the matching paintEvent lays out with.
 */
#include "ui/update/UpdateSheetParts.hpp"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

#include <algorithm>
#include <cmath>

#include "ui/PlainToolTip.hpp"
#include "ui/Style.hpp"
#include "ui/SunTickRing.hpp"
#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"

namespace halvane::ui {

namespace {

// Green for done chips and their checkmark; isDark() is read on every call, so the shade follows
// the current appearance.
QColor systemGreen() { return isDark() ? srgb(0.19, 0.82, 0.35) : srgb(0.16, 0.66, 0.27); }
QColor systemGray() { return srgb(0.56, 0.56, 0.58); }
// The warm pair, top-left to bottom-right, shared by the offered version chip and the primary
// button gradients.
QColor warmStart() { return srgb(1.0, 0.72, 0.30); }
QColor warmEnd() { return srgb(0.95, 0.45, 0.20); }

}  // namespace

// ---- SheetLabel ------------------------------------------------------------------------------------------

SheetLabel::SheetLabel(const QString& text, QFont font, ColorFn color, QWidget* parent)
    : QLabel(parent), color_(std::move(color)) {
    // Plain text shows any markup characters as typed, and no interaction means the text can't be
    // selected and links don't react.
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setFont(font);
    setText(text);
}

void SheetLabel::paintEvent(QPaintEvent* event) {
    // The colour follows the appearance; the palette changes (and asks for another paint) only when it does.
    const QColor wanted = color_();
    if (palette().color(QPalette::WindowText) != wanted) {
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, wanted);
        setPalette(pal);
    }
    QLabel::paintEvent(event);
}

// ---- SheetSpinner ---------------------------------------------------------------------------------------------

SheetSpinner::SheetSpinner(double diameter, QColor tint, QWidget* parent) : QWidget(parent), tint_(tint) {
    // Rounded up so a fractional diameter still fits, e.g. 12.5 gives a 13 × 13 widget.
    setFixedSize(int(std::ceil(diameter)), int(std::ceil(diameter)));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    turn_.setStartValue(0.0);
    turn_.setEndValue(1.0);
    turn_.setDuration(1000);
    // A loop count of -1 repeats until hideEvent stops it.
    turn_.setLoopCount(-1);
    // Eight steps a turn: a paint only when the leading spoke moves, not on every animation tick.
    QObject::connect(&turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // The value runs 0 to 1 each second, e.g. 0.6 gives 4.8, then spoke 4; the modulo folds
        // the end value 1.0 back to spoke 0.
        const int lead = int(v.toDouble() * 8) % 8;
        // lead_ starts at -1, so the first value always paints.
        if (lead == lead_) return;
        lead_ = lead;
        update();
    });
}

void SheetSpinner::setTint(QColor tint) {
    tint_ = tint;
    update();
}

void SheetSpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Started on show and stopped on hide, so a hidden spinner gets no animation ticks.
    turn_.start();
}

void SheetSpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    turn_.stop();
}

void SheetSpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = QRectF(rect()).center();
    const double r = std::min(width(), height()) / 2.0;
    // Before the first tick lead_ is -1; clamping makes spoke 0 the leader.
    const int lead = std::max(0, lead_);
    // Spoke width is 22% of the radius but at least 1, e.g. diameter 12 gives r 6 and w 1.32.
    const double w = std::max(1.0, r * 0.22);
    for (int i = 0; i < 8; ++i) {
        // Spoke 0 points straight up; with y growing downwards the rest follow clockwise in 45°
        // steps.
        const double angle = i * M_PI / 4 - M_PI / 2;
        // Age is how many steps a spoke trails the leader: with lead 2, spoke 0 has age 2 and
        // alpha × 0.8, spoke 3 has age 7 and alpha × 0.3.
        const int age = (lead - i + 8) % 8;
        QColor color = tint_;
        // Scales the tint's own alpha, so a translucent tint stays translucent on the leading
        // spoke.
        color.setAlphaF(float(tint_.alphaF() * (1.0 - age * 0.1)));
        p.setPen(QPen(color, w, Qt::SolidLine, Qt::RoundCap));
        // Each spoke runs from 45% of the radius out to the radius less half the pen width, so the
        // round cap stays inside the widget.
        p.drawLine(QPointF(c.x() + std::cos(angle) * r * 0.45, c.y() + std::sin(angle) * r * 0.45),
                   QPointF(c.x() + std::cos(angle) * (r - w / 2), c.y() + std::sin(angle) * (r - w / 2)));
    }
}

// ---- Backdrop and sun glyph ----------------------------------------------------------------------------

void paintUpdateSheetBackdrop(QPainter& p, const QRectF& rect) {
    // The base material, then two faint washes that fade to transparent: warm from the top-left
    // corner (radius 480) and cool from the bottom-right (radius 460).
    p.fillRect(rect, windowMaterial(false));
    QRadialGradient warm(rect.topLeft(), 480);
    warm.setColorAt(0, srgb(1.0, 0.84, 0.55, 0.10));
    warm.setColorAt(1, srgb(1.0, 0.84, 0.55, 0.0));
    p.fillRect(rect, warm);
    QRadialGradient cool(rect.bottomRight(), 460);
    cool.setColorAt(0, srgb(0.45, 0.55, 1.0, 0.06));
    cool.setColorAt(1, srgb(0.45, 0.55, 1.0, 0.0));
    p.fillRect(rect, cool);
}

void paintUpdateSunGlyph(QPainter& p, const QRectF& frame) {
    // save and restore keep the render hint, pen and brush from leaking into the caller's painter.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = frame.center();
    const QPainterPath tile = continuousRoundedRect(frame, 14);
    // The whole stack's shadow, cast by the tile.
    paintShadow(p, tile, withOpacity(system::orange(), 0.35), 8, {0, 3});
    // Glow: a circle as wide as the frame whose gradient runs on to 36 from the centre.
    {
        QRadialGradient glow(c, 36);
        glow.setColorAt(0, withOpacity(system::yellow(), 0.45));
        glow.setColorAt(0.5, withOpacity(system::orange(), 0.18));
        glow.setColorAt(1, QColor(0, 0, 0, 0));
        QPainterPath circle;
        circle.addEllipse(c, frame.width() / 2, frame.height() / 2);
        // The circle gets its own yellow shadow before its gradient fill.
        paintShadow(p, circle, withOpacity(system::yellow(), 0.25), 5, {0, 0});
        p.fillPath(circle, glow);
    }
    QLinearGradient fill(frame.topLeft(), frame.bottomRight());
    fill.setColorAt(0, srgb(1.0, 0.78, 0.3));
    fill.setColorAt(1, srgb(0.95, 0.45, 0.2));
    p.fillPath(tile, fill);
    p.setPen(QPen(srgb(1, 1, 1, 0.18), 0.5));
    // Inset by a quarter pixel so the half-pixel hairline sits inside the tile.
    p.drawPath(continuousRoundedRect(frame.adjusted(0.25, 0.25, -0.25, -0.25), 14));
    // A square of Symbols::extent(26) centred on the frame.
    const QRectF sunBox(c.x() - Symbols::extent(26) / 2, c.y() - Symbols::extent(26) / 2, Symbols::extent(26), Symbols::extent(26));
    // A dark copy half a pixel lower, drawn first, acts as a drop shadow under the white sun.
    Symbols::draw(p, QStringLiteral("sun.max.fill"), sunBox.translated(0, 0.5), 26, QColor(0, 0, 0, 64), QFont::DemiBold);
    Symbols::draw(p, QStringLiteral("sun.max.fill"), sunBox, 26, QColor(255, 255, 255), QFont::DemiBold);
    // A 13.5-wide tick ring centred on the sun.
    SunTickRing::paint(p, QRectF(c.x() - 6.75, c.y() - 6.75, 13.5, 13.5),
                       SunTickRingStyle{.count = 32, .lineWidth = 0.8, .tickLengthFraction = 0.2, .opacity = 0.7, .rotation = 0,
                                        .tint = srgb(0.75, 0.4, 0.05)});
    p.restore();
}

UpdateSunGlyph::UpdateSunGlyph(QWidget* parent) : QWidget(parent) {
    setFixedSize(56 + 24, 56 + 24);  // the glow and shadow bleed past the 56 frame
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void UpdateSunGlyph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The 56 frame sits 12 in from each edge of the 80 × 80 widget.
    paintUpdateSunGlyph(p, QRectF(12, 12, 56, 56));
}

// ---- Progress bar ----------------------------------------------------------------------------------------

GradientProgressBar::GradientProgressBar(QWidget* parent) : QProgressBar(parent) {
    // A range of 0..1000 stores the fraction in thousandths, e.g. 0.4567 becomes 457.
    setRange(0, 1000);
    setValue(0);
    setTextVisible(false);
    setFixedHeight(6);
    setAccessibleName(QStringLiteral("Update progress"));
    animation_.setDuration(kAnimationMs);
    animation_.setEasingCurve(QEasingCurve::InOutQuad);
    QObject::connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // shown_ drives the painting; the QProgressBar value is set once, to the target.
        shown_ = v.toDouble();
        update();
    });
}

void GradientProgressBar::setProgress(double fraction) {
    const double target = clampedProgress(fraction);
    // Skips only when the target is unchanged and nothing is animating; during an animation the
    // same target restarts it from the current shown_ with the full duration.
    if (target == target_ && animation_.state() != QAbstractAnimation::Running) return;
    target_ = target;
    setValue(int(std::lround(target * 1000)));
    animation_.stop();
    // A hidden bar jumps straight to the target with no animation.
    if (!isVisible()) {
        shown_ = target;
        update();
        return;
    }
    // Starting from shown_ means a new target mid-animation continues from where the fill is now.
    animation_.setStartValue(shown_);
    animation_.setEndValue(target);
    animation_.start();
}

void GradientProgressBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect());
    p.fillPath(capsule(track), QColor(0, 0, 0, int(0.3 * 255)));
    p.setPen(QPen(srgb(1, 1, 1, 0.05), 0.5));
    p.drawPath(capsule(track.adjusted(0.25, 0.25, -0.25, -0.25)));
    const double progress = clampedProgress(shown_);
    // The fill is at least 6 wide (the bar's height), so at zero it is a round dot; e.g. width 300
    // at 0.01 gives 3, raised to 6.
    const QRectF fillRect(0, 0, std::max(track.width() * progress, 6.0), track.height());
    const QPainterPath fillShape = capsule(fillRect);
    // The glow's opacity grows with progress, up to 0.35 when full; at zero no glow is painted.
    if (progress > 0) paintShadow(p, fillShape, withOpacity(system::orange(), 0.35 * progress), 4, {0, 0});
    QLinearGradient fill(fillRect.topLeft(), fillRect.topRight());
    fill.setColorAt(0, srgb(0.30, 0.20, 0.10));
    fill.setColorAt(0.5, srgb(1.00, 0.72, 0.30));
    fill.setColorAt(1, srgb(1.00, 0.92, 0.55));
    p.fillPath(fillShape, fill);
}

// ---- Phase chip -----------------------------------------------------------------------------------------

PhaseChip::PhaseChip(std::size_t index, QWidget* parent) : QWidget(parent), index_(index) {
    // An 8-wide spinner fills the 8 × 8 icon slot drawn at x 7.
    spinner_ = new SheetSpinner(8, labelColor(0), this);
    spinner_->hide();
    setState(PhaseChipState::pending);
}

void PhaseChip::setState(PhaseChipState state) {
    // The accessible name is empty only before the constructor's call, so that first
    // setState(pending) always runs even though state_ already starts as pending.
    if (state == state_ && !accessibleName().isEmpty()) return;  // a progress step redraws nothing here
    state_ = state;
    setAccessibleName(QString::fromStdString(chipAccessibleText(index_, state)));
    spinner_->setTint(labelColor(0));
    // Only the active state shows the spinner; paintEvent draws the other states' icons.
    spinner_->setVisible(state == PhaseChipState::active);
    // sizeHint's font weight depends on the state, so the width can change.
    updateGeometry();
    update();
}

QSize PhaseChip::sizeHint() const {
    const QFontMetricsF m(uiFont(10, state_ == PhaseChipState::pending ? QFont::Normal : QFont::Medium));
    // 7 left padding, 8 icon, 4 gap, the label, then 7 right padding; pending uses Normal weight
    // and the others Medium.
    const double w = 7 + 8 + 4 + m.horizontalAdvance(QString::fromUtf8(kPhaseChipLabels[index_])) + 7;
    return QSize(int(std::ceil(w)), int(std::ceil(m.height() + 6)));
}

void PhaseChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor foreground, fillColor, stroke;
    switch (state_) {
        case PhaseChipState::pending:
            foreground = withOpacity(labelColor(1), 0.7);
            fillColor = withOpacity(systemGray(), 0.08);
            stroke = srgb(1, 1, 1, 0.05);
            break;
        case PhaseChipState::active:
            foreground = labelColor(0);
            fillColor = withOpacity(system::orange(), 0.12);
            stroke = withOpacity(system::orange(), 0.35);
            break;
        case PhaseChipState::done:
            foreground = labelColor(1);
            fillColor = withOpacity(systemGreen(), 0.08);
            stroke = withOpacity(systemGreen(), 0.25);
            break;
    }
    const QRectF box = QRectF(rect());
    p.fillPath(capsule(box), fillColor);
    p.setPen(QPen(stroke, 0.5));
    p.drawPath(capsule(box.adjusted(0.25, 0.25, -0.25, -0.25)));
    // The icon slot is vertically centred, 7 in from the left.
    const QRectF icon(7, (height() - 8) / 2.0, 8, 8);
    if (state_ == PhaseChipState::pending) {
        p.setPen(QPen(withOpacity(foreground, 0.5), 1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(icon.adjusted(0.5, 0.5, -0.5, -0.5));
    } else if (state_ == PhaseChipState::done) {
        // The checkmark box is widened by 1 on each side, to 10 × 10.
        Symbols::draw(p, QStringLiteral("checkmark"), icon.adjusted(-1, -1, 1, 1), 7, systemGreen(), QFont::Bold);
    } else {
        // The spinner paints itself as a child; this only keeps it positioned on the icon slot.
        spinner_->move(int(icon.x()), int(icon.y()));
    }
    p.setPen(foreground);
    p.setFont(uiFont(10, state_ == PhaseChipState::pending ? QFont::Normal : QFont::Medium));
    // The text box runs from 4 past the icon to the widget's right edge; with left alignment the 7
    // right padding stays as slack.
    p.drawText(QRectF(icon.right() + 4, 0, width() - icon.right() - 4, height()), Qt::AlignVCenter | Qt::AlignLeft,
               QString::fromUtf8(kPhaseChipLabels[index_]));
}

// ---- Version chips ---------------------------------------------------------------------------------------

VersionChip::VersionChip(bool offered, QWidget* parent) : QWidget(parent), offered_(offered) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont VersionChip::font() const {
    // The offered chip is bolder; the family list is tried in order, with a monospace style hint.
    QFont f = uiFont(11, offered_ ? QFont::DemiBold : QFont::Medium);
    f.setStyleHint(QFont::Monospace);
    f.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"), QStringLiteral("monospace")});
    return f;
}

void VersionChip::setVersion(const QString& version) {
    // An empty accessible name marks the first call, which always runs even for an empty version.
    if (version == version_ && !accessibleName().isEmpty()) return;
    version_ = version;
    const QFontMetricsF m(font());
    // The 14 is 7 of padding on each side; the text is cut when it plus padding exceeds 170.
    elided_ = m.horizontalAdvance(version) + 14 > kMaxWidth;
    setAccessibleName(offered_ ? QStringLiteral("New version ") + version : QStringLiteral("Installed version ") + version);
    // The tooltip appears only when the text is cut and is cleared otherwise.
    setToolTip(elided_ ? plainToolTip(version) : QString());
    updateGeometry();
    update();
}

QSize VersionChip::sizeHint() const {
    const QFontMetricsF m(font());
    // The width is capped at kMaxWidth, e.g. a 200-wide version gives a 170-wide chip and
    // paintEvent elides it to 156.
    const double w = std::min<double>(m.horizontalAdvance(version_) + 14, kMaxWidth);
    return QSize(int(std::ceil(w)), int(std::ceil(m.height() + 4)));
}

void VersionChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0, 0, 0, 0);
    const QPainterPath shape = capsule(box);
    if (offered_) {
        paintShadow(p, shape, withOpacity(system::orange(), 0.3), 3, {0, 1});
        QLinearGradient fill(box.topLeft(), box.topRight());
        fill.setColorAt(0, warmStart());
        fill.setColorAt(1, warmEnd());
        p.fillPath(shape, fill);
        p.setPen(QColor(255, 255, 255));
    } else {
        p.fillPath(shape, withOpacity(labelColor(3), 0.6));
        p.setPen(labelColor(1));
    }
    p.setFont(font());
    const QFontMetricsF m(font());
    // Elides within the same 14 of padding that sizeHint adds, so a chip at its hinted width shows
    // an uncut version whole.
    const QString shown = m.elidedText(version_, Qt::ElideRight, box.width() - 14);
    p.drawText(box.adjusted(7, 0, -7, 0), Qt::AlignCenter, shown);
}

VersionArrow::VersionArrow(QWidget* parent) : QWidget(parent) { setFixedSize(12, 12); }

void VersionArrow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset 1 across and 2 down, so the arrow spans 10 × 8 in the 12 × 12 widget.
    drawArrowRight(p, QRectF(rect()).adjusted(1, 2, -1, -2), labelColor(2));
}

// ---- Buttons --------------------------------------------------------------------------------------------

SheetCapsuleButton::SheetCapsuleButton(bool primary, QWidget* parent) : QAbstractButton(parent), primary_(primary) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (primary_) {
        // Only the primary button gets a spinner; spinner_ stays null for secondary ones.
        spinner_ = new SheetSpinner(12, QColor(255, 255, 255), this);
        spinner_->hide();
    }
}

void SheetCapsuleButton::setButton(const SheetButton& button) {
    // An empty text marks the first call, so it always applies the button.
    if (button == button_ && !text().isEmpty()) return;
    button_ = button;
    const QString label = QString::fromStdString(button.label);
    setText(label);
    setAccessibleName(label);
    setToolTip(QString::fromStdString(button.toolTip));
    setEnabled(button.enabled);
    // Spinner visibility follows button.spinner; sizeHint adds room for it.
    if (spinner_) spinner_->setVisible(button.spinner);
    updateGeometry();
    update();
}

QSize SheetCapsuleButton::sizeHint() const {
    const QFont f = primary_ ? uiFont(12, QFont::DemiBold) : uiFont(13);
    const QFontMetricsF m(f);
    const double padX = primary_ ? 14 : 12;
    const double padY = primary_ ? 7 : 6;
    double w = m.horizontalAdvance(text()) + padX * 2;
    // 12 for the spinner plus a 6 gap.
    if (primary_ && button_.spinner) w += 12 + 6;
    return QSize(int(std::ceil(w)), int(std::ceil(m.height() + padY * 2)));
}

void SheetCapsuleButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(0.5);
    // Inset 1 on three sides and 2 at the bottom, leaving room for the focus ring drawn just
    // outside the box.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -2);
    const QPainterPath shape = capsule(box);
    if (primary_) {
        // The glow is blurred once per size and state, not on each paint (the spinner repaints the button).
        const qreal dpr = devicePixelRatioF();
        // The key covers size, device pixel ratio, enabled state and appearance; a change in any
        // of them rebuilds the glow.
        const QString key = QStringLiteral("%1x%2@%3/%4/%5").arg(width()).arg(height()).arg(dpr).arg(isEnabled()).arg(isDark());
        if (key != shadowKey_) {
            shadowKey_ = key;
            // Sized in device pixels with the ratio set, so it draws at the widget's logical size.
            shadow_ = QPixmap((QSizeF(size()) * dpr).toSize());
            shadow_.setDevicePixelRatio(dpr);
            shadow_.fill(Qt::transparent);
            QPainter sp(&shadow_);
            sp.setRenderHint(QPainter::Antialiasing);
            paintShadow(sp, shape, withOpacity(system::orange(), 0.35), 5, {0, 2});
        }
        // Drawn under the fill; when disabled the 0.5 opacity applies to it too.
        p.drawPixmap(0, 0, shadow_);
        QLinearGradient fill(box.topLeft(), box.bottomRight());
        fill.setColorAt(0, warmStart());
        fill.setColorAt(1, warmEnd());
        p.fillPath(shape, fill);
        p.setPen(QPen(srgb(1, 1, 1, 0.12), 0.5));
    } else {
        p.fillPath(shape, withOpacity(labelColor(3), 0.55 * 2));  // doubled: a capsule must read as a button on the backdrop
        p.setPen(QPen(srgb(1, 1, 1, 0.05), 0.5));
    }
    p.drawPath(capsule(box.adjusted(0.25, 0.25, -0.25, -0.25)));
    // Pressed adds a black overlay at 40/255 over the fill.
    if (isDown()) p.fillPath(shape, QColor(0, 0, 0, 40));
    if (hasFocus()) {
        p.setPen(QPen(withOpacity(system::accent(), 0.85), 1.5));
        p.setBrush(Qt::NoBrush);
        // The focus ring lies half a pixel outside the box.
        p.drawPath(capsule(box.adjusted(-0.5, -0.5, 0.5, 0.5)));
    }
    QRectF textBox = box;
    if (primary_ && button_.spinner && spinner_) {
        const QFontMetricsF m(uiFont(12, QFont::DemiBold));
        // Spinner, gap and text are centred as one group: text 60 wide gives content 78, left at
        // centre − 39, and the text starting 18 after left.
        const double content = 12 + 6 + m.horizontalAdvance(text());
        const double left = box.center().x() - content / 2;
        // The spinner is 12 tall, so centre − 6 centres it.
        spinner_->move(int(std::round(left)), int(std::round(box.center().y() - 6)));
        textBox = QRectF(left + 18, box.top(), content - 18 + 1, box.height());
    }
    p.setFont(primary_ ? uiFont(12, QFont::DemiBold) : uiFont(13));
    p.setPen(primary_ ? QColor(255, 255, 255) : labelColor(1));
    p.drawText(textBox, Qt::AlignCenter, text());
}

SheetLinkButton::SheetLinkButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setAccessibleName(text);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SheetLinkButton::sizeHint() const {
    const QFontMetricsF m(uiFont(11, QFont::Medium));
    // 2 of padding on each side around the text, inside which the focus ring is drawn.
    return QSize(int(std::ceil(m.horizontalAdvance(text()) + 4)), int(std::ceil(m.height() + 4)));
}

void SheetLinkButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (hasFocus()) {
        p.setPen(QPen(withOpacity(system::accent(), 0.85), 1.5));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
    }
    p.setFont(uiFont(11, QFont::Medium));
    // While pressed the label is drawn in the strongest label colour.
    p.setPen(isDown() ? labelColor(0) : labelColor(1));
    p.drawText(QRectF(rect()), Qt::AlignCenter, text());
}

// ---- Symbols --------------------------------------------------------------------------------------------

void drawArrowRight(QPainter& p, const QRectF& box, const QColor& color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    const double y = box.center().y();
    p.drawLine(QPointF(box.left(), y), QPointF(box.right(), y));
    const double h = box.height() / 2;
    // The head: two strokes from half the box height back to the tip, at 45°.
    p.drawLine(QPointF(box.right() - h, y - h), QPointF(box.right(), y));
    p.drawLine(QPointF(box.right() - h, y + h), QPointF(box.right(), y));
    p.restore();
}

void drawDocument(QPainter& p, const QRectF& box, const QColor& color, bool filled) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The page is 78% as wide as it is tall, centred across the box.
    const double w = box.height() * 0.78;
    const QRectF page(box.center().x() - w / 2, box.top(), w, box.height());
    // The folded corner cuts 32% of the page width off the top right.
    const double fold = w * 0.32;
    QPainterPath shape;
    shape.moveTo(page.topLeft());
    shape.lineTo(page.right() - fold, page.top());
    shape.lineTo(page.right(), page.top() + fold);
    shape.lineTo(page.bottomRight());
    shape.lineTo(page.bottomLeft());
    shape.closeSubpath();
    // Line width is one twelfth of the height, at least 1.
    const double line = std::max(1.0, box.height() / 12);
    if (filled) {
        p.fillPath(shape, color);
        // Filled: the page is filled and not outlined, and its text lines are drawn in the window
        // material colour.
        p.setPen(QPen(windowMaterial(false), line, Qt::SolidLine, Qt::RoundCap));
    } else {
        p.setPen(QPen(color, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(shape);
    }
    for (int i = 0; i < 3; ++i) {
        // Three text lines at 45%, 62% and 79% of the page height, each inset 22% of the width on
        // both sides.
        const double y = page.top() + page.height() * (0.45 + i * 0.17);
        p.drawLine(QPointF(page.left() + w * 0.22, y), QPointF(page.right() - w * 0.22, y));
    }
    p.restore();
}

}  // namespace halvane::ui
