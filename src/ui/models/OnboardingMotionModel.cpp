/*
 * Drives the head-tracking onboarding step. The constructor and appeared() read the stored switch
 * and the counts. switchChanged() writes the setting and starts or stops the tracker.
 * startCalibration() hands a run to the shared CalibrationService and learns its end through two
 * callbacks. recount() refreshes the counts whenever they may have moved, and changed() fires
 * onChange so the view rebuilds from row(), below() and the text getters. The callbacks hold only
 * a weak_ptr to alive_, so a run that ends after the model is gone finds it expired and touches
 * nothing.
 */
#include "ui/models/OnboardingMotionModel.hpp"

#include <utility>

#include "ui/models/SensorsTabModel.hpp"

namespace halvane::ui {

namespace {
constexpr const char* kCalibratingTitle = "Calibrating — follow the window on each display";
constexpr const char* kCalibratingDetail = "Look at the display the window appears on and press Capture.";
}  // namespace

// The constructor fills optIn_ and the counts without calling changed(), since onChange is still
// an empty function here.
OnboardingMotionModel::OnboardingMotionModel(Ports ports) : ports_(std::move(ports)) {
    // A missing gazeEnabled port reads as off.
    optIn_ = ports_.gazeEnabled && ports_.gazeEnabled();
    recount();
}

// Destroying the model releases alive_, so the weak_ptr copies held by pending calibration
// callbacks expire and those callbacks return at once.
OnboardingMotionModel::~OnboardingMotionModel() { *alive_ = false; }

// Without a trackerAvailable port the tracker counts as unavailable, so below() yields the note.
bool OnboardingMotionModel::available() const { return ports_.trackerAvailable && ports_.trackerAvailable(); }

// total_ is the size of the listed displays, and calibrated_ is how many of them have a stored
// calibration. Example: listed {A,B,C}, stored {A, unplugged D} gives 1 of 3. Missing ports give
// an empty list and map, so both are 0 and isCalibrated() is false.
void OnboardingMotionModel::recount() {
    const std::vector<platform::DisplayID> listed =
        ports_.listedDisplays ? ports_.listedDisplays() : std::vector<platform::DisplayID>{};
    total_ = static_cast<int>(listed.size());
    calibrated_ = ui::calibratedCount(listed, ports_.storedCalibrations ? ports_.storedCalibrations() : CalibrationMap{});
}

void OnboardingMotionModel::changed() {
    if (onChange) onChange();
}

// Re-reads the stored switch and the counts, then notifies; it writes no setting and starts no
// tracker.
void OnboardingMotionModel::appeared() {
    optIn_ = ports_.gazeEnabled && ports_.gazeEnabled();
    recount();
    changed();
}

void OnboardingMotionModel::displaysChanged() {
    recount();
    changed();
}

void OnboardingMotionModel::switchChanged(bool on) {
    // Repeating the current position returns before any side effect and without changed().
    if (on == optIn_) return;
    optIn_ = on;
    if (on) {
        if (ports_.setGazeEnabled) ports_.setGazeEnabled(true);
        if (ports_.startTracking) ports_.startTracking();
        if (ports_.forceAllActive) ports_.forceAllActive();
        // The counts are refreshed before deciding: with 2 of 2 no run starts, and with 0 listed
        // displays 0 < 0 is false, so none starts either.
        recount();
        if (calibrated_ < total_) startCalibration();
    } else {
        // Only a run this step owns is cancelled; the flag is cleared either way.
        if (calibrating_ && ports_.calibration) ports_.calibration->cancel(CalibrationRequester::onboarding);
        calibrating_ = false;
        if (ports_.setGazeEnabled) ports_.setGazeEnabled(false);
        // The tracker keeps running while attention dimming is on; a missing attentionEnabled port
        // counts as off.
        if (!(ports_.attentionEnabled && ports_.attentionEnabled()) && ports_.stopTracking) ports_.stopTracking();
    }
    changed();
}

void OnboardingMotionModel::startCalibration() {
    // A second call during a run, or one with no service, does nothing and sends no change.
    if (calibrating_ || !ports_.calibration) return;
    if (ports_.forceAllActive) ports_.forceAllActive();
    std::weak_ptr<bool> alive = alive_;
    // The flag is raised before start() because a callback fired inside start() clears it; raising
    // it afterwards would overwrite that false.
    calibrating_ = true;  // a run that ends inside start() clears it again
    const auto result = ports_.calibration->start(
        CalibrationRequester::onboarding,
        [this, alive](const CalibrationMap&) {
            // Completion: captures are already stored, so the counts are read again.
            if (!alive.lock()) return;
            calibrating_ = false;
            recount();
            changed();
        },
        [this, alive] {
            // Cancellation leaves the stored calibrations as they were, so no recount is needed.
            if (!alive.lock()) return;
            calibrating_ = false;
            changed();
        });
    // broughtForward means another requester's run came forward and none runs for onboarding.
    if (result == CalibrationService::StartResult::broughtForward) calibrating_ = false;
    changed();
}

void OnboardingMotionModel::disappearing() {
    // Unlike the other entry points, this sends no change.
    if (calibrating_ && ports_.calibration) ports_.calibration->cancel(CalibrationRequester::onboarding);
    calibrating_ = false;
}

MotionBelow OnboardingMotionModel::below() const {
    // The note wins whenever the tracker is unavailable, whatever optIn_ holds.
    if (!available()) return MotionBelow::note;
    return optIn_ ? MotionBelow::row : MotionBelow::nothing;
}

MotionRow OnboardingMotionModel::row() const {
    MotionRow row;
    // The symbol tests isCalibrated() before calibrating_, while the texts test calibrating_
    // first. During a recalibration of 2 of 2 displays, the row therefore shows the green symbol
    // with the calibrating title.
    if (isCalibrated()) {
        row.symbol = "checkmark.circle.fill";
        row.tint = MotionTint::green;
    } else if (calibrating_) {
        row.symbol = "viewfinder.circle";
        row.tint = MotionTint::purple;
    } else {
        row.symbol = "exclamationmark.circle";
        row.tint = MotionTint::orange;
    }
    // For example, "1 of 3 displays. Head tracking won't …".
    const std::string count = std::to_string(calibrated_) + " of " + std::to_string(total_) +
                              " displays. Head tracking won't switch displays until every one is calibrated.";
    if (calibrating_) {
        row.title = kCalibratingTitle;
        row.detail = kCalibratingDetail;
    } else if (isCalibrated()) {
        row.title = "Calibrated";
        row.detail = count;
    } else {
        row.title = "Calibration needed";
        row.detail = count;
    }
    row.button = calibrated_ > 0 ? "Recalibrate" : "Calibrate";
    // The button is disabled during a run, with no listed display, or without a calibration
    // service.
    row.buttonEnabled = !calibrating_ && total_ > 0 && ports_.calibration != nullptr;
    return row;
}

std::string OnboardingMotionModel::switchDetail() const {
    // Without a trackerPort port, the text uses 4242.
    const std::uint16_t port = ports_.trackerPort ? ports_.trackerPort() : 4242;
    return "Off by default. Point a head tracker at " + trackerAddress(port) +
           " (UDP). Turning this on calibrates each display right now — it only takes a few seconds.";
}

std::string OnboardingMotionModel::unavailableNote() const {
    const std::uint16_t port = ports_.trackerPort ? ports_.trackerPort() : 4242;
    return "No head tracker port: UDP " + std::to_string(port) +
           " could not be opened. You can enable this later from Settings ▸ Sensors once the port is free.";
}

}  // namespace halvane::ui
