#pragma once
// GazeDisplayClassifier: which display the user faces, from the head yaw of each sample and the
// per-display head-pose calibrations (one HeadPoseCalibration per display, captured while the user looked
// at it). Consumers: the dimming coordinator (gaze as attention source, the dual-display hold), the
// attention monitor, the zone classifier, gaze summoning, section dimming and the user interface.
//
// Published on the main strand, each only when it changes:
// - gazedDisplayID: the display faced; none when facing no calibrated display.
// - coGazedDisplays: the two displays of an established dual hold (the gaze rests between two
//   neighbours, so both stay lit); empty otherwise.
//
// Classification of one sample (calibrations and the two settings are read anew each time):
// 1. Head yaw y = sample yaw - yawOffset. Distances are |wrap(y - calibration yaw)| with wrap the IEEE
//    remainder by 2 pi. The nearest display is the candidate; it must lie within the threshold T
//    ("gazeYawThreshold", default pi/12; equal to T is accepted), else nothing is gazed.
// 2. Dual hold ("dualGazeHoldEnabled", default on): when the second-nearest display is within T too and
//    the two calibrations are more than 0.001 rad apart (sep), the head sits between them evenly enough
//    when the two distances differ by at most kDualBandFraction x sep; staying so for kDualDwell
//    establishes the hold, which lasts until they differ by more than kDualReleaseFraction x sep.
// 3. Edge rule: facing past the outermost of two or more displays by more than kEdgeFraction x T (with
//    no other display further on that side) means facing none.
// 4. Hysteresis: the current display stays while it is within T and no more than kHysteresisMargin
//    farther than the nearest one.
//
// Offsets: recenter(toDisplay:) sets yawOffset and pitchOffset so that the current head pose maps onto
// that display's calibration; the coordinator resets them to 0 (and gazedDisplayID to none) when head
// tracking becomes active again. Both are read by the attention monitor, the zone classifier and
// section dimming; pitchOffset is not used here.
//
// Lifetime: owned by a std::shared_ptr (its subscription holds it weakly); used on the main strand; the
// tracker and the settings store must outlive it.

#include <memory>
#include <numbers>
#include <optional>
#include <set>
#include <utility>

#include "attention/HeadMotionTracker.hpp"
#include "platform/DisplayServer.hpp"
#include "runtime/Published.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/Subscription.hpp"
#include "settings/SettingsStore.hpp"

namespace halvane::attention {

// The IEEE remainder of x by 2 pi: the same angle in [-pi, pi].
double wrapAngle(double x);

class GazeDisplayClassifier : public std::enable_shared_from_this<GazeDisplayClassifier> {
public:
    using DisplayID = platform::DisplayID;

    static constexpr rt::Duration kDualDwell = std::chrono::milliseconds(500);
    static constexpr double kDualBandFraction = 0.5;
    static constexpr double kDualReleaseFraction = 0.75;
    static constexpr double kMinDualSeparation = 0.001;
    static constexpr double kEdgeFraction = 0.4;
    static constexpr double kHysteresisMargin = 0.05235987755982988;  // 3 degrees
    // The threshold used when the stored one is not a number.
    static constexpr double kDefaultYawThreshold = std::numbers::pi / 12.0;

    GazeDisplayClassifier(rt::Runtime& runtime, HeadMotionTracker& tracker, settings::SettingsStore& settings);
    GazeDisplayClassifier(const GazeDisplayClassifier&) = delete;
    GazeDisplayClassifier& operator=(const GazeDisplayClassifier&) = delete;

    // Subscribes to the attitude stream: every value, none included, is classified at once.
    void start();
    // Without a current attitude, or for a display without calibration, nothing happens.
    void recenter(DisplayID display);
    // Forgets the band and the hold; coGazedDisplays becomes empty (published only when it was not).
    void clearDualHold();

    const rt::Published<std::optional<DisplayID>>& gazedDisplayID() const { return gazedDisplayID_; }
    // The coordinator clears the gazed display when tracking becomes active again.
    void setGazedDisplayID(std::optional<DisplayID> display) { gazedDisplayID_.set(display); }
    const rt::Published<std::set<DisplayID>>& coGazedDisplays() const { return coGazedDisplays_; }

    double yawOffset() const { return yawOffset_; }
    double pitchOffset() const { return pitchOffset_; }
    void setYawOffset(double radians) { yawOffset_ = radians; }
    void setPitchOffset(double radians) { pitchOffset_ = radians; }

    // The pair whose hold is established, (nearest, second) when it was established; none otherwise.
    std::optional<std::pair<DisplayID, DisplayID>> dualHoldPair() const { return dualHoldPair_; }

private:
    void classify(const std::optional<HeadAttitude>& attitude);
    void goToNone();

    rt::Runtime& runtime_;
    HeadMotionTracker& tracker_;
    settings::SettingsStore& settings_;

    rt::Published<std::optional<DisplayID>> gazedDisplayID_{std::nullopt};
    rt::Published<std::set<DisplayID>> coGazedDisplays_{{}};
    rt::SubscriptionBag subscriptions_;
    std::optional<rt::TimePoint> bandEnteredAt_;
    std::optional<std::set<DisplayID>> dwellingPair_;
    std::optional<std::pair<DisplayID, DisplayID>> dualHoldPair_;
    double yawOffset_ = 0.0;
    double pitchOffset_ = 0.0;
};

}  // namespace halvane::attention
