/*
 * Builds the "Rich Pose Interaction" card over a SensorsGazeModel whose services write the
 * settings store and post the rich-pose config notification. Each control writes through the model
 * and then calls sync, which copies the model's state into all rows, decides which blocks show,
 * and ends in syncZones. syncZones takes a fresh ZoneDesk snapshot of the pointer's display, the
 * display list and the head tracker, then sets the zone count, the capture buttons and the notes
 * from it. Subscriptions to the tracker, the cursor and the display list rerun it, and so does an
 * event filter on the capture panel. The constructor publishes the card and an empty tail in
 * SensorsTabState for the focus rows.
 */
#include "ui/settings/SensorsGazeCards.hpp"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "attention/CursorTracker.hpp"
#include "attention/GazeDisplayClassifier.hpp"
#include "attention/HeadMotionTracker.hpp"
#include "attention/RichPoseNotification.hpp"
#include "display/DisplayManagerViewModel.hpp"
#include "runtime/NotificationCenter.hpp"
#include "settings/SettingsStore.hpp"
#include "ui/Style.hpp"
#include "ui/settings/HotkeyCaptureField.hpp"
#include "ui/settings/PrefKit.hpp"
#include "ui/settings/SensorsRows.hpp"
#include "ui/settings/SensorsTab.hpp"

namespace halvane::ui {

namespace {

using settings::SummonTriggerMode;

QString q(const std::string& s) { return QString::fromStdString(s); }

// A block of rows shown and hidden together.
QWidget* block(QVBoxLayout*& layout) {
    auto* w = new QWidget;
    layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return w;
}

// Calls `onEnter` when the pointer enters, or the keyboard moves into, a watched widget.
class EnterWatch : public QObject {
public:
    EnterWatch(std::function<void()> onEnter, QObject* parent) : QObject(parent), onEnter_(std::move(onEnter)) {}

protected:
    // Passes on the base class's result, so the filter only watches and never consumes the event.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Enter || event->type() == QEvent::FocusIn) onEnter_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onEnter_;
};

}  // namespace

SensorsGazeCards::SensorsGazeCards(PrefGroup& group, const SettingsServices& services, SensorsTabState& state)
    : services_(services),
      state_(state),
      model_(SensorsGazeModel::Services{
          .store = &services.settings,
          .postRichPoseConfigChanged = [notifications = &services.notifications] {
              notifications->post(attention::kRichPoseConfigChanged);
          }}) {
    card_ = new PrefSection(richpose::kCardTitle, QString(richpose::kCardFooter));
    const RichPoseState& s = model_.state();
    master_ = makeSwitch(s.richPoseEnabled, [this](bool on) { model_.setRichPoseEnabled(on); });
    card_->add(new PrefRow(richpose::kEnable, QString(richpose::kEnableHelp),
                           PrefRow::Symbol{QStringLiteral("scope"), system::accent()}, master_));

    QVBoxLayout* rows = nullptr;
    masterOn_ = block(rows);
    rows->addWidget(new PrefDivider);
    summon_ = makeSwitch(s.gazeSummonEnabled, [this](bool on) { model_.setGazeSummonEnabled(on); });
    rows->addWidget(new PrefRow(richpose::kGazeSummon, QString(richpose::kGazeSummonHelp), std::nullopt, summon_));
    card_->add(masterOn_);
    // Called here so the summon block lands in masterOn_ right under the summon switch row, ahead
    // of the zone rows added next.
    buildSummonRows();

    rows->addWidget(new PrefDivider);
    zones_ = makeSwitch(s.zoneTargetingEnabled, [this](bool on) { model_.setZoneTargetingEnabled(on); });
    rows->addWidget(new PrefRow(richpose::kZoneTargeting, QString(richpose::kZoneTargetingHelp), std::nullopt, zones_));
    // Puts the zone block right under the zone switch row; the needs-summon note follows it.
    buildZoneRows();
    needsSummon_ = new PrefInlineNote(PrefInlineNote::Kind::info, richpose::kZoneNeedsSummon);
    rows->addWidget(needsSummon_);

    // The focus dimming rows (SensorsFocusCards) go here; they show while the master switch is on.
    QVBoxLayout* tail = nullptr;
    focusBlock_ = block(tail);
    rows->addWidget(focusBlock_);
    // SensorsFocusCards reads richPoseTail when it builds and adds nothing if it is null, so it
    // only gets rows when built after this. Its rows show only while focusBlock_ shows.
    state_.richPoseCard = card_;
    state_.richPoseTail = tail;

    group.add(card_);
    // sync comes last, once every widget it touches exists.
    observe();
    sync();
}

SensorsGazeCards::~SensorsGazeCards() {
    // Cancelling first keeps tracker, cursor or display changes from reaching syncZones during
    // destruction. If the panel and its child watch are already gone, the QPointer yields null and
    // the delete does nothing.
    subscriptions_.cancelAll();
    // The rows outlive the cards a little (the tab's widgets go after them): focus moving among them then
    // must not reach the cards.
    delete panelWatch_.data();
}

// Same pattern as the focus cards: write through the model, then sync every row.
PrefSwitch* SensorsGazeCards::makeSwitch(bool on, std::function<void(bool)> set) {
    return new PrefSwitch(on, [this, set = std::move(set)](bool value) {
        set(value);
        sync();
    });
}

void SensorsGazeCards::buildSummonRows() {
    QVBoxLayout* rows = nullptr;
    summonOn_ = block(rows);
    const RichPoseState& s = model_.state();
    rows->addWidget(new PrefDivider);
    trigger_ = new PrefPickerRow(richpose::kTrigger, q(triggerHelp(s.summonTriggerMode)),
                                 {richpose::kHotkeyOption, richpose::kDwellOption},
                                 static_cast<int>(s.summonTriggerMode), [this](int index) {
                                     // Index 1 is the second option, dwell; any other index gives
                                     // hotkey. The initial selection and sync both index the menu
                                     // by the mode's integer value.
                                     model_.setSummonTriggerMode(index == 1 ? SummonTriggerMode::dwell
                                                                            : SummonTriggerMode::hotkey);
                                     sync();
                                 });
    // The menu keeps room for its longest entry (the kit paints it with 8 before and 20 after the text);
    // the long help text wraps instead.
    {
        PrefMenuButton* menu = trigger_->menu();
        const QFontMetrics metrics(menu->font());
        int widest = 0;
        for (int i = 0; i < menu->count(); ++i) widest = std::max(widest, metrics.horizontalAdvance(menu->itemText(i)));
        // Example: a widest entry of 120 px gives a minimum of max(sizeHint width, 120 + 8 + 20 +
        // 6 = 154).
        menu->setMinimumWidth(std::max(menu->sizeHint().width(), widest + 8 + 20 + 6));
    }
    rows->addWidget(trigger_);
    rows->addWidget(new PrefDivider);
    // The row refuses the Toggle Manual shortcut's combination and warns about a stored one it cannot have.
    shortcutRow_ = HotkeyShortcutRow::storingWith(services_, settings::HotkeyAction::gazeSummon, richpose::kShortcut,
                                                  [this](const std::optional<settings::KeyCombo>& combo) {
                                                      // The model is written first, then sync refreshes
                                                      // the field and its warning.
                                                      model_.setSummonHotkey(combo);
                                                      sync();
                                                  });
    shortcut_ = shortcutRow_->field();
    // The name is set on both the field and its button, so either one is announced with the
    // shortcut's title.
    shortcut_->setAccessibleName(richpose::kShortcut);
    shortcut_->button()->setAccessibleName(richpose::kShortcut);
    rows->addWidget(shortcutRow_);
    // No divider is added before the dwell row; it shares the one above the shortcut row, and sync
    // shows each row by its own showsRow rule.
    dwell_ = new PrefSliderRow(
        richpose::kDwellTime, QString(richpose::kDwellTimeHelp), s.summonDwellMs, {kDwellMin, kDwellMax, kDwellStep},
        QStringLiteral(" ms"), [](double v) { return q(dwellText(v)); },
        [this](double v) { model_.dragSummonDwell(v); }, [this](double v) { model_.commitSummonDwell(v); });
    rows->addWidget(dwell_);
    rows->addWidget(new PrefDivider);
    warp_ = makeSwitch(s.summonWarpCursor, [this](bool on) { model_.setSummonWarpCursor(on); });
    rows->addWidget(new PrefRow(richpose::kWarpCursor, std::nullopt, std::nullopt, warp_));
    // Appended to masterOn_ directly after the summon switch row.
    masterOn_->layout()->addWidget(summonOn_);
}

void SensorsGazeCards::buildZoneRows() {
    QVBoxLayout* rows = nullptr;
    zoneRows_ = block(rows);
    rows->addWidget(new PrefDivider);
    zoneCount_ = new ToneRow(richpose::kZonesOnDisplay);
    rows->addWidget(zoneCount_);

    // The capture panel, in the kit's row frame.
    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(12, 9, 12, 9);
    column->setSpacing(6);
    column->addWidget(new KitText(richpose::kZoneExplanation, uiFont(10.5), [] { return labelColor(2); }, true));
    captureButtons_ = new QWidget;
    auto* line = new QHBoxLayout(captureButtons_);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    for (const ZoneButton& button : zoneButtons()) {
        auto* b = new KitPushButton(button.label, QString());
        b->setAccessibleName(button.label);
        // `button` is captured by value, so each click captures its own zone's name and fraction.
        QObject::connect(b, &QAbstractButton::clicked, b, [this, button] { capture(button); });
        line->addWidget(b);
        captures_.push_back(b);
    }
    line->addStretch(1);
    clear_ = new KitPushButton(richpose::kClear, QString(), KitPushButton::Style::destructiveBorderless);
    clear_->setAccessibleName(richpose::kClear);
    QObject::connect(clear_, &QAbstractButton::clicked, clear_, [this] {
        // Clears against a fresh desk, then refreshes only the zone rows, since nothing else
        // depends on the zones.
        model_.clearZones(desk());
        syncZones();
    });
    line->addWidget(clear_);
    column->addWidget(captureButtons_);
    rows->addWidget(panel);
    // One note at most: the warnings (no calibration, a zone not saved) or the tracker's info.
    zoneNote_ = new PrefInlineNote(PrefInlineNote::Kind::warning, QString());
    zoneInfo_ = new PrefInlineNote(PrefInlineNote::Kind::info, richpose::kStartTracker);
    rows->addWidget(zoneNote_);
    rows->addWidget(zoneInfo_);
    masterOn_->layout()->addWidget(zoneRows_);

    // A calibration stored meanwhile (the head-pose card above) shows before the user reaches a button.
    auto* watch = new EnterWatch([this] { syncZones(); }, panel);
    panel->installEventFilter(watch);
    // Installed on each capture button as well, because keyboard focus lands on the buttons and
    // not on the panel.
    for (QPushButton* b : captures_) b->installEventFilter(watch);
    panelWatch_ = watch;
}

// Each source is optional; a missing service leaves its part of the desk at ZoneDesk's defaults.
// Every call reads current values, so callers always get a fresh snapshot.
ZoneDesk SensorsGazeCards::desk() const {
    ZoneDesk d;
    if (services_.cursorTracker) d.pointerDisplay = services_.cursorTracker->currentDisplayID().value();
    if (services_.displayManager) {
        for (const display::DisplayState& display : services_.displayManager->displays.value()) {
            d.listedDisplays.push_back(display.id);
        }
    }
    if (services_.headMotionTracker) {
        d.attitude = services_.headMotionTracker->attitudeSubject().value();
        d.trackerActive = services_.headMotionTracker->isActive().value();
    }
    if (services_.gazeClassifier) d.yawOffset = services_.gazeClassifier->yawOffset();
    return d;
}

void SensorsGazeCards::capture(const ZoneButton& button) {
    // The model stores the zone from the current desk; syncZones then shows the new count and
    // note.
    model_.captureZone(button.name, button.fraction, desk());
    syncZones();
}

void SensorsGazeCards::observe() {
    if (services_.headMotionTracker) {
        subscriptions_.add(
            services_.headMotionTracker->isActive().stream().removeDuplicates().sink([this](bool) { syncZones(); }));
    }
    if (services_.cursorTracker) {
        subscriptions_.add(services_.cursorTracker->currentDisplayID().stream().removeDuplicates().sink(
            [this](const std::optional<platform::DisplayID>&) {
                // The model is told about the new display before the rows refresh, so syncZones
                // sees its updated state.
                model_.pointerDisplayChanged(desk());
                syncZones();
            }));
    }
    if (services_.displayManager) {
        subscriptions_.add(services_.displayManager->displays.sink([this](const auto&) {
            // The zone count is recomputed for the new list before the rows show it.
            model_.refreshZoneCount(desk());
            syncZones();
        }));
    }
}

void SensorsGazeCards::appearRefresh() {
    // The model reloads against a fresh desk before sync pushes its state out.
    model_.appear(desk());
    sync();
}

void SensorsGazeCards::sync() {
    const RichPoseState& s = model_.state();
    master_->setOn(s.richPoseEnabled);
    // The whole block follows the gaze-summon row rule, so it shows exactly when the summon switch
    // row would.
    masterOn_->setVisible(showsRow(RichPoseRow::gazeSummon, s));
    summon_->setOn(s.gazeSummonEnabled);
    summonOn_->setVisible(showsRow(RichPoseRow::trigger, s));
    trigger_->setSelection(static_cast<int>(s.summonTriggerMode));
    trigger_->setHelp(q(triggerHelp(s.summonTriggerMode)));
    shortcutRow_->setVisible(showsRow(RichPoseRow::shortcut, s));
    // Leaves the field alone while it records or already holds the combination, so a capture in
    // progress is not overwritten.
    if (shortcut_->combo() != s.summonHotkey && !shortcut_->isRecording()) shortcut_->setCombo(s.summonHotkey);
    shortcutRow_->refreshWarning();
    dwell_->setVisible(showsRow(RichPoseRow::dwellTime, s));
    dwell_->setValue(s.summonDwellMs);
    warp_->setOn(s.summonWarpCursor);
    zones_->setOn(s.zoneTargetingEnabled);
    // The zone switch stays visible but can be disabled; needsSummon_ is shown by its own rule
    // beside it.
    zones_->setEnabled(rowEnabled(RichPoseRow::zoneTargeting, s));
    zoneRows_->setVisible(showsRow(RichPoseRow::zoneRows, s));
    needsSummon_->setVisible(showsRow(RichPoseRow::zoneNeedsSummon, s));
    focusBlock_->setVisible(showsRow(RichPoseRow::focusRows, s));
    // Every sync ends by re-evaluating the zone rows against the desk.
    syncZones();
}

void SensorsGazeCards::syncZones() {
    const ZoneDesk d = desk();
    const std::int64_t count = model_.zoneCount();
    // Example: a count of 0 shows the secondary tone and hides Clear; a count of 3 shows green and
    // shows Clear.
    zoneCount_->setLine({zoneCountText(count), count > 0 ? SensorsTone::green : SensorsTone::secondary});
    captureButtons_->setEnabled(model_.captureEnabled(d));
    clear_->setVisible(count > 0);
    const ZoneNote note = model_.zoneNote(d);
    // zoneNote_ carries only the two warnings and zoneInfo_ only startTracker, so at most one note
    // is visible and any other note value shows neither.
    const bool warning = note == ZoneNote::calibrateFirst || note == ZoneNote::notSaved;
    // The text is set only when the warning is shown.
    if (warning) zoneNote_->setText(zoneNoteText(note));
    zoneNote_->setVisible(warning);
    zoneInfo_->setVisible(note == ZoneNote::startTracker);
    if (state_.orderFocus) state_.orderFocus();
}

}  // namespace halvane::ui
