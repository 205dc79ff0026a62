/*
 * Builds the popover's two dimming cards and wires their controls to the caller's actions. Each
 * section lays its rows out on a bare content widget, which framed() wraps in a glass card inside
 * the section itself. User clicks and slider moves go out through the stored callbacks, each
 * checked for emptiness first, while setState() pushes the popover's state back onto the controls.
 * The spread row appears only while focus dimming is on.
 */
#include "ui/popover/DimmingSections.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/GlassCardModifier.hpp"
#include "ui/Style.hpp"
#include "ui/models/DimmingSectionsModel.hpp"
#include "ui/popover/PanelControls.hpp"
#include "ui/popover/PopoverParts.hpp"

namespace halvane::ui {

namespace {
// Returns an unparented layout, so the caller's addLayout takes it over; the title's stretch
// factor of 1 pushes the switch to the trailing end.
QHBoxLayout* titleRow(const char* symbol, const char* title, SwitchToggle* toggle) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(new SymbolIcon(symbol, 12, [] { return labelColor(1); }), 0, Qt::AlignVCenter);
    row->addWidget(new TextLine(title, uiFont(12, QFont::DemiBold), [] { return labelColor(0); }), 1);
    row->addWidget(toggle, 0, Qt::AlignVCenter);
    return row;
}

// Zero margins leave the card flush with the section, and the fixed vertical policy holds the
// section at its hinted height instead of letting the popover's column stretch it.
QWidget* framed(QWidget* self, QWidget* content) {
    auto* outer = new QVBoxLayout(self);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new GlassCard(content));
    self->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return self;
}
}  // namespace

// ---- FocusDimSection ------------------------------------------------------------------------------------------

FocusDimSection::FocusDimSection(Actions actions, QWidget* parent) : QWidget(parent), actions_(std::move(actions)) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    toggle_ = new SwitchToggle(kFocusDimmingTitle);
    column->addLayout(titleRow("rays", kFocusDimmingTitle, toggle_));
    spreadRow_ = new QWidget;
    auto* row = new QHBoxLayout(spreadRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new SymbolIcon("circle.dotted", 11, [] { return labelColor(1); }), 0, Qt::AlignVCenter);
    // The slider works in whole positions; spreadForPosition and spreadSliderPosition convert
    // between positions and spread values in both directions.
    spread_ = new KitSlider(0, kSpreadPositions, kSpreadLabel);
    spread_->setPageStep(5);
    row->addWidget(spread_, 1);
    auto* label = new TextLine(kSpreadLabel, uiFont(10), [] { return labelColor(1); });
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(label, 0, Qt::AlignVCenter);
    column->addWidget(spreadRow_);
    // Hidden from the start, it is shown only by a switch click or by setState().
    spreadRow_->hide();
    framed(this, content);
    setAccessibleName(kFocusDimmingTitle);

    // The row follows the switch before the action runs, so it matches the switch even when no
    // action is set.
    QObject::connect(toggle_, &QAbstractButton::clicked, this, [this](bool on) {
        spreadRow_->setVisible(on);
        if (actions_.switched) actions_.switched(on);
    });
    QObject::connect(spread_, &QSlider::sliderPressed, this, [this] {
        if (actions_.spreadPressed) actions_.spreadPressed();
    });
    // valueChanged fires for drags, keys and the wheel alike, so spreadMoved sees every position,
    // while pressed and released bracket only a mouse drag.
    QObject::connect(spread_, &QSlider::valueChanged, this, [this](int position) {
        if (actions_.spreadMoved) actions_.spreadMoved(spreadForPosition(position));
    });
    QObject::connect(spread_, &QSlider::sliderReleased, this, [this] {
        if (actions_.spreadReleased) actions_.spreadReleased();
    });
}

void FocusDimSection::setState(bool focusDimEnabled, double spread) {
    toggle_->showChecked(focusDimEnabled);
    spreadRow_->setVisible(focusDimEnabled);
    spread_->showPosition(spreadSliderPosition(spread));
}

// isVisibleTo(this) reads the row's own flag, so the answer holds even while the section itself is
// off screen.
bool FocusDimSection::spreadShown() const { return spreadRow_->isVisibleTo(this); }

// ---- AttentionDimSection --------------------------------------------------------------------------------------

AttentionDimSection::AttentionDimSection(std::function<void(bool)> switched, QWidget* parent)
    : QWidget(parent), switched_(std::move(switched)) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 12, 12, 12);
    toggle_ = new SwitchToggle(kAttentionDimmingTitle);
    column->addLayout(titleRow("eye.slash", kAttentionDimmingTitle, toggle_));
    framed(this, content);
    setAccessibleName(kAttentionDimmingTitle);
    QObject::connect(toggle_, &QAbstractButton::clicked, this, [this](bool on) {
        if (switched_) switched_(on);
    });
}

void AttentionDimSection::setState(bool attentionDimEnabled) { toggle_->showChecked(attentionDimEnabled); }

}  // namespace halvane::ui
