/*
 * Combines the tracker's head attitude, the classifier's gazed display and global input into one
 * isInattentive flag. start subscribes to both streams and installs the input monitor. Every path
 * funnels into evaluate, which checks the feature switch, recent input and the pose verdict. It
 * then clears the state, feeds the pitch baseline, or arms a one-shot delay whose expiry sets the
 * flag. poseVerdict compares the adjusted pitch with the learnt baseline, or else with calibrated
 * screen pitches.
 */
#include "attention/AttentionMonitor.hpp"

#include "attention/SettingDurations.hpp"

namespace halvane::attention {

AttentionMonitor::AttentionMonitor(rt::Runtime& runtime, HeadMotionTracker& tracker,
                                   GazeDisplayClassifier& classifier, platform::InputMonitor& input,
                                   settings::SettingsStore& settings)
    : runtime_(runtime), tracker_(tracker), classifier_(classifier), input_(input), settings_(settings) {}

AttentionMonitor::~AttentionMonitor() {
    stopInputMonitors();
}

void AttentionMonitor::start() {
    std::weak_ptr<AttentionMonitor> weak = weak_from_this();
    // Cleared first so that a second start replaces the subscription rather than evaluating twice
    // per change.
    subscriptions_.cancelAll();
    subscriptions_.add(tracker_.attitudeSubject()
                           .stream()
                           .combineLatest(classifier_.gazedDisplayID().stream())
                           .sink([weak](const std::pair<std::optional<HeadAttitude>, std::optional<DisplayID>>& both) {
                               if (auto self = weak.lock()) self->evaluate(both.first, both.second);
                           }));
    startInputMonitors();
}

void AttentionMonitor::startInputMonitors() {
    // Removes any earlier monitor so that repeated starts keep only one installed.
    stopInputMonitors();
    std::weak_ptr<AttentionMonitor> weak = weak_from_this();
    const auto token = input_.addGlobalMonitor(kInputMask, [weak](const platform::InputEvent&) {
        if (auto self = weak.lock()) self->noteInput();
    });
    // A failed install stores nothing, so lastInputAt_ is never set and input never counts as
    // recent.
    if (token != platform::InputMonitor::kInvalidMonitor) inputMonitors_.push_back(token);
}

void AttentionMonitor::stopInputMonitors() {
    for (const auto token : inputMonitors_) input_.removeMonitor(token);
    inputMonitors_.clear();
}

void AttentionMonitor::noteInput() {
    lastInputAt_ = runtime_.now();
    // Otherwise only the timestamp matters: re-evaluating is needed only when input can cancel a
    // running delay or clear the flag.
    if (pendingDelay_ || isInattentive_.get()) {
        evaluate(tracker_.attitudeSubject().get(), classifier_.gazedDisplayID().get());
    }
}

void AttentionMonitor::featureToggleChanged() {
    if (settings_.attentionDimEnabled()) {
        evaluate(tracker_.attitudeSubject().get(), classifier_.gazedDisplayID().get());
        return;
    }
    pendingDelay_.reset();
    pitchBaseline_.reset();
    isInattentive_.set(false);
}

std::optional<PoseVerdict> AttentionMonitor::debugSnapshot() const {
    const std::optional<HeadAttitude> attitude = tracker_.attitudeSubject().get();
    if (!attitude) return std::nullopt;
    return poseVerdict(*attitude, classifier_.gazedDisplayID().get());
}

void AttentionMonitor::becomeAttentive() {
    pendingDelay_.reset();  // destroying the timer cancels it
    isInattentive_.set(false);
}

void AttentionMonitor::evaluate(const std::optional<HeadAttitude>& attitude, std::optional<DisplayID> gazed) {
    // A missing attitude is treated like the switch being off: the baseline is dropped too, so it
    // is relearnt from scratch later.
    if (!settings_.attentionDimEnabled() || !attitude) {
        pitchBaseline_.reset();
        becomeAttentive();
        return;
    }
    const PoseVerdict verdict = poseVerdict(*attitude, gazed);
    const bool flagged = verdict.lookingDown || verdict.yawOffDisplays;

    const rt::TimePoint now = runtime_.now();
    // Strictly less: input 4.9 s ago counts as recent, input 5 s ago does not.
    if (lastInputAt_ && now - *lastInputAt_ < kRecentInput) {
        pitchBaseline_.add(attitude->pitch - classifier_.pitchOffset());
        becomeAttentive();
        return;
    }
    if (!flagged) {
        becomeAttentive();
        return;
    }
    // A flagged pose that persists must not restart the delay, or continuous evaluations would
    // postpone it forever.
    if (isInattentive_.get() || pendingDelay_) return;

    const rt::Duration delay = settingDuration(settings_.attentionDimDelay(), kDefaultDelaySeconds);
    if (delay <= rt::Duration::zero()) {
        isInattentive_.set(true);
        return;
    }
    std::weak_ptr<AttentionMonitor> weak = weak_from_this();
    // The switch is rechecked when the timer fires. Resetting pendingDelay_ afterwards makes
    // isWaiting false, so a later flagged pose can arm a new delay.
    pendingDelay_ = rt::Scheduler::oneShot(runtime_.mainStrand(), delay, [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (self->settings_.attentionDimEnabled() && !self->isInattentive_.get()) self->isInattentive_.set(true);
        self->pendingDelay_.reset();
    });
}

PoseVerdict AttentionMonitor::poseVerdict(const HeadAttitude& attitude, std::optional<DisplayID> gazed) const {
    const settings::HeadPoseCalibrationMap calibrations = settings_.headPoseCalibrations();
    PoseVerdict v;
    v.rawPitch = attitude.pitch;
    v.rawYaw = attitude.yaw;
    v.adjustedPitch = attitude.pitch - classifier_.pitchOffset();
    v.adjustedYaw = attitude.yaw - classifier_.yawOffset();
    v.referenceIsAdaptive = pitchBaseline_.value.has_value();
    // Once any baseline sample exists it overrides the calibrations completely.
    v.referencePitch = pitchBaseline_.value ? *pitchBaseline_.value : screenReferencePitch(calibrations, gazed);
    // Example: reference 5, adjusted pitch -15 gives 20; with a threshold of 15, lookingDown is
    // true.
    v.pitchBelowScreen = v.referencePitch - v.adjustedPitch;
    v.pitchThreshold = settings_.attentionPitchThreshold();
    v.lookingDown = v.pitchBelowScreen > v.pitchThreshold;
    // With no calibrations, yaw never flags the user, however the head is turned.
    v.yawOffDisplays = !gazed && !calibrations.empty();
    return v;
}

double AttentionMonitor::screenReferencePitch(const settings::HeadPoseCalibrationMap& calibrations,
                                              std::optional<DisplayID> gazed) {
    if (calibrations.empty()) return 0.0;
    if (gazed) {
        const auto it = calibrations.find(*gazed);
        if (it != calibrations.end()) return it->second.pitch;
    }
    // If no display is gazed at, or the gazed one is uncalibrated, the mean of all calibrated
    // pitches is used: pitches 4 and 10 give 7.
    double sum = 0.0;
    for (const auto& [id, calibration] : calibrations) sum += calibration.pitch;
    return sum / static_cast<double>(calibrations.size());
}

}  // namespace halvane::attention
