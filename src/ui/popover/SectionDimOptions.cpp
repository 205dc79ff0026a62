/*
 * Builds one display's section-dimming block: a header with an icon, a title, a subtitle and a
 * switch, a compositor notice, and a rows widget holding the layout and follow menus, the level
 * slider and a footnote. Each control's user signal updates the shared SectionOptionsModel and
 * then calls userChanged, which reports byUser true to the owner and refreshes. refresh asks the
 * model for a view, given whether a compositor runs, and writes it into the controls under
 * QSignalBlockers, so showing state never feeds back into the model. On show, the block loads the
 * model itself only if the owner has not done so, and reports that with byUser false.
 */
#include "ui/popover/SectionDimOptions.hpp"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "ui/Style.hpp"
#include "ui/models/OptionsPanelModel.hpp"
#include "ui/models/SectionOptionsModel.hpp"
#include "ui/popover/PanelControls.hpp"
#include "ui/popover/PopoverParts.hpp"

namespace halvane::ui {

namespace {
// Width of the slot the header symbol is centred in.
constexpr int kIconFrame = 14;
constexpr int kChoiceWidth = 130;
// The fixed readout width keeps the level line from shifting as its text changes.
constexpr int kReadoutWidth = 36;

// The entries follow kSectionLayouts' order, so a combo index maps straight back into that array
// in the activated handler and in indexOf.
QStringList layoutLabels() {
    QStringList out;
    for (auto l : kSectionLayouts) out << QString::fromStdString(sectionLayoutLabel(l));
    return out;
}

QStringList driverLabels() {
    QStringList out;
    for (auto d : kSectionDrivers) out << QString::fromStdString(sectionDriverLabel(d));
    return out;
}

// Linear search for the position of value; a value that is absent falls back to 0, the first
// entry.
template <class Array, class T>
int indexOf(const Array& all, T value) {
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i] == value) return int(i);
    return 0;
}

// Wraps w in a fixed-width holder, so the icon sits centred in a slot of frame pixels whatever its
// own width.
QWidget* centred(QWidget* w, int frame) {
    auto* holder = new QWidget;
    holder->setFixedWidth(frame);
    auto* l = new QHBoxLayout(holder);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(w, 0, Qt::AlignCenter);
    return holder;
}
}  // namespace

SectionDimOptions::SectionDimOptions(SectionOptionsModel& model, std::function<bool()> compositorRunning,
                                     std::function<void(bool byUser)> changed, QWidget* parent)
    : QWidget(parent), model_(model), compositorRunning_(std::move(compositorRunning)), changed_(std::move(changed)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // Header: symbol, title over subtitle, switch.
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    // The colour depends on model_.enabled(), which is why refresh ends by calling
    // icon_->update().
    icon_ = new SymbolIcon("rectangle.split.3x1.fill", 10, [this] { return model_.enabled() ? system::indigo() : labelColor(1); });
    header->addWidget(centred(icon_, kIconFrame), 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    titles->addWidget(new TextLine(kSectionDimmingTitle, uiFont(11), [] { return labelColor(0); }));
    // Small texts in the secondary style: the tertiary one reaches only about 2:1 on a card.
    subtitle_ = new TextLine(QString(), uiFont(9), [] { return labelColor(1); });
    titles->addWidget(subtitle_);
    header->addLayout(titles, 1);
    switch_ = new SwitchToggle("Section dimming");
    header->addWidget(switch_, 0, Qt::AlignVCenter);
    column->addLayout(header);
    // refresh blocks this signal while it calls setChecked, so only the user's flips reach the
    // model.
    QObject::connect(switch_, &QAbstractButton::toggled, this, [this](bool on) {
        model_.setEnabled(on);
        userChanged();
    });

    notice_ = new WrappedText(kNeedsCompositor, uiFont(9.5), [] { return labelColor(1); });
    notice_->setAccessibleName(kNeedsCompositor);
    column->addWidget(notice_);

    rows_ = new QWidget;
    auto* rows = new QVBoxLayout(rows_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    // Adds a row of label, stretch and menu; it captures the local layout by reference, so it is
    // only used inside the constructor.
    auto choiceRow = [&](const char* label, ChoiceMenu* menu) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(new TextLine(label, uiFont(10.5), [] { return labelColor(1); }), 0, Qt::AlignVCenter);
        row->addStretch(1);
        row->addWidget(menu, 0, Qt::AlignVCenter);
        rows->addLayout(row);
    };
    layout_ = new ChoiceMenu(layoutLabels(), "Section layout", kChoiceWidth);
    choiceRow("Layout", layout_);
    follow_ = new ChoiceMenu(driverLabels(), "Bright section follows", kChoiceWidth);
    choiceRow("Follow", follow_);
    // activated fires only on the user's choice; the bounds check drops an index outside the
    // array, such as -1.
    QObject::connect(layout_, &QComboBox::activated, this, [this](int i) {
        if (i < 0 || i >= int(kSectionLayouts.size())) return;
        model_.chooseLayout(kSectionLayouts[std::size_t(i)]);
        userChanged();
    });
    QObject::connect(follow_, &QComboBox::activated, this, [this](int i) {
        if (i < 0 || i >= int(kSectionDrivers.size())) return;
        model_.chooseDriver(kSectionDrivers[std::size_t(i)]);
        userChanged();
    });

    auto* level = new QVBoxLayout;
    level->setSpacing(3);
    auto* levelLine = new QHBoxLayout;
    levelLine->setSpacing(6);
    levelLine->addWidget(new TextLine("Dimmed sections", uiFont(10.5), [] { return labelColor(1); }), 0, Qt::AlignVCenter);
    levelLine->addStretch(1);
    levelText_ = new TextLine(QString(), uiFont(10.5), [] { return labelColor(1); }, Qt::AlignRight | Qt::AlignVCenter);
    levelText_->setFixedWidth(kReadoutWidth);
    levelLine->addWidget(levelText_, 0, Qt::AlignVCenter);
    level->addLayout(levelLine);
    level_ = new KitSlider(kSectionFloorRange.min, kSectionFloorRange.max, "Dimmed sections level");
    level->addWidget(level_);
    rows->addLayout(level);
    // valueChanged also fires when the program sets the value, which is why refresh blocks this
    // slider's signals.
    QObject::connect(level_, &QSlider::valueChanged, this, [this](int v) {
        model_.moveFloor(double(v));
        userChanged();
    });

    auto* footnote = new WrappedText(kSectionFootnote, uiFont(9.5), [] { return labelColor(1); });
    rows->addWidget(footnote);
    column->addWidget(rows_);
    refresh();
}

void SectionDimOptions::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The card loads the state as it puts the block on screen; this is for a block shown otherwise.
    if (!model_.loaded()) {
        model_.appear();
        // byUser is false here: this is a load from the store, not a user change.
        if (changed_) changed_(false);
    }
    // Refreshing on every show picks up model changes made while the block was hidden.
    refresh();
}

void SectionDimOptions::userChanged() {
    // The owner is told before this block refreshes itself.
    if (changed_) changed_(true);
    refresh();
}

void SectionDimOptions::refresh() {
    // With no compositorRunning callback, the compositor is treated as running.
    const bool running = !compositorRunning_ || compositorRunning_();
    const SectionOptionsView v = model_.view(running);
    {
        // All four controls are blocked while they are set, so none of these writes reaches a
        // handler or loops back into the model.
        const QSignalBlocker a(switch_);
        const QSignalBlocker b(layout_);
        const QSignalBlocker c(follow_);
        const QSignalBlocker d(level_);
        switch_->setChecked(v.enabled);
        layout_->setCurrentIndex(indexOf(kSectionLayouts, v.layout));
        follow_->setCurrentIndex(indexOf(kSectionDrivers, v.driver));
        // A drag in progress keeps its knob; the readout shows what is stored.
        level_->showPosition(v.floorSliderPosition);
    }
    subtitle_->setText(QString::fromStdString(v.subtitle));
    // Hiding an empty subtitle, and likewise the notice and the rows, takes their height away, so
    // the block's height follows the view.
    subtitle_->setVisible(!v.subtitle.empty());
    notice_->setVisible(!v.compositorNotice.empty());
    rows_->setVisible(v.rowsShown);
    levelText_->setText(QString::fromStdString(v.floorText));
    level_->setAccessibleDescription(QString::fromStdString(v.floorText));
    icon_->update();
}

// Hidden parts read as empty, as a person would see them; isVisibleTo checks against this widget,
// so the answer does not depend on whether the window is shown.
QString SectionDimOptions::subtitle() const { return subtitle_->isVisibleTo(this) ? subtitle_->text() : QString(); }
QString SectionDimOptions::levelText() const { return levelText_->text(); }
QString SectionDimOptions::compositorNotice() const { return notice_->isVisibleTo(this) ? notice_->text() : QString(); }

std::vector<QWidget*> SectionDimOptions::focusChain() const { return {switch_, layout_, follow_, level_}; }

}  // namespace halvane::ui
