#pragma once
// The Sensors tab's focus dimming rows and its "Circadian curve" card (rules: ui/models/SensorsFocusModel).
//
// - The focus dimming rows go at the end of the "Rich Pose Interaction" card (SensorsTabState's
//   richPoseTail, which SensorsGazeCards shows while the master switch is on); a divider stands before
//   each row shown. Switches write at once; sliders write once per ended interaction.
// - "Day starts" and "Night starts" are time fields (QTimeEdit, hours and minutes in the locale's time
//   format) on minutes after midnight. A picked time is written when the field's value changes: at once
//   for the arrow keys and the wheel, when typing is finished (Return, or the field left) for typed
//   digits. A text that is no time of day is refused by the field; an emptied field goes back to its
//   time. A stored count outside the day shows clamped and is written only when the user picks a time.
// - The circadian copies are read when the tab is built and keep their values while it stays built.
//
// Threads: the Qt main thread.

#include <QString>

#include <functional>
#include <memory>

#include "ui/models/SensorsFocusModel.hpp"
#include "ui/settings/SettingsServices.hpp"

class QTimeEdit;
class QWidget;

namespace halvane::ui {

class PrefGroup;
class PrefSliderRow;
class PrefSwitch;
struct SensorsTabState;

class SensorsFocusCards {
public:
    SensorsFocusCards(PrefGroup& group, const SettingsServices& services, SensorsTabState& state);
    ~SensorsFocusCards();
    SensorsFocusCards(const SensorsFocusCards&) = delete;
    SensorsFocusCards& operator=(const SensorsFocusCards&) = delete;

    void appearRefresh();

    const SensorsFocusModel& model() const { return model_; }
    QTimeEdit* dayStart() const { return dayStart_; }
    QTimeEdit* nightStart() const { return nightStart_; }

private:
    PrefSwitch* makeSwitch(bool on, std::function<void(bool)> set);
    void buildFocusRows();
    void buildCircadian(PrefGroup& group);
    QTimeEdit* makeTimeField(const QString& title, int minutes, std::function<void(int)> pick);
    void sync();

    SensorsTabState& state_;
    SensorsFocusModel model_;

    PrefSwitch* focus_ = nullptr;
    QWidget* focusOn_ = nullptr;
    PrefSliderRow* spread_ = nullptr;
    PrefSliderRow* settle_ = nullptr;
    PrefSwitch* follow_ = nullptr;
    QWidget* levelRow_ = nullptr;
    PrefSliderRow* level_ = nullptr;
    PrefSwitch* blur_ = nullptr;
    QTimeEdit* dayStart_ = nullptr;
    QTimeEdit* nightStart_ = nullptr;
    PrefSliderRow* peak_ = nullptr;
    PrefSliderRow* trough_ = nullptr;
};

}  // namespace halvane::ui
