#pragma once
// The Sensors tab's "Rich Pose Interaction" card (rules: ui/models/SensorsGazeModel): the master switch,
// gaze summon with its trigger, shortcut or dwell time and the warp switch, zone targeting with the zone
// capture rows, and at the card's end the block the focus dimming rows go into (SensorsFocusCards).
//
// - The switches, the trigger menu and the shortcut field write their key at once (and post
//   "richPoseConfigChanged" where the model says); the dwell slider writes once per ended interaction.
// - The zone rows follow the pointer's display, the display list and the head tracker as they change; the
//   capture buttons, the note and the count are evaluated again whenever one of those changes, on appear,
//   and when the pointer enters or the keyboard moves into the capture panel (so a calibration stored
//   meanwhile by the head-pose card shows before a click).
// - The shortcut field records the gaze-summon shortcut; the card binds nothing itself: the gaze trigger
//   binds the stored shortcut when it reads the notification.
//
// Threads: the Qt main thread.

#include <QPointer>

#include <memory>

#include "runtime/Subscription.hpp"
#include "ui/models/SensorsGazeModel.hpp"
#include "ui/settings/SettingsServices.hpp"

class QAbstractButton;
class QPushButton;
class QWidget;

namespace halvane::ui {

class HotkeyCaptureField;
class HotkeyShortcutRow;
class PrefGroup;
class PrefInlineNote;
class PrefPickerRow;
class PrefSection;
class PrefSliderRow;
class PrefSwitch;
class ToneRow;
struct SensorsTabState;

class SensorsGazeCards {
public:
    SensorsGazeCards(PrefGroup& group, const SettingsServices& services, SensorsTabState& state);
    ~SensorsGazeCards();
    SensorsGazeCards(const SensorsGazeCards&) = delete;
    SensorsGazeCards& operator=(const SensorsGazeCards&) = delete;

    void appearRefresh();

    const SensorsGazeModel& model() const { return model_; }
    // What the zone rows see of the desk now.
    ZoneDesk desk() const;

private:
    PrefSwitch* makeSwitch(bool on, std::function<void(bool)> set);
    void buildSummonRows();
    void buildZoneRows();
    void capture(const ZoneButton& button);
    void observe();
    // Puts the model's copies and the desk's state into every row, in place.
    void sync();
    void syncZones();

    SettingsServices services_;
    SensorsTabState& state_;
    SensorsGazeModel model_;
    PrefSection* card_ = nullptr;

    PrefSwitch* master_ = nullptr;
    QWidget* masterOn_ = nullptr;
    PrefSwitch* summon_ = nullptr;
    QWidget* summonOn_ = nullptr;
    PrefPickerRow* trigger_ = nullptr;
    HotkeyShortcutRow* shortcutRow_ = nullptr;
    HotkeyCaptureField* shortcut_ = nullptr;
    PrefSliderRow* dwell_ = nullptr;
    PrefSwitch* warp_ = nullptr;
    PrefSwitch* zones_ = nullptr;
    QWidget* zoneRows_ = nullptr;
    ToneRow* zoneCount_ = nullptr;
    QWidget* captureButtons_ = nullptr;
    std::vector<QPushButton*> captures_;
    QPushButton* clear_ = nullptr;
    PrefInlineNote* zoneNote_ = nullptr;  // the warnings
    PrefInlineNote* zoneInfo_ = nullptr;  // the tracker's info
    PrefInlineNote* needsSummon_ = nullptr;
    QWidget* focusBlock_ = nullptr;
    QPointer<QObject> panelWatch_;

    // Last: the subscriptions end before the rows they update go.
    rt::SubscriptionBag subscriptions_;
};

}  // namespace halvane::ui
