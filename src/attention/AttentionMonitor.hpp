#pragma once
// AttentionMonitor: decides whether the user has stopped looking at the screens - head turned away from
// every calibrated display, or lowered well below them (a phone, a book, the desk) - while neither
// keyboard nor pointer is used. After "attentionDimDelay" seconds (default 8) it publishes isInattentive;
// the dimming coordinator treats that, while "attentionDimEnabled" is on, as the user being away.
//
// Evaluation (on every new attitude or gazed display, and on input while waiting or inattentive):
// 1. Feature off ("attentionDimEnabled") or no attitude: attentive, and the pitch baseline is forgotten.
// 2. Input within the last kRecentInput (strictly less; input exactly that long ago counts as none):
//    the baseline learns the pitch (minus the classifier's pitchOffset), and the user is attentive.
// 3. Otherwise a pose that looks down (PoseVerdict::lookingDown) or off every display (yawOffDisplays)
//    starts the delay, once: when it ends with the feature still on, isInattentive becomes true. A delay
//    of 0 or less makes it true at once. Any attentive evaluation cancels the delay.
//
// The delay setting is clamped to 0 ... 1 day, a stored NaN meaning the default, so that a damaged value
// never overflows the clock.
//
// Lifetime: owned by a std::shared_ptr (subscriptions, the input monitor and the delay hold it weakly);
// used on the main strand; the tracker, classifier, input port and settings store must outlive it.

#include <memory>
#include <optional>

#include "attention/GazeDisplayClassifier.hpp"
#include "attention/HeadMotionTracker.hpp"
#include "platform/InputMonitor.hpp"
#include "runtime/Published.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/Scheduler.hpp"
#include "runtime/Subscription.hpp"
#include "settings/SettingsStore.hpp"

namespace halvane::attention {

// The user's normal working head pitch, learnt slowly while they type or use the pointer.
struct AdaptivePitchBaseline {
    static constexpr double alpha = 0.01;
    std::optional<double> value;

    void add(double sample) { value = value ? *value + alpha * (sample - *value) : sample; }
    void reset() { value.reset(); }
};

// The judgement of one head pose.
struct PoseVerdict {
    double rawPitch = 0.0;
    double rawYaw = 0.0;
    double adjustedPitch = 0.0;   // pitch minus the classifier's pitchOffset
    double adjustedYaw = 0.0;     // yaw minus the classifier's yawOffset
    double referencePitch = 0.0;  // the baseline when learnt, else the screens' calibrated pitch
    bool referenceIsAdaptive = false;
    double pitchBelowScreen = 0.0;  // referencePitch - adjustedPitch
    double pitchThreshold = 0.0;    // "attentionPitchThreshold"
    bool lookingDown = false;       // pitchBelowScreen > pitchThreshold (strictly)
    bool yawOffDisplays = false;    // no display gazed at while at least one is calibrated

    bool operator==(const PoseVerdict&) const = default;
};

class AttentionMonitor : public std::enable_shared_from_this<AttentionMonitor> {
public:
    using DisplayID = platform::DisplayID;

    static constexpr rt::Duration kRecentInput = std::chrono::seconds(5);
    static constexpr double kDefaultDelaySeconds = 8.0;
    // Button presses, plain pointer moves, key presses, modifier changes and scrolling in other
    // applications.
    static constexpr platform::InputEventMask kInputMask = platform::maskOf(
        {platform::InputEventKind::leftMouseDown, platform::InputEventKind::rightMouseDown,
         platform::InputEventKind::pointerMoved, platform::InputEventKind::keyDown,
         platform::InputEventKind::modifiersChanged, platform::InputEventKind::scrollWheel,
         platform::InputEventKind::otherMouseDown});

    AttentionMonitor(rt::Runtime& runtime, HeadMotionTracker& tracker, GazeDisplayClassifier& classifier,
                     platform::InputMonitor& input, settings::SettingsStore& settings);
    ~AttentionMonitor();
    AttentionMonitor(const AttentionMonitor&) = delete;
    AttentionMonitor& operator=(const AttentionMonitor&) = delete;

    // Evaluates whenever the attitude or the gazed display changes (at once with both current values),
    // then installs the global input monitor.
    void start();
    // After "attentionDimEnabled" changed: on, evaluates the current pose; off, cancels the delay,
    // forgets the baseline and clears isInattentive.
    void featureToggleChanged();
    // The verdict of the current attitude and gazed display, whatever the switch; none without attitude.
    std::optional<PoseVerdict> debugSnapshot() const;

    const rt::Published<bool>& isInattentive() const { return isInattentive_; }
    bool isWaiting() const { return pendingDelay_.has_value(); }
    const AdaptivePitchBaseline& pitchBaseline() const { return pitchBaseline_; }

private:
    void startInputMonitors();
    void stopInputMonitors();
    void noteInput();
    void evaluate(const std::optional<HeadAttitude>& attitude, std::optional<DisplayID> gazed);
    void becomeAttentive();
    PoseVerdict poseVerdict(const HeadAttitude& attitude, std::optional<DisplayID> gazed) const;
    static double screenReferencePitch(const settings::HeadPoseCalibrationMap& calibrations,
                                       std::optional<DisplayID> gazed);

    rt::Runtime& runtime_;
    HeadMotionTracker& tracker_;
    GazeDisplayClassifier& classifier_;
    platform::InputMonitor& input_;
    settings::SettingsStore& settings_;

    rt::Published<bool> isInattentive_{false};
    rt::SubscriptionBag subscriptions_;
    std::optional<rt::Timer> pendingDelay_;
    std::optional<rt::TimePoint> lastInputAt_;
    std::vector<platform::InputMonitor::MonitorToken> inputMonitors_;
    AdaptivePitchBaseline pitchBaseline_;
};

}  // namespace halvane::attention
