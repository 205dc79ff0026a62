/*
 * Builds the time-out card as a glass card holding a header with a symbol, a title and a
 * right-aligned readout, then a slider over kPresetTimeoutRange and a footnote. The slider's
 * valueChanged hands each position to the model's userMoved. refresh goes the other way: it reads
 * the model's view and writes the readout and slider position back into the widgets. The
 * constructor ends with refresh, so the card shows the stored value before it is first drawn.
 */
#include "ui/popover/PresetTimeoutCard.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/GlassCardModifier.hpp"
#include "ui/Style.hpp"
#include "ui/Theme.hpp"
#include "ui/models/OptionsPanelModel.hpp"
#include "ui/popover/PanelControls.hpp"
#include "ui/popover/PopoverParts.hpp"

namespace halvane::ui {

namespace {
// On dark backgrounds a lighter shade is used; the function itself, not a colour, is handed to
// SymbolIcon.
QColor purple() { return isDark() ? srgb(0.75, 0.35, 0.95) : srgb(0.62, 0.24, 0.80); }
// Desktop UI fonts draw their digits at one width, so the readout does not jitter.
QFont readoutFont() { return uiFont(11); }
}  // namespace

PresetTimeoutCard::PresetTimeoutCard(PresetTimeoutModel model, QWidget* parent) : QWidget(parent), model_(std::move(model)) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(new SymbolIcon("timer", 11, purple, QFont::Medium), 0, Qt::AlignVCenter);
    header->addWidget(new TextLine(kPresetTimeoutTitle, uiFont(11.5, QFont::Medium), [] { return labelColor(0); }), 1);
    readout_ = new TextLine(QString(), readoutFont(), [] { return labelColor(1); }, Qt::AlignRight | Qt::AlignVCenter);
    // The fixed width keeps the title from shifting as the readout's length changes.
    readout_->setFixedWidth(58);
    header->addWidget(readout_, 0, Qt::AlignVCenter);
    column->addLayout(header);
    slider_ = new KitSlider(kPresetTimeoutRange.min, kPresetTimeoutRange.max, kPresetTimeoutTitle);
    column->addWidget(slider_);
    column->addWidget(new TextLine(kPresetTimeoutFootnote, uiFont(10), [] { return labelColor(2); }));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new GlassCard(content));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(kPresetTimeoutTitle);

    // Only the user's positions arrive here: the program's go through showPosition().
    QObject::connect(slider_, &QSlider::valueChanged, this, [this](int position) { model_.userMoved(position); });
    refresh();
}

void PresetTimeoutCard::refresh() {
    const PresetTimeoutView v = model_.view();
    readout_->setText(QString::fromStdString(v.readout));
    slider_->showPosition(v.sliderPosition);
    // The slider's accessible description is copied from the readout just set, so both give the
    // same value.
    slider_->setAccessibleDescription(readout_->text());
}

QString PresetTimeoutCard::readout() const { return readout_->text(); }

}  // namespace halvane::ui
