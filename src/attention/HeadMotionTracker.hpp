#pragma once
// HeadMotionTracker: turns the head-motion source (platform::HeadMotion) into a stream of head attitudes.
// It is the only reader of that source; the gaze classifier, the attention monitor, the zone classifier
// and section dimming subscribe to its attitude stream, the dimming coordinator watches isActive, and the
// user interface shows isAvailable, isActive and lastError.
//
// Published values, all on the main strand:
// - attitudeSubject: the latest sample; none while no valid sample is current. Every assignment is sent,
//   repeated nones included; a new subscriber receives the current value at once.
// - isAvailable: whether the source can deliver head motion; assigned at construction and at every
//   start, also when unchanged.
// - isActive: whether samples flow (or a device has just connected). Assigned unconditionally by
//   stopTracking() and the connection events; only on change by samples and the staleness watchdog.
// - lastError: the text of the last error delivered with a sample; published only on change.
//
// States: idle (no watchdog, no updates) -> startTracking() with motion available -> tracking, inactive
// until the first good sample or a connect event -> tracking, active until an error sample, a sample
// without motion, more than kStaleAfter without a sample, a disconnect or stopTracking(). Connect and
// disconnect events are handled while idle too: a connect while idle makes isActive true, and without a
// watchdog it stays so until a disconnect or stopTracking().
//
// Lifetime: built with create() (the connection handlers hold it weakly), used and destroyed on the
// main strand; the source must outlive it.

#include <memory>
#include <optional>
#include <string>

#include "attention/HeadAttitude.hpp"
#include "platform/HeadMotion.hpp"
#include "runtime/Published.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/Scheduler.hpp"

namespace halvane::attention {

class HeadMotionTracker : public std::enable_shared_from_this<HeadMotionTracker> {
    struct Passkey {};

public:
    // The watchdog ticks every second (with half a second of tolerance); a sample older than kStaleAfter
    // (strictly) is stale.
    static constexpr rt::Duration kWatchdogInterval = std::chrono::seconds(1);
    static constexpr rt::Duration kWatchdogTolerance = std::chrono::milliseconds(500);
    static constexpr rt::Duration kStaleAfter = std::chrono::seconds(3);

    // Builds the tracker and installs its connection handlers on the source. Does not start updates.
    static std::shared_ptr<HeadMotionTracker> create(rt::Runtime& runtime, platform::HeadMotion& motion);
    HeadMotionTracker(Passkey, rt::Runtime& runtime, platform::HeadMotion& motion);
    ~HeadMotionTracker();
    HeadMotionTracker(const HeadMotionTracker&) = delete;
    HeadMotionTracker& operator=(const HeadMotionTracker&) = delete;

    // Unavailable motion: isAvailable false, nothing starts. Otherwise isAvailable true, the last sample
    // time is now, the watchdog (re)starts, and updates start unless they already run.
    void startTracking();
    // Ends the watchdog and the updates, sends none and makes isActive false (also while idle).
    void stopTracking();

    const rt::Published<std::optional<HeadAttitude>>& attitudeSubject() const { return attitude_; }
    const rt::Published<bool>& isAvailable() const { return isAvailable_; }
    const rt::Published<bool>& isActive() const { return isActive_; }
    const rt::Published<std::optional<std::string>>& lastError() const { return lastError_; }

    std::optional<rt::TimePoint> lastSampleAt() const { return lastSampleAt_; }
    bool isWatchdogRunning() const { return watchdog_.isActive(); }

private:
    void handleSample(const std::optional<platform::HeadMotionSample>& sample,
                      const std::optional<std::string>& error);
    void handleConnect();
    void handleDisconnect();
    void startWatchdog();
    void checkSampleStaleness();

    rt::Runtime& runtime_;
    platform::HeadMotion& motion_;

    rt::Published<std::optional<HeadAttitude>> attitude_{std::nullopt, rt::PublishMode::everyAssignment};
    rt::Published<bool> isAvailable_{false, rt::PublishMode::everyAssignment};
    rt::Published<bool> isActive_{false, rt::PublishMode::everyAssignment};
    rt::Published<std::optional<std::string>> lastError_{std::nullopt};
    std::optional<rt::TimePoint> lastSampleAt_;
    rt::Timer watchdog_;
};

}  // namespace halvane::attention
