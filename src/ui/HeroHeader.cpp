/*
 * Builds the popover's header row. A SunGlyph child is placed by hand at the leading edge and
 * centred vertically on each resize. A horizontal layout's leading margin skips the glyph's bleed,
 * its frame and the spacing, then holds a vertically centred title and subtitle. The subtitle's
 * text comes from heroSubtitle for the display count. Each paint re-applies the label colours so
 * they follow appearance changes.
 */
#include "ui/HeroHeader.hpp"

#include <QHBoxLayout>
#include <QLabel>

#include <utility>
#include <QVBoxLayout>

#include "ui/Style.hpp"
#include "ui/SunGlyph.hpp"
#include "ui/models/KitGeometry.hpp"

namespace halvane::ui {

namespace {
constexpr double kGlyphFrame = 28.0;
constexpr double kGlyphIntensity = 0.85;
constexpr int kSpacing = 10;

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    // Plain text format means the label never reads its text as markup.
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}
}  // namespace

HeroHeader::HeroHeader(int displayCount, QWidget* parent) : QWidget(parent) {
    const int bleed = int(SunGlyph::kHaloBleed);
    glyph_ = new SunGlyph(kGlyphIntensity, kGlyphFrame, this);
    // The glyph is placed by hand (its widget overhangs its frame by the bleed); the texts start 10 after
    // the frame.
    auto* row = new QHBoxLayout(this);
    // The leading margin is bleed + 28 + 10, so the texts begin 10 past the right side of the
    // glyph's frame.
    row->setContentsMargins(bleed + int(kGlyphFrame) + kSpacing, 0, 0, 0);
    row->setSpacing(0);
    // The header is at least as tall as the glyph's widget, so the halo above and below is never
    // clipped.
    setMinimumHeight(glyph_->height());
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->setContentsMargins(0, 0, 0, 0);
    title_ = label(QStringLiteral("Halvane"), uiFont(15, QFont::DemiBold), labelColor(0), this);
    subtitle_ = label(QString(), uiFont(11), labelColor(1), this);
    // Equal stretches above and below the two labels centre them vertically in the row.
    texts->addStretch();
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    texts->addStretch();
    row->addLayout(texts);
    row->addStretch();
    setDisplayCount(displayCount);
}

void HeroHeader::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Integer division centres the glyph; an odd leftover pixel falls below it.
    glyph_->move(0, (height() - glyph_->height()) / 2);
}

void HeroHeader::paintEvent(QPaintEvent*) {
    // The label colours follow the appearance (it may have changed since the last paint).
    for (auto [l, level] : {std::pair{title_, 0}, std::pair{subtitle_, 1}}) {
        // A colour that already matches is skipped, so a paint with no appearance change leaves
        // the labels' palettes untouched.
        if (l->palette().color(QPalette::WindowText) == labelColor(level)) continue;
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, labelColor(level));
        l->setPalette(pal);
    }
}

void HeroHeader::setDisplayCount(int displayCount) { subtitle_->setText(QString::fromStdString(heroSubtitle(displayCount))); }

QString HeroHeader::subtitle() const { return subtitle_->text(); }

}  // namespace halvane::ui
