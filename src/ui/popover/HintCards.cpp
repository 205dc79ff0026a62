/*
 * Builds the popover's hint widgets: an orange-tinted ambient-light hint, a centred card for when
 * no displays are listed, and a status bar whose single chip shows the ambient light reading. The
 * hint paints its own tinted rounded background, and the empty card sits inside a glass card. The
 * chip measures and paints its symbol and text itself, and the bar shows or hides it from
 * setReading().
 */
#include "ui/popover/HintCards.hpp"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

#include "ui/GlassCardModifier.hpp"
#include "ui/Style.hpp"
#include "ui/Symbols.hpp"
#include "ui/models/HintsModel.hpp"
#include "ui/popover/PopoverParts.hpp"

namespace halvane::ui {

// ---- AmbientHint ----------------------------------------------------------------------------------------------

AmbientHint::AmbientHint(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 7, 10, 7);
    row->setSpacing(8);
    row->addWidget(new SymbolIcon("sun.max.trianglebadge.exclamationmark", 12, [] { return system::orange(); }), 0,
                   Qt::AlignVCenter);
    auto* text = new WrappedText(kAmbientHintText, uiFont(11), [] { return labelColor(1); });
    row->addWidget(text, 1);
    // The fixed vertical policy keeps the hint at its hinted height in the popover's column.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(kAmbientHintText);
}

void AmbientHint::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    // A faint orange wash, at 8% opacity, fills the rounded rectangle of radius 7.
    p.fillPath(continuousRoundedRect(r, 7), withOpacity(system::orange(), 0.08));
    // The outline is inset by half of its 0.5 width, so the whole stroke falls inside the widget,
    // and its radius shrinks by the same 0.25 to stay concentric with the fill.
    p.strokePath(continuousRoundedRect(r.adjusted(0.25, 0.25, -0.25, -0.25), 6.75), QPen(withOpacity(system::orange(), 0.25), 0.5));
}

// ---- EmptyDisplaysCard ----------------------------------------------------------------------------------------

EmptyDisplaysCard::EmptyDisplaysCard(QWidget* parent) : QWidget(parent) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(14, 18, 14, 18);
    column->setSpacing(8);
    column->addWidget(new SymbolIcon("display.trianglebadge.exclamationmark", 26, [] { return labelColor(1); }), 0,
                      Qt::AlignHCenter);
    column->addWidget(new TextLine(kNoDisplaysTitle, uiFont(12, QFont::Medium), [] { return labelColor(0); },
                                   Qt::AlignHCenter | Qt::AlignVCenter));
    auto* text = new WrappedText(kNoDisplaysText, uiFont(10.5), [] { return labelColor(1); });
    // Centres each wrapped line, not only the block.
    text->setAlignment(Qt::AlignHCenter);
    column->addWidget(text);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new GlassCard(content));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(kNoDisplaysTitle);
    setAccessibleDescription(kNoDisplaysText);
}

// ---- StatusBar ------------------------------------------------------------------------------------------------

namespace {
constexpr double kChipSymbol = 9.0;
QFont chipFont() { return uiFont(10); }
}  // namespace

class StatusBar::Chip : public QWidget {
public:
    Chip() {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // Mouse events pass through the chip to the bar beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setText(const QString& text) {
        text_ = text;
        setAccessibleName("Ambient light " + text);
        // The chip's width depends on its text, so the layout is asked for a new size.
        updateGeometry();
        update();
    }
    QString text() const { return text_; }
    QSize sizeHint() const override {
        const QFontMetricsF fm(chipFont());
        // Left padding 7, the symbol, a gap of 4, the text and right padding 7; the height is the
        // taller of text and symbol plus 3 above and below, and both are rounded up to whole
        // pixels.
        const double w = 7 + Symbols::extent(kChipSymbol) + 4 + fm.horizontalAdvance(text_) + 7;
        const double h = std::max(fm.height(), Symbols::extent(kChipSymbol)) + 6;
        return {int(std::ceil(w)), int(std::ceil(h))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        p.fillPath(capsule(r), withOpacity(labelColor(3), 0.5));
        const double s = Symbols::extent(kChipSymbol);
        Symbols::draw(p, "sun.max.fill", QRectF(7, (height() - s) / 2, s, s), kChipSymbol, system::orange(), QFont::DemiBold);
        p.setFont(chipFont());
        p.setPen(labelColor(1));
        // The text starts where sizeHint made room for it: after the padding of 7, the symbol and
        // the gap of 4.
        p.drawText(QRectF(7 + s + 4, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, text_);
    }

private:
    QString text_;
};

StatusBar::StatusBar(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    chip_ = new Chip;
    row->addWidget(chip_);
    row->addStretch();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void StatusBar::setReading(bool luxAvailable, std::optional<double> lux) {
    // The chip shows only when the reading is available and a value is present; a hidden chip gets
    // empty text.
    const bool shown = luxAvailable && lux.has_value();
    chip_->setVisible(shown);
    chip_->setText(shown ? QString::fromStdString(ui::luxText(*lux)) : QString());
    // The bar takes the chip's accessible name, which setText() has just set.
    setAccessibleName(chip_->accessibleName());
}

// Empty while the chip is hidden.
QString StatusBar::luxText() const { return chip_->isVisibleTo(this) ? chip_->text() : QString(); }

}  // namespace halvane::ui
