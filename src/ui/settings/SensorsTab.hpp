#pragma once
// The Sensors tab of the settings window (see SettingsTab for what the shell asks of it). Cards, top to
// bottom: "Ambient Light Sensor", "Head pose (head tracker)", "Attention dimming" (this file, rules in
// ui/models/SensorsTabModel), then "Rich Pose Interaction" and "Circadian curve" (SensorsGazeCards and
// SensorsFocusCards, below).
//
// - The ambient-light rows follow the light sensor; the head-pose rows follow the head tracker (the
//   loopback UDP port: available = port open, active = samples arrive), the display list (the count
//   follows it at once) and the pointer's display; the attention state line follows the attention monitor.
// - Calibrate asks the program's calibration service (SettingsServices::calibration); the run outlives the
//   tab, and its result shows when it ends or at the next appear refresh.
// - The live readout (off whenever the tab is built) redraws at most every 100 ms, with the latest sample,
//   and only while the tab is on screen: hiding (or minimising) the window ends its subscription to the
//   samples; showing it again with the switch on resumes it with the sample held then.
// - A desk without a head tracker, light sensor or monitor leaves the switches that need it disabled.
//
// Cards of other files
// --------------------
// The tab builds its own three cards, then, at the one marked place in SensorsTab.cpp ("Further cards"),
// the cards of two other classes, in this order:
//   SensorsGazeCards   (SensorsGazeCards.hpp)   "Rich Pose Interaction": master switch, gaze summon, zones
//   SensorsFocusCards  (SensorsFocusCards.hpp)  focus dimming rows (in the rich-pose card), "Circadian curve"
// Each is a class
//     XCards(PrefGroup& group, const SettingsServices& services, SensorsTabState& state);
//     void appearRefresh();
// Its constructor builds its rows and appends its PrefSections to `group` (rows added to a card made by
// the other class go through `state`); the tab owns it (std::unique_ptr, destroyed before the group's
// widgets) and calls its appearRefresh() after its own refresh, in the order above. Services missing from
// `services` (null pointers) leave the parts that need them disabled.
//
// Threads: the Qt main thread.

#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>

#include "ui/settings/SettingsServices.hpp"
#include "ui/settings/SettingsTab.hpp"

namespace halvane::ui {

class PrefGroup;
class PrefSection;

// What the tab shares with the card classes of other files.
struct SensorsTabState {
    // The tab (a QPointer to it guards deferred work).
    SettingsTab* tab = nullptr;
    // "Rich Pose Interaction": SensorsGazeCards makes it and adds it to the group; SensorsFocusCards appends
    // its focus dimming rows to `richPoseTail`, a block at the card's end whose visibility follows the
    // master switch (SensorsGazeCards makes both before SensorsFocusCards is built).
    PrefSection* richPoseCard = nullptr;
    QVBoxLayout* richPoseTail = nullptr;
    // Puts the keyboard's Tab order back in screen order; call after adding, showing or hiding rows.
    std::function<void()> orderFocus;
    // True while the tab's appear refresh runs (a copy changed by it, not by the user).
    bool refreshing = false;
};

std::unique_ptr<SettingsTab> makeSensorsTab(const SettingsServices& services);

}  // namespace halvane::ui
