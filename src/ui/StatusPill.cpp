/*
 * Sizes and draws the status pill from one set of constants. measure() adds padding, symbol
 * extent, spacing and text advance across, and takes the taller of the text and the symbol plus
 * vertical padding. paint() places the symbol and the text with those same numbers. The widget
 * only forwards its rect and its stored text, symbol and tint to the static forms, which other
 * views can also call without a widget.
 */
#include "ui/StatusPill.hpp"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

#include "ui/Style.hpp"
#include "ui/Symbols.hpp"

namespace halvane::ui {

namespace {
constexpr double kSymbolSize = 8.0;
constexpr double kTextSize = 9.5;
constexpr double kSpacing = 3.0;
constexpr double kPadH = 5.0;
constexpr double kPadV = 2.0;

QFont pillFont() { return uiFont(kTextSize, QFont::DemiBold); }
}  // namespace

StatusPill::StatusPill(QString text, QString systemImage, QColor tint, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), systemImage_(std::move(systemImage)), tint_(tint) {
    // A fixed policy, with minimumSizeHint equal to sizeHint, keeps layouts from stretching or
    // squeezing the pill.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The corners outside the capsule stay see-through.
    setAttribute(Qt::WA_TranslucentBackground);
}

QSizeF StatusPill::measure(const QString& text) {
    const QFontMetricsF fm(pillFont());
    const double symbol = Symbols::extent(kSymbolSize);
    const double w = kPadH + symbol + kSpacing + fm.horizontalAdvance(text) + kPadH;
    const double h = std::max(fm.height(), symbol) + 2 * kPadV;
    return {w, h};
}

QSize StatusPill::sizeHint() const {
    const QSizeF s = measure(text_);
    // Rounded up so the fractional size always fits: a width of 47.3 becomes 48.
    return {int(std::ceil(s.width())), int(std::ceil(s.height()))};
}

void StatusPill::paint(QPainter& painter, const QRectF& rect, const QString& text, const QString& systemImage, const QColor& tint) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = capsule(rect);
    painter.fillPath(shape, withOpacity(tint, 0.15));
    // The hairline is inset by a quarter pixel, half its 0.5 width, so the stroke stays inside
    // rect.
    painter.strokePath(capsule(rect.adjusted(0.25, 0.25, -0.25, -0.25)), QPen(withOpacity(tint, 0.3), 0.5));
    const double symbol = Symbols::extent(kSymbolSize);
    const QRectF symbolBox(rect.left() + kPadH, rect.center().y() - symbol / 2, symbol, symbol);
    Symbols::draw(painter, systemImage, symbolBox, kSymbolSize, tint, QFont::DemiBold);
    painter.setFont(pillFont());
    painter.setPen(tint);
    // Runs from the symbol's right edge plus spacing to the right edge less padding, as measure()
    // laid out.
    const QRectF textBox(symbolBox.right() + kSpacing, rect.top(), rect.right() - kPadH - symbolBox.right() - kSpacing, rect.height());
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
    painter.restore();
}

void StatusPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(rect()), text_, systemImage_, tint_);
}

}  // namespace halvane::ui
