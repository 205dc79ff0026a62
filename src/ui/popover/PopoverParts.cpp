/*
 * Paints the popover's small custom widgets: a symbol icon, a one-line eliding text, a wrapped
 * label, a percentage readout, a capsule button and a disclosure row. Each draws itself with
 * QPainter, and colours are asked for at paint time through a ColorFn or the style helpers. Sizes
 * come from font metrics and Symbols::extent, rounded up to whole pixels. Setters return early
 * when the value is unchanged, so they only repaint on a real change. Buttons share one accent
 * focus ring.
 */
#include "ui/popover/PopoverParts.hpp"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "ui/Style.hpp"
#include "ui/Symbols.hpp"

namespace halvane::ui {

namespace {
// The rectangle is inset by half the 1.5 pen width, so the stroke stays inside r. save and restore
// leave the caller's pen and brush untouched.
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
    // The extent is rounded up so the glyph is not clipped. Mouse events pass through the icon to
    // the widget beneath it.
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
    // The painter rotates about the centre: translate there, rotate, translate back. For a 16 by
    // 16 icon the pivot is (8, 8).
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
    // The height is fixed at the font's line height, rounded up; only the width follows the
    // layout.
    setFixedHeight(int(std::ceil(QFontMetricsF(font_).height())));
}

void TextLine::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    // updateGeometry is needed because sizeHint depends on the text.
    updateGeometry();
    update();
}

void TextLine::setColor(ColorFn color) {
    color_ = std::move(color);
    update();
}

// text_ keeps the full string; only the drawn copy is cut, with an ellipsis, to the current width.
QString TextLine::shownText() const { return QFontMetricsF(font_).elidedText(text_, Qt::ElideRight, width()); }

QSize TextLine::sizeHint() const {
    return {int(std::ceil(QFontMetricsF(font_).horizontalAdvance(text_))) + 1, height()};
}

// A zero minimum width lets layouts squeeze the line, and the text is then elided.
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
    // Plain text format shows markup characters literally.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setFont(font);
    // The vertical policy lets the label grow taller as it wraps onto more lines.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

void WrappedText::paintEvent(QPaintEvent* event) {
    const QColor c = color_();
    // The palette is written only when the colour differs, so a paint that already has the right
    // colour changes nothing.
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
    // The width is fixed at 48 so the readout's right edge never moves.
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
    // This centres the digits' ascent and descent box vertically. For a height of 24, an ascent of
    // 18 and a descent of 5, the baseline is 18.5.
    const double baseline = (height() + big.ascent() - big.descent()) / 2.0;
    // The number and the "%" end together at the right edge. For a width of 48, a "%" of 8 and a
    // number of 22, x is 18.
    const double x = width() - percentWidth - numberWidth;
    p.setFont(numberFont());
    // A dimmed level is drawn in the orange text tint; otherwise the primary label colour is used.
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
    // The width is padding, symbol, gap, text and padding. For a symbol extent of 12 and text of
    // 40, that is 10+12+5+40+10, giving 77.
    const double w = kFacePadH + Symbols::extent(kFaceSymbol) + kFaceSpacing + fm.horizontalAdvance(text()) + kFacePadH;
    // The taller of the text line and the symbol sets the height, plus the padding above and
    // below.
    const double h = std::max(fm.height(), Symbols::extent(kFaceSymbol)) + 2 * kFacePadV;
    return {int(std::ceil(w)), int(std::ceil(h))};
}

void CapsuleButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    // While held down, the fill is drawn more opaque.
    const double pressed = isDown() ? 0.8 : 0.55;
    p.fillPath(capsule(r), withOpacity(labelColor(3), pressed));
    // The path is inset by a quarter pixel so the 0.5 stroke lies inside the capsule.
    p.strokePath(capsule(r.adjusted(0.25, 0.25, -0.25, -0.25)), QPen(QColor::fromRgbF(1, 1, 1, 0.05f), 0.5));
    const QColor ink = withOpacity(labelColor(0), 0.85);
    const double s = Symbols::extent(kFaceSymbol);
    Symbols::draw(p, symbol_, QRectF(kFacePadH, (height() - s) / 2, s, s), kFaceSymbol, ink, QFont::DemiBold);
    p.setFont(faceFont());
    p.setPen(ink);
    p.drawText(QRectF(kFacePadH + s + kFaceSpacing, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    // A radius of half the height makes the ring follow the capsule's round ends.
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
    // setExpanded snaps the chevron to 0 or 1. setChevronTurn is what accepts the values in
    // between.
    turn_ = expanded ? 1 : 0;
    setAccessibleName(expanded ? "Hide options" : "Options");
    update();
}

void DisclosureRow::setChevronTurn(double turn) {
    if (turn == turn_) return;
    turn_ = turn;
    update();
}

void DisclosureRow::setTimeout(const QString& text) {
    if (text == timeout_) return;
    timeout_ = text;
    update();
}

QSize DisclosureRow::sizeHint() const {
    // The width of 200 is only a hint; the Expanding policy lets the layout decide. The extra 2
    // pixels add room to the height.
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
    // One turn is a quarter rotation, so a turn of 0.5 draws the chevron at 45°.
    p.rotate(90 * turn_);
    p.translate(-chevron.center());
    Symbols::draw(p, "chevron.right", chevron, kChevron, ink, QFont::DemiBold);
    p.restore();
    p.setFont(disclosureFont());
    p.setPen(ink);
    // The label follows expanded_ and not turn_, so it shows the end state while the chevron is
    // still turning.
    p.drawText(QRectF(c + 4, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, expanded_ ? "Hide options" : "Options");
    // An empty timeout draws neither the text nor the timer. The symbol sits 4 pixels left of the
    // fixed 64-pixel field, not of the text itself, so it does not move as the text changes.
    if (!timeout_.isEmpty()) {
        const QRectF field(width() - kTimeoutField, 0, kTimeoutField, height());
        p.setFont(timeoutFont());
        p.drawText(field, Qt::AlignRight | Qt::AlignVCenter, timeout_);
        const double t = Symbols::extent(kTimerSymbol);
        Symbols::draw(p, "timer", QRectF(field.left() - 4 - t, (height() - t) / 2, t, t), kTimerSymbol, ink);
    }
    if (hasFocus()) drawFocusRing(p, QRectF(rect()), 4);
}

}  // namespace halvane::ui
