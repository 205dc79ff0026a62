#include "ui/popover/PopoverParts.hpp"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

#include "ui/Style.hpp"
#include "ui/Symbols.hpp"

namespace halvane::ui {

namespace {
void drawFocusRing(QPainter& p, const QRectF& r, double radius) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(system::accent(), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r.adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
    p.restore();
}
}  // namespace

// ---- SymbolIcon -----------------------------------------------------------------------------------------------

SymbolIcon::SymbolIcon(QString name, double pointSize, ColorFn color, QFont::Weight weight, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), pointSize_(pointSize), color_(std::move(color)), weight_(weight) {
    const int side = int(std::ceil(Symbols::extent(pointSize)));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolIcon::setName(const QString& name) {
    if (name == name_) return;
    name_ = name;
    update();
}

void SymbolIcon::setRotation(double degrees) {
    if (degrees == rotation_) return;
    rotation_ = degrees;
    update();
}

void SymbolIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (rotation_ != 0) {
        p.translate(width() / 2.0, height() / 2.0);
        p.rotate(rotation_);
        p.translate(-width() / 2.0, -height() / 2.0);
    }
    Symbols::draw(p, name_, QRectF(rect()), pointSize_, color_(), weight_);
}

// ---- TextLine -------------------------------------------------------------------------------------------------

TextLine::TextLine(QString text, QFont font, ColorFn color, Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), font_(std::move(font)), color_(std::move(color)), alignment_(alignment) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(int(std::ceil(QFontMetricsF(font_).height())));
}

void TextLine::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
}

void TextLine::setColor(ColorFn color) {
    color_ = std::move(color);
    update();
}

QString TextLine::shownText() const { return QFontMetricsF(font_).elidedText(text_, Qt::ElideRight, width()); }

QSize TextLine::sizeHint() const {
    return {int(std::ceil(QFontMetricsF(font_).horizontalAdvance(text_))) + 1, height()};
}

QSize TextLine::minimumSizeHint() const { return {0, height()}; }

void TextLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font_);
    p.setPen(color_());
    p.drawText(QRectF(rect()), int(alignment_) | Qt::TextSingleLine, shownText());
}

// ---- WrappedText ----------------------------------------------------------------------------------------------

WrappedText::WrappedText(const QString& text, QFont font, ColorFn color, QWidget* parent)
    : QLabel(text, parent), color_(std::move(color)) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

void WrappedText::paintEvent(QPaintEvent* event) {
    const QColor c = color_();
    if (palette().color(QPalette::WindowText) != c) {
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, c);
        setPalette(pal);
    }
    QLabel::paintEvent(event);
}

// ---- PercentReadout -------------------------------------------------------------------------------------------

namespace {
// Desktop UI fonts draw their digits at one width, so the readout does not jitter as the level changes.
QFont numberFont() { return uiFont(18, QFont::DemiBold); }
QFont percentFont() { return uiFont(11, QFont::Medium); }
}  // namespace

PercentReadout::PercentReadout(QWidget* parent) : QWidget(parent) {
    setFixedSize(48, int(std::ceil(QFontMetricsF(numberFont()).height())));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PercentReadout::setValue(const QString& number, bool dimmed) {
    if (number == number_ && dimmed == dimmed_) return;
    number_ = number;
    dimmed_ = dimmed;
    update();
}

void PercentReadout::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFontMetricsF big(numberFont());
    const QFontMetricsF small(percentFont());
    const double percentWidth = small.horizontalAdvance("%");
    const double numberWidth = big.horizontalAdvance(number_);
    const double baseline = (height() + big.ascent() - big.descent()) / 2.0;
    const double x = width() - percentWidth - numberWidth;
    p.setFont(numberFont());
    p.setPen(dimmed_ ? textTint(system::orange()) : labelColor(0));
    p.drawText(QPointF(x, baseline), number_);
    p.setFont(percentFont());
    p.setPen(labelColor(1));
    p.drawText(QPointF(x + numberWidth, baseline), "%");
}

// ---- CapsuleButton --------------------------------------------------------------------------------------------

namespace {
constexpr double kFaceSymbol = 10.0;
constexpr double kFaceText = 11.0;
constexpr double kFaceSpacing = 5.0;
constexpr double kFacePadH = 10.0;
constexpr double kFacePadV = 5.0;
QFont faceFont() { return uiFont(kFaceText, QFont::Medium); }
}  // namespace

CapsuleButton::CapsuleButton(QString symbol, const QString& text, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)) {
    setText(text);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

QSize CapsuleButton::sizeHint() const {
    const QFontMetricsF fm(faceFont());
    const double w = kFacePadH + Symbols::extent(kFaceSymbol) + kFaceSpacing + fm.horizontalAdvance(text()) + kFacePadH;
    const double h = std::max(fm.height(), Symbols::extent(kFaceSymbol)) + 2 * kFacePadV;
    return {int(std::ceil(w)), int(std::ceil(h))};
}

void CapsuleButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    const double pressed = isDown() ? 0.8 : 0.55;
    p.fillPath(capsule(r), withOpacity(labelColor(3), pressed));
    p.strokePath(capsule(r.adjusted(0.25, 0.25, -0.25, -0.25)), QPen(QColor::fromRgbF(1, 1, 1, 0.05f), 0.5));
    const QColor ink = withOpacity(labelColor(0), 0.85);
    const double s = Symbols::extent(kFaceSymbol);
    Symbols::draw(p, symbol_, QRectF(kFacePadH, (height() - s) / 2, s, s), kFaceSymbol, ink, QFont::DemiBold);
    p.setFont(faceFont());
    p.setPen(ink);
    p.drawText(QRectF(kFacePadH + s + kFaceSpacing, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (hasFocus()) drawFocusRing(p, r, r.height() / 2);
}

// ---- DisclosureRow --------------------------------------------------------------------------------------------

namespace {
constexpr double kChevron = 9.0;
constexpr double kTimerSymbol = 9.0;
constexpr double kTimeoutField = 64.0;
QFont disclosureFont() { return uiFont(10.5, QFont::Medium); }
QFont timeoutFont() { return uiFont(10); }
}  // namespace

DisclosureRow::DisclosureRow(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName("Options");
}

void DisclosureRow::setExpanded(bool expanded) {
    expanded_ = expanded;
    setAccessibleName(expanded ? "Hide options" : "Options");
    update();
}

void DisclosureRow::setTimeout(const QString& text) {
    if (text == timeout_) return;
    timeout_ = text;
    update();
}

QSize DisclosureRow::sizeHint() const {
    return {200, int(std::ceil(std::max(QFontMetricsF(disclosureFont()).height(), Symbols::extent(kChevron)))) + 2};
}

void DisclosureRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = labelColor(1);
    const double c = Symbols::extent(kChevron);
    const QRectF chevron(0, (height() - c) / 2, c, c);
    p.save();
    p.translate(chevron.center());
    p.rotate(expanded_ ? 90 : 0);
    p.translate(-chevron.center());
    Symbols::draw(p, "chevron.right", chevron, kChevron, ink, QFont::DemiBold);
    p.restore();
    p.setFont(disclosureFont());
    p.setPen(ink);
    p.drawText(QRectF(c + 4, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, expanded_ ? "Hide options" : "Options");
    if (!timeout_.isEmpty()) {
        const QRectF field(width() - kTimeoutField, 0, kTimeoutField, height());
        p.setFont(timeoutFont());
        p.drawText(field, Qt::AlignRight | Qt::AlignVCenter, timeout_);
        const double t = Symbols::extent(kTimerSymbol);
        Symbols::draw(p, "timer", QRectF(field.left() - 4 - t, (height() - t) / 2, t, t), kTimerSymbol, ink);
    }
    if (hasFocus()) drawFocusRing(p, QRectF(rect()), 4);
}

// ---- KitSlider ------------------------------------------------------------------------------------------------

namespace {
constexpr double kTrack = 4.0;
}  // namespace

KitSlider::KitSlider(int minimum, int maximum, QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setRange(minimum, maximum);
    setSingleStep(1);
    setPageStep(std::max(1, (maximum - minimum) / 10));
    setTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(kKnob) + 4);
}

void KitSlider::showPosition(int position) {
    if (isSliderDown()) return;  // the user's drag owns it
    const QSignalBlocker blocker(this);
    setValue(std::clamp(position, minimum(), maximum()));
    update();
}

QPoint KitSlider::pointFor(int position) const {
    const double span = std::max(1, maximum() - minimum());
    const double x = kKnob / 2 + (position - minimum()) / span * (width() - kKnob);
    return {int(std::lround(x)), height() / 2};
}

int KitSlider::positionAt(double x) const {
    const double usable = std::max(1.0, width() - kKnob);
    const double f = std::clamp((x - kKnob / 2) / usable, 0.0, 1.0);
    return minimum() + int(std::lround(f * (maximum() - minimum())));
}

QSize KitSlider::sizeHint() const { return {120, int(kKnob) + 4}; }
QSize KitSlider::minimumSizeHint() const { return {40, int(kKnob) + 4}; }

void KitSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double cy = height() / 2.0;
    const QRectF track(kKnob / 2 - kTrack / 2, cy - kTrack / 2, width() - kKnob + kTrack, kTrack);
    p.fillPath(capsule(track), withOpacity(labelColor(3), 0.9));
    const double span = std::max(1, maximum() - minimum());
    const double knobX = kKnob / 2 + (value() - minimum()) / span * (width() - kKnob);
    p.fillPath(capsule(QRectF(track.left(), track.top(), knobX - track.left() + kTrack / 2, kTrack)),
               isEnabled() ? system::accent() : labelColor(2));
    const QRectF knob(knobX - kKnob / 2, cy - kKnob / 2, kKnob, kKnob);
    QPainterPath knobPath;
    knobPath.addEllipse(knob);
    // A soft edge under the knob, drawn as two faint rings (no blur at every paint).
    p.fillPath(knobPath.translated(0, 0.5), QColor::fromRgbF(0, 0, 0, 0.18f));
    QPainterPath halo;
    halo.addEllipse(knob.adjusted(-0.75, -0.5, 0.75, 1.25));
    p.fillPath(halo, QColor::fromRgbF(0, 0, 0, 0.08f));
    p.fillPath(knobPath, QColor(255, 255, 255));
    p.strokePath(knobPath, QPen(QColor::fromRgbF(0, 0, 0, 0.12f), 0.5));
    if (hasFocus()) {
        p.setPen(QPen(system::accent(), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(knob.adjusted(-1.5, -1.5, 1.5, 1.5));
    }
}

void KitSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    setFocus(Qt::MouseFocusReason);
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
    setSliderPosition(positionAt(event->position().x()));
    setSliderDown(false);
    event->accept();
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

QSize SwitchToggle::sizeHint() const { return {30, 18}; }

void SwitchToggle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.fillPath(capsule(r), isChecked() ? system::accent() : withOpacity(labelColor(3), 1.0));
    const double d = r.height() - 3;
    const double x = isChecked() ? r.right() - 1.5 - d : r.left() + 1.5;
    QPainterPath knob;
    knob.addEllipse(QRectF(x, r.top() + 1.5, d, d));
    p.fillPath(knob.translated(0, 0.5), QColor::fromRgbF(0, 0, 0, 0.2f));
    p.fillPath(knob, QColor(255, 255, 255));
    if (hasFocus()) drawFocusRing(p, QRectF(rect()), height() / 2.0);
}

}  // namespace halvane::ui
