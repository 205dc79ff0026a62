/*
 * Wires each display card's options panel to the popover's services. CardOptionsHost builds one
 * DimFloorCoalescer and one CardOptionsActions over the display view model and a weak reference to
 * the dim coordinator; anchor and dim-floor changes run as coroutine chains spawned on the main
 * strand. OptionsPanel builds its rows once and sends each user edit to the host's actions.
 * setInputs recomputes which rows show before apply redraws every control with its signals
 * blocked, so showing stored values never writes them back. detach cuts the host off and disables
 * the controls.
 */
#include "ui/popover/OptionsPanel.hpp"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

#include "display/DisplayManager.hpp"
#include "display/DisplayManagerViewModel.hpp"
#include "orchestration/DimOrchestratorCoordinator.hpp"
#include "platform/DisplayServer.hpp"
#include "runtime/NotificationCenter.hpp"
#include "runtime/Task.hpp"
#include "settings/SettingsStore.hpp"
#include "ui/Style.hpp"
#include "ui/models/DisplayCardModel.hpp"
#include "ui/models/SectionOptionsModel.hpp"
#include "ui/popover/PanelControls.hpp"
#include "ui/popover/PopoverParts.hpp"
#include "ui/popover/SectionDimOptions.hpp"

namespace halvane::ui {

using display::DisplayID;

namespace {

// The icon column's width, equal on every row so the labels line up.
constexpr int kIconFrame = 14;
// The readouts have fixed widths so a slider row keeps its length when the readout text grows or
// shrinks.
constexpr int kFloorReadoutWidth = 36;
constexpr int kTimeoutReadoutWidth = 64;

// A linear scan of the list as it stands now; an empty list answers false.
bool isListed(const display::DisplayManagerViewModel& vm, DisplayID id) {
    const auto& list = vm.displays.value();
    return std::any_of(list.begin(), list.end(), [id](const auto& d) { return d.id == id; });
}

using Coordinator = orchestration::DimOrchestratorCoordinator;

// Store through the display manager, show it in the list, then tell the orchestrator (which then finds
// the new value wherever it looks). A display gone before the chain starts gets nothing.
rt::Task<void> anchorChain(std::shared_ptr<display::DisplayManagerViewModel> vm, std::weak_ptr<Coordinator> coordinator,
                           DisplayID id, bool on) {
    // Only the anchor chain checks the list itself; the floor chain has no such check, and the
    // coalescer that starts it is handed the same listed test.
    if (!isListed(*vm, id)) co_return;
    // The list is synced after the store so it already shows the new value when the coordinator is
    // told; a coordinator that is gone is skipped.
    co_await vm->manager().updateAnchor(on, id);
    co_await vm->syncDisplaysFromManager();
    if (auto c = coordinator.lock()) c->notifyDisplayConfigChanged();
}

rt::Task<void> floorChain(std::shared_ptr<display::DisplayManagerViewModel> vm, std::weak_ptr<Coordinator> coordinator,
                          DisplayID id, int floor) {
    // Same order as the anchor chain: store, sync the list, then notify the coordinator if it
    // still exists.
    co_await vm->manager().updateDimFloor(floor, id);
    co_await vm->syncDisplaysFromManager();
    if (auto c = coordinator.lock()) c->notifyDisplayConfigChanged();
}

// A fixed-width holder centres icons of different sizes in the same column.
QWidget* iconFrame(SymbolIcon* icon) {
    auto* holder = new QWidget;
    holder->setFixedWidth(kIconFrame);
    auto* l = new QHBoxLayout(holder);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(icon, 0, Qt::AlignCenter);
    return holder;
}

// The line every row begins with: icon, label, flexible space, trailing element.
QHBoxLayout* rowLine(SymbolIcon* icon, const char* label, QWidget* trailing, int spacing) {
    auto* line = new QHBoxLayout;
    line->setSpacing(spacing);
    line->addWidget(iconFrame(icon), 0, Qt::AlignVCenter);
    line->addWidget(new TextLine(label, uiFont(11), [] { return labelColor(0); }), 0, Qt::AlignVCenter);
    // The stretch pushes the trailing control to the row's right edge.
    line->addStretch(1);
    line->addWidget(trailing, 0, Qt::AlignVCenter);
    return line;
}

QWidget* rowHolder(QLayout* content) {
    auto* w = new QWidget;
    // Margins are zeroed so each row lines up with the panel's column.
    content->setContentsMargins(0, 0, 0, 0);
    w->setLayout(content);
    return w;
}

bool has(const std::vector<PanelRow>& rows, PanelRow row) { return std::find(rows.begin(), rows.end(), row) != rows.end(); }

}  // namespace

// ---- CardOptionsHost ------------------------------------------------------------------------------------------

CardOptionsHost::CardOptionsHost(const PopoverServices& services) : services_(services) {
    // The chains capture the view model by shared_ptr and keep it alive while they run; the listed
    // test holds only a weak one and answers false once the model is gone.
    auto vm = services_.displayManager;
    // weak_from_this yields an empty reference unless the coordinator is owned by a shared_ptr;
    // every lock() then fails and notifications are skipped.
    std::weak_ptr<Coordinator> coordinator = services_.coordinator.weak_from_this();
    auto listed = [weak = std::weak_ptr(vm)](DisplayID id) {
        auto model = weak.lock();
        return model && isListed(*model, id);
    };
    floors_ = std::make_unique<DimFloorCoalescer>(
        services_.runtime.mainStrand(),
        [vm, coordinator](DisplayID id, int floor) { return floorChain(vm, coordinator, id, floor); }, listed);
    // The strand is captured by reference in startAnchorChain, so the runtime must outlive the
    // actions.
    rt::Strand& main = services_.runtime.mainStrand();
    actions_ = std::make_unique<CardOptionsActions>(CardOptionsActions::Ports{
        .store = &vm->settings(),
        .listed = listed,
        .startAnchorChain = [vm, coordinator, &main](DisplayID id, bool on) { rt::spawn(main, anchorChain(vm, coordinator, id, on)); },
        .floors = floors_.get(),
        .viewModelChanged = [weak = std::weak_ptr(vm)] {
            // Sends the view model's change notice only while the model still exists.
            if (auto model = weak.lock()) model->objectWillChange.send({});
        },
        .forceSoftwareChanged =
            [vm, coordinator](DisplayID id, bool on) {
                if (auto c = coordinator.lock()) c->notifyForceSoftwareChanged(on, id, vm);
            },
    });
}

CardOptionsHost::~CardOptionsHost() = default;

settings::SettingsStore& CardOptionsHost::store() const { return services_.displayManager->settings(); }

std::uint64_t CardOptionsHost::outsideEdits() const { return services_.displayManager->outsideEditCount(); }

bool CardOptionsHost::listed(DisplayID display) const { return isListed(*services_.displayManager, display); }

// A display the server does not know counts as not built in.
bool CardOptionsHost::isBuiltin(DisplayID display) const {
    auto info = services_.displayServer.display(display);
    return info && info->isBuiltin;
}

// Without an overlays service, overlays are taken as able to show.
bool CardOptionsHost::overlaysShow() const { return !services_.overlays || services_.overlays->canShow(); }

void CardOptionsHost::postSectionChanged() { services_.notifications.post(kSectionConfigChanged); }

PanelInputs CardOptionsHost::inputs(const display::DisplayState& display, settings::DimmingPreset preset,
                                    bool cardSurfacesSectionOptions) const {
    const auto& s = store();
    PanelInputs in;
    in.display = display;
    in.preset = preset;
    // The effective time-out is the override when one is stored, else the preset's: preset default
    // 120 with override 300 gives 300, with no override 120.
    in.presetDefaultTimeout = s.idleTimeout(preset);
    in.timeoutOverride = s.idleTimeoutOverride(display.id);
    in.effectiveTimeout = in.timeoutOverride.value_or(in.presetDefaultTimeout);
    in.builtIn = isBuiltin(display.id);
    in.brightnessKeysEnabled = s.brightnessKeysEnabled();
    in.softwareDimmingEnabled = s.softwareDimmingEnabled();
    in.cardSurfacesSectionOptions = cardSurfacesSectionOptions;
    return in;
}

// ---- OptionsPanel ---------------------------------------------------------------------------------------------

OptionsPanel::OptionsPanel(DisplayID id, CardOptionsHost& host, SectionDimOptions* sections, QWidget* parent)
    : QWidget(parent), id_(id), host_(&host), sections_(sections) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new PanelDivider);

    // Anchor.
    anchorIcon_ = new SymbolIcon("pin.fill", 10, [this] { return in_.display.isAnchor ? system::blue() : labelColor(1); });
    anchor_ = new SwitchToggle("Anchor (never dim)");
    anchorRow_ = rowHolder(rowLine(anchorIcon_, "Anchor (never dim)", anchor_, 8));
    column->addWidget(anchorRow_);
    // Only user toggles reach this, since apply blocks the switch's signals while it shows stored
    // state.
    QObject::connect(anchor_, &QAbstractButton::toggled, this, [this](bool on) {
        if (host_) host_->actions().anchorChanged(id_, on);
    });

    // Dim floor.
    floorText_ = new TextLine(QString(), uiFont(10.5), [] { return labelColor(1); }, Qt::AlignRight | Qt::AlignVCenter);
    floorText_->setFixedWidth(kFloorReadoutWidth);
    auto* floorColumn = new QVBoxLayout;
    floorColumn->setSpacing(5);
    floorColumn->addLayout(rowLine(new SymbolIcon("moon.fill", 10, [] { return system::orange(); }), "Dim floor", floorText_, 6));
    floor_ = new KitSlider(kDimFloorRange.min, kDimFloorRange.max, "Dim floor");
    floorColumn->addWidget(floor_);
    floorNote_ = new WrappedText(kSoftwareFloorNote, uiFont(9.5), [] { return labelColor(1); });
    floorColumn->addWidget(floorNote_);
    floorRow_ = rowHolder(floorColumn);
    column->addWidget(floorRow_);
    QObject::connect(floor_, &QSlider::valueChanged, this, [this](int v) {
        if (!host_) return;
        // Recorded before the action so the next apply keeps the knob where the user left it while
        // the stored floor lags behind coalesced chains.
        floorPending_ = v;
        host_->actions().dimFloorChanged(id_, double(v));
    });

    // Idle time-out.
    timeoutText_ = new TextLine(QString(), uiFont(10.5), [] { return labelColor(1); }, Qt::AlignRight | Qt::AlignVCenter);
    timeoutText_->setFixedWidth(kTimeoutReadoutWidth);
    auto* timeoutColumn = new QVBoxLayout;
    timeoutColumn->setSpacing(5);
    timeoutColumn->addLayout(rowLine(new SymbolIcon("timer", 10, [] { return system::purple(); }), "Idle timeout", timeoutText_, 6));
    useDefault_ = new CheckControl(QString(), "Use preset default");
    timeoutColumn->addWidget(useDefault_, 0, Qt::AlignLeft);
    timeout_ = new KitSlider(kTimeoutOverrideRange.min, kTimeoutOverrideRange.max, "Idle timeout");
    timeoutColumn->addWidget(timeout_);
    timeoutRow_ = rowHolder(timeoutColumn);
    column->addWidget(timeoutRow_);
    QObject::connect(useDefault_, &QAbstractButton::toggled, this, [this](bool useDefault) {
        // The override written comes from overrideForUseDefault with the current effective
        // time-out.
        if (host_) host_->actions().timeoutOverrideChanged(id_, overrideForUseDefault(useDefault, in_.effectiveTimeout));
    });
    QObject::connect(timeout_, &QSlider::valueChanged, this, [this](int v) {
        if (host_) host_->actions().timeoutOverrideChanged(id_, double(v));
    });

    // Section dimming, after a second divider.
    auto* sectionsColumn = new QVBoxLayout;
    sectionsColumn->setSpacing(10);
    sectionsColumn->addWidget(new PanelDivider);
    // The card's section block is moved into this row, so it shows and hides with sectionsRow_.
    sectionsColumn->addWidget(sections_);
    sectionsRow_ = rowHolder(sectionsColumn);
    column->addWidget(sectionsRow_);

    // Forced software path.
    forceIcon_ = new SymbolIcon("slider.horizontal.below.square.filled.and.square", 10, [this] {
        // The icon's colour lambda reads switches_ and in_, so it is repainted at the end of
        // apply.
        return forceSoftwareRow(switches_.forceSoftware(), in_.softwareDimmingEnabled).tinted ? system::teal() : labelColor(1);
    });
    force_ = new SwitchToggle("Force software dimming");
    auto* forceColumn = new QVBoxLayout;
    forceColumn->setSpacing(3);
    forceColumn->addLayout(rowLine(forceIcon_, "Force software dimming", force_, 8));
    // The secondary style: the tertiary one reaches only about 2:1 on a card.
    forceHelp_ = new WrappedText(QString(), uiFont(9.5), [] { return labelColor(1); });
    forceColumn->addWidget(forceHelp_);
    forceRow_ = rowHolder(forceColumn);
    column->addWidget(forceRow_);
    QObject::connect(force_, &QAbstractButton::toggled, this, [this](bool on) {
        if (!host_) return;
        // The local switch state changes first so the apply below draws the help text and enabled
        // state from the new value.
        switches_.setForceSoftware(on);
        host_->actions().forceSoftwareChanged(id_, on);
        apply(in_);
    });

    // Brightness keys.
    keysIcon_ = new SymbolIcon("sun.max", 10, [this] { return switches_.followBrightnessKeys() ? system::orange() : labelColor(1); });
    keys_ = new CheckControl(QString(), "Follow brightness keys");
    keysRow_ = rowHolder(rowLine(keysIcon_, "Follow brightness keys", keys_, 8));
    column->addWidget(keysRow_);
    QObject::connect(keys_, &QAbstractButton::toggled, this, [this](bool on) {
        if (!host_) return;
        // Stored through the actions, then mirrored locally and redrawn so the icon tint follows.
        host_->actions().brightnessKeysFollowChanged(id_, on);
        switches_.setFollowBrightnessKeys(on);
        apply(in_);
    });
}

void OptionsPanel::setInputs(const PanelInputs& in, bool open) {
    // The rows are recomputed from the preset, the display's path, whether it is built in and the
    // two preferences.
    rows_ = optionsPanelRows(OptionsPanelInput{.preset = in.preset,
                                               .support = in.display.support,
                                               .builtIn = in.builtIn,
                                               .brightnessKeysEnabled = in.brightnessKeysEnabled,
                                               .cardSurfacesSectionOptions = in.cardSurfacesSectionOptions});
    // When closed the switches are given no rows; a detached panel leaves them untouched.
    if (host_) switches_.rowsShown(open ? rows_ : std::vector<PanelRow>{}, host_->store(), id_, host_->outsideEdits());
    // A pending floor is dropped only once the list reports the same value: drag to 20 gives
    // pending 20; a list still at 15 leaves the knob at 20; a list at 20 clears it.
    if (floorPending_ && *floorPending_ == in.display.dimFloor) floorPending_.reset();
    apply(in);
}

void OptionsPanel::apply(const PanelInputs& in) {
    in_ = in;
    anchorRow_->setVisible(has(rows_, PanelRow::anchor));
    floorRow_->setVisible(has(rows_, PanelRow::dimFloor));
    timeoutRow_->setVisible(has(rows_, PanelRow::timeout));
    sectionsRow_->setVisible(has(rows_, PanelRow::sectionOptions));
    forceRow_->setVisible(has(rows_, PanelRow::forceSoftware));
    keysRow_->setVisible(has(rows_, PanelRow::brightnessKeys));

    const TimeoutRowView timeout = timeoutRow(in.effectiveTimeout, in.presetDefaultTimeout, in.timeoutOverride);
    const ForceSoftwareRowView force = forceSoftwareRow(switches_.forceSoftware(), in.softwareDimmingEnabled);
    {
        const QSignalBlocker a(anchor_);
        const QSignalBlocker b(floor_);
        const QSignalBlocker c(useDefault_);
        const QSignalBlocker d(timeout_);
        const QSignalBlocker e(force_);
        const QSignalBlocker f(keys_);
        anchor_->setChecked(in.display.isAnchor);
        // A drag in progress keeps its knob, and so does a value on its way to the list.
        floor_->showPosition(floorPending_.value_or(sliderPositionFor(in.display.dimFloor, kDimFloorRange)));
        useDefault_->setChecked(timeout.useDefaultChecked);
        timeout_->showPosition(timeout.sliderPosition);
        force_->setChecked(switches_.forceSoftware());
        force_->setEnabled(force.enabled);
        keys_->setChecked(switches_.followBrightnessKeys());
    }
    floorText_->setText(QString::fromStdString(percentText(in.display.dimFloor)));
    // Each slider's accessible description mirrors its readout.
    floor_->setAccessibleDescription(floorText_->text());
    floorNote_->setVisible(showsSoftwareFloorNote(in.display.support, in.display.dimFloor));
    timeoutText_->setText(QString::fromStdString(timeout.readout));
    timeout_->setAccessibleDescription(timeoutText_->text());
    useDefault_->setLabel(QString::fromStdString(timeout.useDefaultLabel));
    useDefault_->setAccessibleName(QString::fromStdString(timeout.useDefaultLabel));
    // The time-out slider shows only when the row view asks for it.
    timeout_->setVisible(timeout.sliderShown);
    forceHelp_->setText(QString::fromStdString(force.help));
    // The icons' colours are computed in their paint lambdas from in_ and switches_, so they must
    // repaint after both change.
    anchorIcon_->update();
    forceIcon_->update();
    keysIcon_->update();
}

void OptionsPanel::detach() {
    // With no host every handler returns early, so the controls report nothing more.
    host_ = nullptr;
    for (QWidget* w : focusChain()) w->setEnabled(false);
}

// The section block's controls sit between the time-out slider and the force switch, matching the
// visual order.
std::vector<QWidget*> OptionsPanel::focusChain() const {
    std::vector<QWidget*> out{anchor_, floor_, useDefault_, timeout_};
    for (QWidget* w : sections_->focusChain()) out.push_back(w);
    out.push_back(force_);
    out.push_back(keys_);
    return out;
}

QString OptionsPanel::floorText() const { return floorText_->text(); }
// Reads empty while the note is hidden relative to the panel.
QString OptionsPanel::floorNote() const { return floorNote_->isVisibleTo(this) ? floorNote_->text() : QString(); }
QString OptionsPanel::timeoutText() const { return timeoutText_->text(); }
QString OptionsPanel::forceHelp() const { return forceHelp_->text(); }

}  // namespace halvane::ui
