/*
 * Turns the head-motion source's callbacks into the tracker's published attitude, activity and
 * error values, all changed on the main strand. create() wires the connect and disconnect events,
 * startTracking() starts the sample updates and a repeating watchdog, and each sample, event or
 * watchdog tick updates the same published values. Every callback holds the tracker weakly, so one
 * that arrives after the tracker is gone does nothing.
 */
#include "attention/HeadMotionTracker.hpp"

namespace halvane::attention {

std::shared_ptr<HeadMotionTracker> HeadMotionTracker::create(rt::Runtime& runtime, platform::HeadMotion& motion) {
    // Passkey is private, so only members such as create() can call the public constructor that
    // make_shared needs.
    auto tracker = std::make_shared<HeadMotionTracker>(Passkey{}, runtime, motion);
    std::weak_ptr<HeadMotionTracker> weak = tracker;
    rt::Strand& main = runtime.mainStrand();
    // The source may report connections on any thread: the work is done on the main strand.
    motion.setConnectionHandlers(
        [weak, &main] {
            main.post([weak] {
                if (auto self = weak.lock()) self->handleConnect();
            });
        },
        [weak, &main] {
            main.post([weak] {
                if (auto self = weak.lock()) self->handleDisconnect();
            });
        });
    return tracker;
}

HeadMotionTracker::HeadMotionTracker(Passkey, rt::Runtime& runtime, platform::HeadMotion& motion)
    : runtime_(runtime), motion_(motion) {
    isAvailable_.set(motion_.isAvailable());
}

HeadMotionTracker::~HeadMotionTracker() {
    // Empty handlers replace the ones create() installed, so the source stops posting connection
    // work for this tracker.
    motion_.setConnectionHandlers({}, {});
}

void HeadMotionTracker::startTracking() {
    if (!motion_.isAvailable()) {
        isAvailable_.set(false);
        return;
    }
    isAvailable_.set(true);
    // Restarting the clock here gives a device that a connect event marks active before any sample
    // the full kStaleAfter before the watchdog drops it.
    lastSampleAt_ = runtime_.now();
    startWatchdog();
    if (motion_.isActive()) return;  // a second start only restarts the watchdog
    std::weak_ptr<HeadMotionTracker> weak = weak_from_this();
    motion_.startUpdates([weak](const std::optional<platform::HeadMotionSample>& sample,
                                const std::optional<std::string>& error) {
        if (auto self = weak.lock()) self->handleSample(sample, error);
    });
}

void HeadMotionTracker::stopTracking() {
    watchdog_.cancel();
    if (motion_.isActive()) motion_.stopUpdates();
    attitude_.set(std::nullopt);
    isActive_.set(false);
}

void HeadMotionTracker::handleSample(const std::optional<platform::HeadMotionSample>& sample,
                                     const std::optional<std::string>& error) {
    // Every delivery, an error one included, counts as a sign of life for the watchdog.
    lastSampleAt_ = runtime_.now();
    if (error) {
        lastError_.set(*error);  // published only when it differs
        attitude_.set(std::nullopt);
        // isActive is assigned only on a change here: it is in every-assignment mode, so an
        // unconditional set would republish false on every error sample.
        if (isActive_.get()) isActive_.set(false);
        return;
    }
    lastError_.set(std::nullopt);
    attitude_.set(sample ? sample->attitude : std::nullopt);
    // A delivery without a sample and without an error means motion stopped, so isActive turns
    // false.
    const bool flowing = sample.has_value();
    if (isActive_.get() != flowing) isActive_.set(flowing);
}

void HeadMotionTracker::handleConnect() {
    // A connect restarts the staleness clock, so a new device gets kStaleAfter to deliver its
    // first sample.
    lastSampleAt_ = runtime_.now();
    isActive_.set(true);
}

void HeadMotionTracker::handleDisconnect() {
    isActive_.set(false);
    attitude_.set(std::nullopt);
}

void HeadMotionTracker::startWatchdog() {
    std::weak_ptr<HeadMotionTracker> weak = weak_from_this();
    watchdog_ = rt::Scheduler::repeating(
        runtime_.mainStrand(), kWatchdogInterval,
        [weak] {
            if (auto self = weak.lock()) self->checkSampleStaleness();
        },
        kWatchdogTolerance);
}

void HeadMotionTracker::checkSampleStaleness() {
    // Staleness only ends an active stream, and needs a sample time to measure from.
    if (!isActive_.get() || !lastSampleAt_) return;
    // For example, with the last sample at 10 s, a tick at 13 s keeps the stream (3 s is not more
    // than kStaleAfter) and a tick at 14 s drops it.
    if (runtime_.now() - *lastSampleAt_ > kStaleAfter) {
        attitude_.set(std::nullopt);
        isActive_.set(false);
    }
}

}  // namespace halvane::attention
