#pragma once
// The Sensors tab's rich-pose card, without a toolkit: its copies of the rich-pose preferences, which rows
// show and which are enabled, what each control writes and when "richPoseConfigChanged" is posted; and the
// gaze-zone rows: the capture of a zone, the count of the pointer's display and the notes.
//
// Copies and change handlers
// - Seeding copies the stored values as they are (a dwell of 333 stays 333, a stored NaN stays NaN);
//   nothing is clamped and nothing is written.
// - The master switch, "Gaze summon", "Trigger" and the shortcut write their key and then post
//   "richPoseConfigChanged" (its observers read the new value then). The dwell slider, the warp switch and
//   "Zone targeting" only write: their readers take them at each use.
// - The dwell slider follows a drag in the copy and writes once, when the interaction ends, and only a
//   value the slider can hold (finite, 200...2000): a release that moved nothing leaves a stored value
//   outside the range (or not a number) as it is.
// - appear() reads every copy again. A changed master, summon or trigger copy posts the notification once
//   (observers re-read all three), but nothing is written back: the copy came from the preferences.
//
// Zones
// - A zone belongs to the display under the pointer, and only while that display is listed: nothing is
//   written for a display that has gone (unplugged while the tab is open).
// - yawDelta = IEEE remainder of ((sample yaw - classifier yaw offset) - calibration yaw) by 2 pi;
//   pitchDelta = sample pitch - calibration pitch, neither offset nor wrap.
// - A capture replaces the display's zone of the same name (the others keep their order) and appends the
//   new one with a new id.
// - When the store refuses the zones (a value it cannot encode), nothing is stored, the count shows what
//   is stored and a warning says the zone was not saved.
// - The count is of the pointer's display: read on appear, after a capture or clear, and again whenever
//   the pointer moves to another display (so it never shows another display's zones).
//
// Main thread only; the notification is posted synchronously from the call that causes it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/DisplayServer.hpp"
#include "platform/HeadMotion.hpp"
#include "settings/GazeZone.hpp"
#include "settings/KeyCombo.hpp"
#include "settings/SettingsEnums.hpp"
#include "settings/SettingsStore.hpp"

namespace halvane::ui {

// ---- Fixed texts -------------------------------------------------------------------------------------
namespace richpose {
inline constexpr const char* kCardTitle = "Rich Pose Interaction";
inline constexpr const char* kCardFooter =
    "Goes a layer deeper than the active-display picker: jump focus to the window you're looking at, sharpen "
    "where that focus lands, and visually emphasize the focused window. Each layer is independent \u2014 turn on "
    "only what you like. Focus dimming works without a head tracker.";
inline constexpr const char* kEnable = "Enable Rich Pose Interaction";
inline constexpr const char* kEnableHelp = "Master switch for the layers below.";
inline constexpr const char* kGazeSummon = "Gaze summon";
inline constexpr const char* kGazeSummonHelp = "Raise the window on the display you're looking at.";
inline constexpr const char* kTrigger = "Trigger";
inline constexpr const char* kTriggerHotkeyHelp = "Press a key combo to bring the window you're looking at forward.";
inline constexpr const char* kTriggerDwellHelp =
    "Look steadily at another display to bring its window forward automatically.";
inline constexpr const char* kHotkeyOption = "Hotkey";
inline constexpr const char* kDwellOption = "Dwell";
inline constexpr const char* kShortcut = "Shortcut";
inline constexpr const char* kDwellTime = "Dwell time";
inline constexpr const char* kDwellTimeHelp = "How long to look at another display before its window is summoned.";
inline constexpr const char* kWarpCursor = "Warp cursor to summoned window";
inline constexpr const char* kZoneTargeting = "Zone targeting";
inline constexpr const char* kZoneTargetingHelp = "Resolve gaze to regions within a display, not just the whole display.";
inline constexpr const char* kZoneNeedsSummon = "Turn on Gaze summon to use zone targeting.";

inline constexpr const char* kZonesOnDisplay = "Zones on current display";
inline constexpr const char* kZoneExplanation =
    "Look at the left / centre / right of the display you're on, then capture each. Zone targeting is "
    "approximate \u2014 head pose can't resolve to the pixel.";
inline constexpr const char* kCaptureLeft = "Capture Left";
inline constexpr const char* kCaptureCentre = "Capture Centre";
inline constexpr const char* kCaptureRight = "Capture Right";
inline constexpr const char* kClear = "Clear";
inline constexpr const char* kCalibrateFirst = "Calibrate this display's head pose first (above).";
inline constexpr const char* kStartTracker = "Start the head tracker to capture zones.";
inline constexpr const char* kZoneNotSaved =
    "The zone was not saved: the head-pose reading could not be stored. Capture it again.";
}  // namespace richpose

// ---- The card's copies ---------------------------------------------------------------------------------
struct RichPoseState {
    bool richPoseEnabled = false;
    bool gazeSummonEnabled = false;
    settings::SummonTriggerMode summonTriggerMode = settings::SummonTriggerMode::hotkey;
    double summonDwellMs = 600;
    bool summonWarpCursor = true;
    std::optional<settings::KeyCombo> summonHotkey;
    bool zoneTargetingEnabled = false;

    bool operator==(const RichPoseState&) const = default;
};

// The copies the appear refresh reads again, in its order.
enum class RichPoseField {
    richPoseEnabled,
    gazeSummonEnabled,
    summonTriggerMode,
    summonDwellMs,
    summonWarpCursor,
    summonHotkey,
    zoneTargetingEnabled,
};
const char* toString(RichPoseField field);

// The card's rows (the dividers before them follow the same conditions).
enum class RichPoseRow {
    master,
    gazeSummon,
    trigger,
    shortcut,
    dwellTime,
    warpCursor,
    zoneTargeting,
    zoneRows,         // the zone count, capture panel and its note
    zoneNeedsSummon,  // the note "Turn on Gaze summon to use zone targeting."
    focusRows,        // the focus dimming rows at the card's end
};
const char* toString(RichPoseRow row);
bool showsRow(RichPoseRow row, const RichPoseState& state);
bool rowEnabled(RichPoseRow row, const RichPoseState& state);

inline constexpr double kDwellMin = 200;
inline constexpr double kDwellMax = 2000;
inline constexpr double kDwellStep = 50;

// "600 ms": the whole number toward zero; "—" for a value that is not finite or beyond 64 bits.
std::string dwellText(double milliseconds);
std::string triggerHelp(settings::SummonTriggerMode mode);

// A zone's region, in fractions of the display.
struct ZoneFraction {
    double x = 0, y = 0, width = 0, height = 0;
};
struct ZoneButton {
    const char* label;
    const char* name;
    ZoneFraction fraction;
};
// "Capture Left", "Capture Centre", "Capture Right", in that order.
const std::vector<ZoneButton>& zoneButtons();

// The IEEE remainder of ((sampleYaw - yawOffset) - calibrationYaw) by 2 pi: within [-pi, pi].
double zoneYawDelta(double sampleYaw, double yawOffset, double calibrationYaw);

// What the zone rows see of the desk at one moment.
struct ZoneDesk {
    std::optional<platform::DisplayID> pointerDisplay;  // the display under the pointer
    std::vector<platform::DisplayID> listedDisplays;    // the display list now
    std::optional<platform::HeadMotionAttitude> attitude;  // the tracker's current sample
    bool trackerActive = false;
    double yawOffset = 0;  // the gaze classifier's yaw drift correction
};

enum class ZoneNote { none, calibrateFirst, startTracker, notSaved };
enum class CaptureOutcome { stored, refused, skipped };

class SensorsGazeModel {
public:
    struct Services {
        settings::SettingsStore* store = nullptr;
        std::function<void()> postRichPoseConfigChanged;
    };

    explicit SensorsGazeModel(Services services);

    static RichPoseState read(const settings::SettingsStore& store);
    const RichPoseState& state() const { return state_; }

    // The appear refresh; answers the copies that changed, in refresh order. `desk` for the zone count.
    std::vector<RichPoseField> appear(const ZoneDesk& desk);

    // ---- The user's changes ----
    void setRichPoseEnabled(bool on);
    void setGazeSummonEnabled(bool on);
    void setSummonTriggerMode(settings::SummonTriggerMode mode);
    void setSummonHotkey(const std::optional<settings::KeyCombo>& combo);
    void dragSummonDwell(double milliseconds) { state_.summonDwellMs = milliseconds; }
    void commitSummonDwell(double milliseconds);
    void setSummonWarpCursor(bool on);
    void setZoneTargetingEnabled(bool on);

    // ---- Zones ----
    std::int64_t zoneCount() const { return zoneCount_; }
    // A display is under the pointer, it is listed, and it has a head-pose calibration.
    bool zoneCalibrationReady(const ZoneDesk& desk) const;
    bool captureEnabled(const ZoneDesk& desk) const { return desk.trackerActive && zoneCalibrationReady(desk); }
    ZoneNote zoneNote(const ZoneDesk& desk) const;
    CaptureOutcome captureZone(const std::string& name, ZoneFraction fraction, const ZoneDesk& desk);
    // Removes the zones of the pointer's display (when it is listed).
    void clearZones(const ZoneDesk& desk);
    void refreshZoneCount(const ZoneDesk& desk);
    // The pointer moved to another display (or the list changed): the count follows it.
    void pointerDisplayChanged(const ZoneDesk& desk);

private:
    static bool listed(const ZoneDesk& desk);
    void post() const {
        if (services_.postRichPoseConfigChanged) services_.postRichPoseConfigChanged();
    }

    Services services_;
    RichPoseState state_;
    std::int64_t zoneCount_ = 0;
    bool notSaved_ = false;
};

// "3 captured".
std::string zoneCountText(std::int64_t count);
const char* zoneNoteText(ZoneNote note);

}  // namespace halvane::ui
