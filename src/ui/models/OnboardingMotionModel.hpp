#pragma once
// The head-tracking step's rules, without a toolkit: an opt-in switch that stores "gazeEnabled" and starts
// or stops the head tracker, and a calibration row that says whether every listed display is calibrated
// and starts the program's one head-pose calibration (CalibrationService) for it.
//
// "Available" is the head tracker's port being open (HeadMotionTracker::isAvailable). While it is not, the
// switch is disabled and a note stands below it instead of the row, whatever the switch shows. The switch
// is also disabled while this step's calibration runs.
//
// appeared() reads the stored switch and calibrations; it writes nothing and starts nothing (showing the
// page is no change of the switch). Only switchChanged() does, and only with a new position:
//   on:  "gazeEnabled" = true; the tracker starts; every display is made active; a calibration starts
//        when some listed display has no stored calibration (calibratedCount below the listed count);
//   off: a calibration this step runs is cancelled; "gazeEnabled" = false; the tracker stops unless
//        attention dimming is on (it needs the tracker).
// startCalibration() (the row's button, and the switch): every display is made active and the program's
// calibration is asked to start for onboarding. While the settings window's calibration runs, that
// calibration's window comes forward and nothing starts here (at most one runs in the program). A
// completion has already stored the captures over the stored calibrations (the others are kept); the
// counts are read again. A cancellation leaves them as they were. disappearing() cancels a calibration
// this step runs.
//
// Counting: calibrated = listed displays that have a stored calibration (calibratedCount), so stale
// calibrations of unplugged displays never make a new display look calibrated; the row reads
// "Calibrated" only when every listed display (at least one) has one. The counts follow the display list
// (displaysChanged()).
//
// The row: the symbol tests "calibrated" first (so the green check stays during a recalibration), the
// texts test "calibrating" first; the button reads "Recalibrate" once a listed display is calibrated,
// else "Calibrate", and is disabled while a calibration runs and while no display is listed.
//
// Threads: the main strand only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/DisplayServer.hpp"
#include "ui/models/CalibrationFlow.hpp"

namespace halvane::ui {

enum class MotionTint { green, purple, orange };

struct MotionRow {
    std::string symbol;
    MotionTint tint = MotionTint::orange;
    std::string title;
    std::string detail;
    std::string button;
    bool buttonEnabled = false;
    bool operator==(const MotionRow&) const = default;
};

// What stands below the opt-in card.
enum class MotionBelow { nothing, note, row };

class OnboardingMotionModel {
public:
    static constexpr const char* kTitle = "Head tracking";
    static constexpr const char* kSubtitle =
        "Completely optional. Look at a display while your head tracker runs and Halvane treats it as active.";
    static constexpr const char* kSwitchTitle = "Use the head tracker";

    struct Ports {
        std::function<bool()> trackerAvailable;
        std::function<void()> startTracking;
        std::function<void()> stopTracking;
        std::function<void()> forceAllActive;
        std::function<bool()> gazeEnabled;
        std::function<void(bool)> setGazeEnabled;
        std::function<bool()> attentionEnabled;
        std::function<std::vector<platform::DisplayID>()> listedDisplays;
        std::function<CalibrationMap()> storedCalibrations;
        std::function<std::uint16_t()> trackerPort;
        // The program's one calibration; null: calibrating is not offered.
        CalibrationService* calibration = nullptr;
    };

    explicit OnboardingMotionModel(Ports ports);
    ~OnboardingMotionModel();
    OnboardingMotionModel(const OnboardingMotionModel&) = delete;
    OnboardingMotionModel& operator=(const OnboardingMotionModel&) = delete;

    void appeared();
    void switchChanged(bool on);
    void startCalibration();
    void disappearing();
    void displaysChanged();

    bool optIn() const { return optIn_; }
    bool available() const;
    bool calibrating() const { return calibrating_; }
    int calibratedCount() const { return calibrated_; }
    int total() const { return total_; }
    bool isCalibrated() const { return total_ > 0 && calibrated_ >= total_; }
    bool switchEnabled() const { return available() && !calibrating_; }
    MotionBelow below() const;
    MotionRow row() const;
    // The opt-in card's detail and the note, with the tracker's listening address.
    std::string switchDetail() const;
    std::string unavailableNote() const;

    // Called after every change of what the step shows.
    std::function<void()> onChange;

private:
    void recount();
    void changed();

    Ports ports_;
    bool optIn_ = false;
    bool calibrating_ = false;
    int calibrated_ = 0;
    int total_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace halvane::ui
