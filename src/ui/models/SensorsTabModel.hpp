#pragma once
// The Sensors tab's first three cards, without a toolkit: ambient light, head pose (the head tracker, its
// calibrations, the gaze switch and sensitivity) and attention dimming with its live readout.
//
// Copies and change handlers
// - The tab keeps copies of its preferences, seeded when built and read again at each appear refresh, as
//   stored: nothing clamped or rounded. Angles are shown in degrees and stored in radians.
// - Gaze switch: writes "gazeEnabled"; on: starts tracking and makes every display active; off: stops
//   tracking unless attention dimming is on. Attention switch: writes "attentionDimEnabled"; on: starts
//   tracking unless samples already arrive; off: stops it unless gaze dimming is on; then the attention
//   monitor is told. The appear refresh runs these handlers for a switch whose copy it changed.
// - Sliders store once per ended interaction ("one write per release"), the value the slider then holds.
//   A stored value outside a slider's range is shown as stored and written only when the user moves it; a
//   value that is not a finite number shows "—" and the slider rests at its lower bound, writing nothing.
// - Calibrations: the tab keeps a copy of the stored map (read at appear, after a completed calibration and
//   on Clear); the count is calibratedCount() over the displays listed now, so it follows the list at
//   once. Calibrate makes every display active and asks the program's calibration service (a second
//   Calibrate restarts the run). Clear removes "gazeCalibrations".
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/DisplayServer.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/Scheduler.hpp"
#include "settings/SettingsStore.hpp"
#include "ui/models/CalibrationFlow.hpp"
#include "ui/models/PrefSliderModel.hpp"

namespace halvane::ui {

namespace sensors {
inline constexpr const char* kAmbientLight = "Ambient Light Sensor";
inline constexpr const char* kAmbientLightFooter =
    "Used by Ambient and Focus + Ambient modes. Read from the ambient-light sensor that most laptops have "
    "(the kernel's IIO light sensor). Desktops without one have no sensor \u2014 those modes will no-op "
    "there.";
inline constexpr const char* kStatus = "Status";
inline constexpr const char* kAvailable = "Available";
inline constexpr const char* kNotAvailable = "Not available on this computer";
inline constexpr const char* kCurrentReading = "Current reading";
inline constexpr const char* kDash = "\u2014";

inline constexpr const char* kHeadPose = "Head pose (head tracker)";
inline constexpr const char* kHeadPoseFooter =
    "Look at a display while your head tracker runs and Halvane treats that display as active \u2014 even if "
    "the cursor is somewhere else. Head-tracker yaw drifts over time, so we auto-rebase against whichever "
    "display your cursor settles on for 5+ seconds. Hit Re-center any time you notice the wrong display "
    "lighting up.";
inline constexpr const char* kUseHeadMotion = "Use head tracker motion to detect attention";
inline constexpr const char* kHeadTracker = "Head tracker";
inline constexpr const char* kConnection = "Connection";
inline constexpr const char* kConnected = "Connected";
inline constexpr const char* kNotConnected = "Not connected";
inline constexpr const char* kCalibration = "Calibration";
inline constexpr const char* kSensitivity = "Sensitivity";
inline constexpr const char* kDualHold = "Keep both lit when scanning between two displays";
inline constexpr const char* kDualHoldHelp =
    "When your head settles midway between two calibrated displays, treat both as active instead of guessing "
    "one \u2014 for eyes-bouncing-between-monitors workflows. Needs 2+ displays calibrated.";
inline constexpr const char* kCalibrate = "Calibrate";
inline constexpr const char* kRecalibrate = "Recalibrate";
inline constexpr const char* kRecenter = "Re-center";
inline constexpr const char* kClear = "Clear";

inline constexpr const char* kAttention = "Attention dimming";
inline constexpr const char* kAttentionFooter =
    "Dims every display when your head tips down past the sensitivity angle, or \u2014 if you've calibrated "
    "displays above \u2014 when you face away from your monitors. Looking back up restores brightness "
    "instantly. Useful for glances at a phone in your lap.";
inline constexpr const char* kDimWhenLookAway = "Dim displays when I look away";
inline constexpr const char* kDimAfter = "Dim after";
inline constexpr const char* kHeadDownSensitivity = "Head-down sensitivity";
inline constexpr const char* kState = "State";
inline constexpr const char* kWaitingForTracker = "Waiting for the head tracker";
inline constexpr const char* kAttentive = "Attentive";
inline constexpr const char* kInattentive = "Inattentive";
inline constexpr const char* kShowLiveReadout = "Show live readout";
inline constexpr const char* kShowLiveReadoutHelp =
    "Live pitch/yaw and the drift-corrected values driving the verdict \u2014 for dialling in the head-down "
    "angle.";
inline constexpr const char* kLiveReadout = "Live readout";
}  // namespace sensors

// ---- Slider ranges and conversions ---------------------------------------------------------------------
inline constexpr PrefSliderRange kSensitivityRange{5, 30, 1};
inline constexpr PrefSliderRange kDimAfterRange{1, 60, 1};
inline constexpr PrefSliderRange kHeadDownRange{10, 60, 1};

double degreesFromRadians(double radians);  // × 180 / π; NaN stays NaN
double radiansFromDegrees(double degrees);  // × π / 180

// "±15°" (rounded); "—" when not finite.
std::string sensitivityText(double degrees);
// "30°" (rounded); "—" when not finite.
std::string wholeDegreesText(double degrees);
// "8s" (fraction dropped); "—" when not finite or beyond a whole number.
std::string dimAfterText(double seconds);

// ---- What the cards show -------------------------------------------------------------------------------
enum class SensorsTone { ordinary, secondary, green, orange };

struct SensorsLine {
    std::string text;
    SensorsTone tone = SensorsTone::ordinary;
    bool operator==(const SensorsLine&) const = default;
};

SensorsLine ambientStatusLine(bool available);
// "%.0f lux"; "—" without a (finite) reading.
std::string luxText(std::optional<double> lux);
// The "Connection" row: the port not open (unavailable), "Connected" (samples arrive), "Not connected".
SensorsLine trackerConnectionLine(bool available, bool active, std::uint16_t port);
// "127.0.0.1:4242".
std::string trackerAddress(std::uint16_t port);
// "n of m displays", green when every listed display (at least one) is calibrated.
SensorsLine calibrationLine(int calibrated, int listed);
SensorsLine attentionStateLine(bool trackerActive, bool inattentive);

// The attention monitor's verdict as the readout shows it (radians).
struct ReadoutVerdict {
    double rawPitch = 0, rawYaw = 0;
    double adjustedPitch = 0, adjustedYaw = 0;
    double referencePitch = 0;
    bool referenceIsAdaptive = false;
    double pitchBelowScreen = 0;
    double pitchThreshold = 0;
    bool lookingDown = false;
    bool yawOffDisplays = false;
};

struct ReadoutRow {
    std::string title;
    std::string value;
    SensorsTone tone = SensorsTone::ordinary;
    bool operator==(const ReadoutRow&) const = default;
};

// The live readout's rows: "Waiting for the head tracker" while no samples arrive; "—" without an
// attitude; else the pose, drift, head-vs-screen and reference rows, "Facing" when facing away from every
// calibrated display and "Dual hold" while two displays are held lit.
std::vector<ReadoutRow> liveReadoutRows(bool trackerActive, const std::optional<ReadoutVerdict>& verdict,
                                        bool coGazed);
// "%.0f°" of the angle in degrees ("-0°" for a small negative angle); "%+.0f°" when signed.
std::string readoutAngle(double radians, bool signedText = false);

// Paces the live readout: at most one tick per kInterval, each carrying the latest sample of its
// interval. The first sample after a quiet interval ticks at once.
class ReadoutThrottle {
public:
    static constexpr rt::Duration kInterval = std::chrono::milliseconds(100);
    ReadoutThrottle(rt::Runtime& runtime, std::function<void()> onTick);
    ~ReadoutThrottle();
    void push();
    void stop();
    int ticks() const { return ticks_; }

private:
    void intervalEnded();
    rt::Runtime& runtime_;
    std::function<void()> onTick_;
    rt::Timer timer_;
    bool pending_ = false;
    int ticks_ = 0;
};

// ---- The tab's copies and handlers ---------------------------------------------------------------------
struct SensorsCopies {
    bool gazeEnabled = false;
    double gazeThresholdDegrees = 15;
    bool dualGazeHold = true;
    bool attentionEnabled = false;
    double attentionDelay = 8;
    double attentionPitchDegrees = 30;
    CalibrationMap calibrations;
    bool operator==(const SensorsCopies&) const = default;
};

class SensorsTabModel {
public:
    struct Ports {
        settings::SettingsStore* store = nullptr;
        std::function<std::vector<platform::DisplayID>()> listedDisplays;
        std::function<bool()> trackerAvailable;
        std::function<bool()> trackerActive;
        std::function<void()> startTracking;
        std::function<void()> stopTracking;
        std::function<void()> forceAllActive;
        std::function<void()> attentionToggleChanged;
        std::function<std::optional<platform::DisplayID>()> cursorDisplay;
        std::function<void(platform::DisplayID)> recenter;
        CalibrationService* calibration = nullptr;
    };

    explicit SensorsTabModel(Ports ports);
    ~SensorsTabModel();
    SensorsTabModel(const SensorsTabModel&) = delete;
    SensorsTabModel& operator=(const SensorsTabModel&) = delete;

    static SensorsCopies read(const settings::SettingsStore& store);
    const SensorsCopies& state() const { return state_; }

    // The appear refresh: reads every copy again; a switch whose copy changed runs its handler.
    void appear();

    // ---- The user's changes ----
    void setGazeEnabled(bool on);
    void dragSensitivity(double degrees) { state_.gazeThresholdDegrees = degrees; }
    void commitSensitivity(double degrees);
    void setDualGazeHold(bool on);
    void calibrate();
    void recenter();
    void clearCalibrations();
    void setAttentionEnabled(bool on);
    void dragDimAfter(double seconds) { state_.attentionDelay = seconds; }
    void commitDimAfter(double seconds);
    void dragHeadDown(double degrees) { state_.attentionPitchDegrees = degrees; }
    void commitHeadDown(double degrees);

    // ---- What the head-pose card shows ----
    int listedCount() const;
    int calibratedCount() const;
    bool calibrating() const { return calibrating_; }
    bool hasStoredCalibrations() const { return !state_.calibrations.empty(); }
    std::string calibrateLabel() const;
    bool calibrateEnabled() const;
    bool recenterEnabled() const;

    // Called after a calibration ended (completed or cancelled), so the view shows the new count.
    std::function<void()> onCalibrationEnded;

private:
    bool trackerActive() const { return ports_.trackerActive && ports_.trackerActive(); }
    void call(const std::function<void()>& f) const {
        if (f) f();
    }

    Ports ports_;
    SensorsCopies state_;
    bool calibrating_ = false;
    std::shared_ptr<SensorsTabModel*> self_;  // the calibration's callbacks hold it weakly
};

}  // namespace halvane::ui
