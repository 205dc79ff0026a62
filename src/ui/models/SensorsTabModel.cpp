/*
 * Turns the Sensors tab's stored preferences and live tracker state into display text and tones,
 * and writes the user's changes back to the settings store. The free functions are pure
 * formatters: they convert radians to degrees where needed, show a dash for non-finite or huge
 * values, and pick a tone. ReadoutThrottle paces readout refreshes with a one-shot timer on the
 * main strand. SensorsTabModel keeps copies read from the store, writes each change through its
 * Ports, and stops tracking only when neither the gaze switch nor the attention switch is on.
 */
#include "ui/models/SensorsTabModel.hpp"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <utility>

#include "settings/SettingsKeys.hpp"
#include "ui/models/GeneralTabModel.hpp"

namespace halvane::ui {

namespace {

// Callers pass only values that passed printable(), so %.0f of anything under 1e15 fits the
// 64-byte buffer with room to spare.
std::string printed(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// A whole number of degrees small enough to print (a stored 1e300 is not an angle anyone can read).
bool printable(double value) {
    // Rejects NaN, both infinities and magnitudes of 1e15 or more, so those show the dash instead
    // of "nan" or a long run of digits.
    return std::isfinite(value) && std::fabs(value) < 1e15;
}

}  // namespace

double degreesFromRadians(double radians) {
    // Example: π/6 radians gives 30 degrees; NaN stays NaN through the arithmetic.
    return radians * 180.0 / std::numbers::pi;
}
double radiansFromDegrees(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}

std::string sensitivityText(double degrees) {
    if (!printable(degrees)) return sensors::kDash;
    // std::round rounds halves away from zero before printing, so 14.5 shows "±15°" whatever rule
    // printf uses for ties; the check runs on the unrounded value.
    return "\u00B1" + printed("%.0f", std::round(degrees)) + "\u00B0";
}

std::string wholeDegreesText(double degrees) {
    if (!printable(degrees)) return sensors::kDash;
    // Same rounding as sensitivityText, without the ± prefix: 29.6 gives "30°".
    return printed("%.0f", std::round(degrees)) + "\u00B0";
}

std::string dimAfterText(double seconds) {
    const auto whole = truncatedWhole(seconds);
    // An empty result from truncatedWhole means the seconds cannot be shown as a whole number, so
    // the dash is returned.
    if (!whole) return sensors::kDash;
    return std::to_string(*whole) + "s";
}

SensorsLine ambientStatusLine(bool available) {
    return available ? SensorsLine{sensors::kAvailable, SensorsTone::green}
                     : SensorsLine{sensors::kNotAvailable, SensorsTone::ordinary};
}

std::string luxText(std::optional<double> lux) {
    // No reading and a non-finite reading both give the dash; otherwise printf rounds, so 312.6
    // shows "313 lux".
    if (!lux || !printable(*lux)) return sensors::kDash;
    return printed("%.0f lux", *lux);
}

SensorsLine trackerConnectionLine(bool available, bool active, std::uint16_t port) {
    // Availability is checked first, so a port that could not be opened wins over the active flag;
    // port 4242 gives "UDP 4242 could not be opened".
    if (!available) return {"UDP " + std::to_string(port) + " could not be opened", SensorsTone::ordinary};
    if (active) return {sensors::kConnected, SensorsTone::green};
    return {sensors::kNotConnected, SensorsTone::ordinary};
}

std::string trackerAddress(std::uint16_t port) {
    return "127.0.0.1:" + std::to_string(port);
}

SensorsLine calibrationLine(int calibrated, int listed) {
    // listed > 0 keeps "0 of 0" from turning green; 2 of 3 stays secondary, and only 3 of 3 is
    // green.
    const bool all = listed > 0 && calibrated == listed;
    return {calibrationCountText(calibrated, listed), all ? SensorsTone::green : SensorsTone::secondary};
}

SensorsLine attentionStateLine(bool trackerActive, bool inattentive) {
    // A silent tracker outranks the verdict, so a leftover inattentive flag is not shown while no
    // samples arrive.
    if (!trackerActive) return {sensors::kWaitingForTracker, SensorsTone::ordinary};
    if (inattentive) return {sensors::kInattentive, SensorsTone::orange};
    return {sensors::kAttentive, SensorsTone::green};
}

std::string readoutAngle(double radians, bool signedText) {
    // Unlike the slider texts this does not round first, so -0.3° prints as "-0°"; with
    // signedText, 2.4° prints "+2°".
    const double degrees = degreesFromRadians(radians);
    if (!printable(degrees)) return sensors::kDash;
    return printed(signedText ? "%+.0f" : "%.0f", degrees) + "\u00B0";
}

std::vector<ReadoutRow> liveReadoutRows(bool trackerActive, const std::optional<ReadoutVerdict>& verdict,
                                        bool coGazed) {
    // Without samples the readout is a single waiting row; with samples but no verdict it is a
    // single dash row.
    if (!trackerActive) return {{sensors::kLiveReadout, sensors::kWaitingForTracker, SensorsTone::ordinary}};
    if (!verdict) return {{sensors::kLiveReadout, sensors::kDash, SensorsTone::ordinary}};
    const ReadoutVerdict& v = *verdict;
    const std::string dot = " \u00B7 ";
    // The four base rows always appear, in this order. The drift row prints adjusted minus raw, so
    // a raw pitch of 0.10 rad adjusted to 0.12 rad shows "+1°" (0.02 rad is about 1.15°).
    std::vector<ReadoutRow> rows{
        {"Pose (raw)", "pitch " + readoutAngle(v.rawPitch) + dot + "yaw " + readoutAngle(v.rawYaw),
         SensorsTone::ordinary},
        {"Drift correction",
         "pitch " + readoutAngle(v.adjustedPitch - v.rawPitch, true) + dot + "yaw " +
             readoutAngle(v.adjustedYaw - v.rawYaw, true),
         SensorsTone::ordinary},
        {"Head vs. screen",
         readoutAngle(v.pitchBelowScreen) + " below \u00B7 trips at " + readoutAngle(v.pitchThreshold),
         v.lookingDown ? SensorsTone::orange : SensorsTone::secondary},
        {"Neutral reference",
         readoutAngle(v.referencePitch) + dot +
             (v.referenceIsAdaptive ? "tracking posture" : "from calibration"),
         SensorsTone::secondary},
    };
    // Optional rows follow the base rows, with Facing before Dual hold.
    if (v.yawOffDisplays) rows.push_back({"Facing", "Off-screen", SensorsTone::orange});
    if (coGazed) rows.push_back({"Dual hold", "Both displays lit", SensorsTone::green});
    return rows;
}

// ---- ReadoutThrottle
// -------------------------------------------------------------------------------------------

ReadoutThrottle::ReadoutThrottle(rt::Runtime& runtime, std::function<void()> onTick)
    : runtime_(runtime), onTick_(std::move(onTick)) {}

ReadoutThrottle::~ReadoutThrottle() {
    // Cancels the pending interval, whose callback captures this.
    stop();
}

void ReadoutThrottle::push() {
    // Inside an interval only a flag is set, so any number of pushes collapse into one tick at the
    // interval's end.
    if (timer_.isActive()) {
        pending_ = true;  // the interval's end takes the latest
        return;
    }
    // Ticks at once and opens a new interval. Example: pushes at 0, 30 and 60 ms tick at 0 and at
    // 100 ms. If nothing is pushed between 100 and 200 ms, the interval ends quietly at 200 ms and
    // the next push ticks immediately.
    ++ticks_;
    if (onTick_) onTick_();
    timer_ = rt::Scheduler::oneShot(runtime_.mainStrand(), kInterval, [this] { intervalEnded(); });
}

void ReadoutThrottle::intervalEnded() {
    // The timer is reset before push() so that its isActive() check sees no interval and ticks,
    // instead of setting pending again.
    timer_ = rt::Timer();
    if (!pending_) return;
    pending_ = false;
    push();
}

void ReadoutThrottle::stop() {
    // Clears pending too, so a cancelled interval leaves no tick owed.
    timer_.cancel();
    pending_ = false;
}

// ---- SensorsTabModel
// ---------------------------------------------------------------------------------------------

SensorsTabModel::SensorsTabModel(Ports ports)
    : ports_(std::move(ports)), state_(read(*ports_.store)), self_(std::make_shared<SensorsTabModel*>(this)) {
    // A calibration this tab started may still be running when the model is rebuilt, so the flag
    // is taken from the service rather than assumed false.
    calibrating_ = ports_.calibration && ports_.calibration->runningFor() == CalibrationRequester::sensorsTab;
}

SensorsTabModel::~SensorsTabModel() = default;

SensorsCopies SensorsTabModel::read(const settings::SettingsStore& store) {
    SensorsCopies c;
    c.calibrations = store.headPoseCalibrations();
    c.gazeEnabled = store.gazeEnabled();
    c.gazeThresholdDegrees = degreesFromRadians(store.gazeYawThreshold());
    c.dualGazeHold = store.dualGazeHoldEnabled();
    c.attentionEnabled = store.attentionDimEnabled();
    c.attentionDelay = store.attentionDimDelay();
    c.attentionPitchDegrees = degreesFromRadians(store.attentionPitchThreshold());
    return c;
}

void SensorsTabModel::appear() {
    // The change flags are taken against the old copies before state_ is replaced; the handlers
    // then write the same value back to the store and adjust tracking.
    const SensorsCopies fresh = read(*ports_.store);
    const bool gazeChanged = fresh.gazeEnabled != state_.gazeEnabled;
    const bool attentionChanged = fresh.attentionEnabled != state_.attentionEnabled;
    state_ = fresh;
    calibrating_ = ports_.calibration && ports_.calibration->runningFor() == CalibrationRequester::sensorsTab;
    // A switch changed elsewhere (the popover, onboarding) runs its handler as the user's change would.
    if (gazeChanged) setGazeEnabled(fresh.gazeEnabled);
    if (attentionChanged) setAttentionEnabled(fresh.attentionEnabled);
}

void SensorsTabModel::setGazeEnabled(bool on) {
    state_.gazeEnabled = on;
    ports_.store->defaults().set(settings::keys::gazeEnabled, on);
    // Turning gaze off checks the stored attention switch, not the copy, and leaves tracking
    // running while attention dimming needs it.
    if (on) {
        call(ports_.startTracking);
        call(ports_.forceAllActive);
    } else if (!ports_.store->attentionDimEnabled()) {
        call(ports_.stopTracking);
    }
}

void SensorsTabModel::commitSensitivity(double degrees) {
    state_.gazeThresholdDegrees = degrees;
    // The copy keeps even a non-finite value so the view reflects it, but only finite values reach
    // the store, converted to radians (15° becomes about 0.2618).
    if (!std::isfinite(degrees)) return;
    ports_.store->defaults().set(settings::keys::gazeYawThreshold, radiansFromDegrees(degrees));
}

void SensorsTabModel::setDualGazeHold(bool on) {
    state_.dualGazeHold = on;
    ports_.store->defaults().set(settings::keys::dualGazeHoldEnabled, on);
}

void SensorsTabModel::calibrate() {
    // Every display is made active even when there is no calibration service; the run is then
    // requested on this tab's behalf.
    call(ports_.forceAllActive);
    if (!ports_.calibration) return;
    // The callbacks hold only a weak reference to self_, so a run that ends after the model is
    // destroyed finds nothing to lock and does nothing.
    std::weak_ptr<SensorsTabModel*> weak = self_;
    ports_.calibration->start(
        CalibrationRequester::sensorsTab,
        [weak](const CalibrationMap&) {
            auto self = weak.lock();
            if (!self) return;
            SensorsTabModel& model = **self;
            model.calibrating_ = false;
            // A completed run stored new calibrations, so the copy is read again from the store
            // before the view is told.
            model.state_.calibrations = model.ports_.store->headPoseCalibrations();
            model.call(model.onCalibrationEnded);
        },
        [weak] {
            auto self = weak.lock();
            if (!self) return;
            SensorsTabModel& model = **self;
            // A cancellation caused by a restart from this tab leaves runningFor() reporting this
            // tab, so calibrating_ stays true for the new run.
            model.calibrating_ = model.ports_.calibration->runningFor() == CalibrationRequester::sensorsTab;
            model.call(model.onCalibrationEnded);
        });
    // A restart cancelled the earlier run (its callback said "not calibrating"); what runs now counts.
    calibrating_ = ports_.calibration->runningFor() == CalibrationRequester::sensorsTab;
}

void SensorsTabModel::recenter() {
    // Does nothing unless both ports are set and a display is under the cursor.
    if (!ports_.cursorDisplay || !ports_.recenter) return;
    if (const auto display = ports_.cursorDisplay()) ports_.recenter(*display);
}

void SensorsTabModel::clearCalibrations() {
    // Clears the copy too, so the count drops at once; onCalibrationEnded is not called here.
    ports_.store->defaults().remove(settings::keys::gazeCalibrations);
    state_.calibrations.clear();
}

void SensorsTabModel::setAttentionEnabled(bool on) {
    state_.attentionEnabled = on;
    ports_.store->defaults().set(settings::keys::attentionDimEnabled, on);
    // On: tracking starts only if samples are not already arriving. Off: it stops only when the
    // stored gaze switch is off. The attention monitor is told in every case.
    if (on && !trackerActive()) call(ports_.startTracking);
    if (!on && !ports_.store->gazeEnabled()) call(ports_.stopTracking);
    call(ports_.attentionToggleChanged);
}

void SensorsTabModel::commitDimAfter(double seconds) {
    state_.attentionDelay = seconds;
    // Same rule as commitSensitivity: the copy takes any value and the store only finite seconds,
    // with no unit conversion.
    if (!std::isfinite(seconds)) return;
    ports_.store->defaults().set(settings::keys::attentionDimDelay, seconds);
}

void SensorsTabModel::commitHeadDown(double degrees) {
    state_.attentionPitchDegrees = degrees;
    if (!std::isfinite(degrees)) return;
    // Stored in radians: 30° becomes about 0.5236.
    ports_.store->defaults().set(settings::keys::attentionPitchThreshold, radiansFromDegrees(degrees));
}

int SensorsTabModel::listedCount() const {
    // A missing port counts as no displays.
    return ports_.listedDisplays ? int(ports_.listedDisplays().size()) : 0;
}

int SensorsTabModel::calibratedCount() const {
    // Counts only calibrations for displays listed now, so stored entries for a disconnected
    // display do not count; a missing port gives an empty list.
    return ui::calibratedCount(
        ports_.listedDisplays ? ports_.listedDisplays() : std::vector<platform::DisplayID>{},
        state_.calibrations);
}

std::string SensorsTabModel::calibrateLabel() const {
    // Follows calibratedCount(), so calibrations held only for unlisted displays still show
    // "Calibrate".
    return calibratedCount() > 0 ? sensors::kRecalibrate : sensors::kCalibrate;
}

bool SensorsTabModel::calibrateEnabled() const {
    // An unset port leaves the button disabled.
    return ports_.trackerAvailable && ports_.trackerAvailable();
}

bool SensorsTabModel::recenterEnabled() const {
    // Needs samples arriving, at least one listed display calibrated, and a display under the
    // cursor.
    return trackerActive() && calibratedCount() > 0 && ports_.cursorDisplay &&
           ports_.cursorDisplay().has_value();
}

}  // namespace halvane::ui
