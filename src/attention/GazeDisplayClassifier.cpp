/*
 * Maps each head-attitude sample to the display with the nearest calibrated yaw, then applies a
 * dual-display hold, an edge rule and hysteresis. start subscribes classify to the tracker's
 * attitude stream; recenter rewrites both offsets and reclassifies the current sample at once. The
 * hold state (band entry time, dwelling pair, established pair) persists between samples and is
 * reset as a whole by clearDualHold, which goToNone also calls.
 */
#include "attention/GazeDisplayClassifier.hpp"

#include <cmath>
#include <limits>
#include <numbers>

namespace halvane::attention {

double wrapAngle(double x) {
    // std::remainder rounds the quotient to the nearest integer, so 3pi/2 becomes -pi/2 and the
    // result never exceeds pi in magnitude.
    return std::remainder(x, 2.0 * std::numbers::pi);
}

GazeDisplayClassifier::GazeDisplayClassifier(rt::Runtime& runtime, HeadMotionTracker& tracker,
                                             settings::SettingsStore& settings)
    : runtime_(runtime), tracker_(tracker), settings_(settings) {}

void GazeDisplayClassifier::start() {
    std::weak_ptr<GazeDisplayClassifier> weak = weak_from_this();
    // Cancelling first keeps a repeated start() from subscribing twice.
    subscriptions_.cancelAll();
    subscriptions_.add(tracker_.attitudeSubject().sink([weak](const std::optional<HeadAttitude>& attitude) {
        if (auto self = weak.lock()) self->classify(attitude);
    }));
}

void GazeDisplayClassifier::recenter(DisplayID display) {
    const std::optional<HeadAttitude> attitude = tracker_.attitudeSubject().get();
    if (!attitude) return;
    const settings::HeadPoseCalibrationMap calibrations = settings_.headPoseCalibrations();
    const auto it = calibrations.find(display);
    if (it == calibrations.end()) return;
    // Example: a current yaw of 0.30 and a display calibrated at 0.10 give an offset of 0.20, so
    // the next classify sees y = 0.10, exactly on that display.
    yawOffset_ = wrapAngle(attitude->yaw - it->second.yaw);
    pitchOffset_ = wrapAngle(attitude->pitch - it->second.pitch);
    classify(attitude);
}

void GazeDisplayClassifier::clearDualHold() {
    bandEnteredAt_.reset();
    dwellingPair_.reset();
    dualHoldPair_.reset();
    if (!coGazedDisplays_.get().empty()) coGazedDisplays_.set({});
}

void GazeDisplayClassifier::goToNone() {
    gazedDisplayID_.set(std::nullopt);
    clearDualHold();
}

void GazeDisplayClassifier::classify(const std::optional<HeadAttitude>& attitude) {
    if (!attitude) return goToNone();
    const settings::HeadPoseCalibrationMap calibrations = settings_.headPoseCalibrations();
    if (calibrations.empty()) return goToNone();
    double threshold = settings_.gazeYawThreshold();
    if (std::isnan(threshold)) threshold = kDefaultYawThreshold;  // a damaged value would accept any display
    const double y = attitude->yaw - yawOffset_;

    // Nearest and second-nearest, in the map's (ascending display ID) order; ties keep the first met.
    constexpr double inf = std::numeric_limits<double>::infinity();
    double best = inf;
    double second = inf;
    std::optional<DisplayID> bestID;
    std::optional<DisplayID> secondID;
    for (const auto& [id, calibration] : calibrations) {
        const double d = std::fabs(wrapAngle(y - calibration.yaw));
        // Each new best pushes the previous best into second place, so the runner-up is kept even
        // when the nearest comes late in the map.
        if (d < best) {
            second = best;
            secondID = bestID;
            best = d;
            bestID = id;
        } else if (d < second) {
            second = d;
            secondID = id;
        }
    }
    if (!bestID || best > threshold) return goToNone();
    const settings::HeadPoseCalibration& bestCalibration = calibrations.at(*bestID);

    // Dual hold.
    if (!settings_.dualGazeHoldEnabled() || !secondID || second > threshold) {
        clearDualHold();
    } else {
        const double separation = std::fabs(wrapAngle(bestCalibration.yaw - calibrations.at(*secondID).yaw));
        if (separation <= kMinDualSeparation) {
            clearDualHold();
        } else {
            // Example: calibrations at 0 and 0.4 (sep 0.4) and y = 0.15 give distances 0.15 and
            // 0.25; diff 0.10 <= 0.5 x 0.4, so the pair is in the band, and a hold would be
            // released only above 0.30.
            const double diff = std::fabs(best - second);
            const std::set<DisplayID> pair{*bestID, *secondID};
            bool checkBand = true;
            if (dualHoldPair_) {
                const std::set<DisplayID> held{dualHoldPair_->first, dualHoldPair_->second};
                if (held != pair) {
                    clearDualHold();
                } else {
                    if (diff > kDualReleaseFraction * separation) clearDualHold();
                    // While the same pair is held only the wider release fraction applies, which
                    // keeps the hold from flickering at the band's edge.
                    checkBand = false;
                }
            }
            if (checkBand) {
                if (diff > kDualBandFraction * separation) {
                    clearDualHold();
                } else {
                    const rt::TimePoint now = runtime_.now();
                    // The dwell clock restarts only when the pair itself changes; storing it as a
                    // set makes it independent of which of the two is nearest.
                    if (!dwellingPair_ || *dwellingPair_ != pair) {
                        dwellingPair_ = pair;
                        bandEnteredAt_ = now;
                    }
                    if (bandEnteredAt_ && now - *bandEnteredAt_ >= kDualDwell) {
                        dualHoldPair_ = std::make_pair(*bestID, *secondID);
                        coGazedDisplays_.set(pair);
                    }
                }
            }
        }
    }

    // Edge rule: facing past the outermost display.
    const double rel = wrapAngle(y - bestCalibration.yaw);
    bool displayBeyond = false;
    for (const auto& [id, calibration] : calibrations) {
        if (id == *bestID) continue;
        const double side = wrapAngle(calibration.yaw - bestCalibration.yaw);
        if ((side > 0.0 && rel > 0.0) || (side < 0.0 && rel < 0.0)) {
            displayBeyond = true;
            break;
        }
    }
    // Example: T = 0.26, displays at 0 and 0.5, y = -0.12: nothing lies on the negative side and
    // 0.12 > 0.4 x 0.26 = 0.104, so nothing is gazed; this return leaves the dual-hold state as it
    // is.
    if (!displayBeyond && calibrations.size() >= 2 && std::fabs(rel) > kEdgeFraction * threshold) {
        gazedDisplayID_.set(std::nullopt);
        return;
    }

    // Hysteresis.
    const std::optional<DisplayID> current = gazedDisplayID_.get();
    if (current == bestID) return;
    if (current) {
        const auto it = calibrations.find(*current);
        if (it != calibrations.end()) {
            const double dCurrent = std::fabs(wrapAngle(y - it->second.yaw));
            // Example: the current display at 0.10 and the nearest at 0.06 differ by 0.04, under 3
            // degrees (about 0.052), so the current display stays.
            if (dCurrent <= threshold && dCurrent - best < kHysteresisMargin) return;
        }
    }
    gazedDisplayID_.set(bestID);
}

}  // namespace halvane::attention
