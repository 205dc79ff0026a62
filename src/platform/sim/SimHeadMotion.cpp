/*
 * Models a head-tracking source as a timeline of segments (start, duration, from-pose, to-pose)
 * built by hold, step and sweep, and evaluates it at the runtime's current time. While updates are
 * started and streaming is on, a chain of one-shot timers on the strand samples that pose at a
 * jittered rate; emit calls post single samples or errors on the strand instead. A generation
 * number, increased on each fresh start and on each stop, makes jobs queued before a stop or
 * restart deliver nothing. Callbacks hold a weak handle to `self_`, so they do nothing once the
 * object is destroyed.
 */
#include "platform/sim/SimHeadMotion.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace halvane::platform::sim {

namespace {

constexpr double kPi = std::numbers::pi;

// From `from` toward `to` by the fraction f, the shorter way round the circle, kept in [-pi, pi].
double turnAngle(double from, double to, double f) {
    // std::remainder keeps delta within [-pi, pi], so a turn from 170 to -170 degrees goes 20
    // degrees forward through 180 rather than 340 degrees back.
    const double delta = std::remainder(to - from, 2.0 * kPi);
    double v = from + delta * f;
    // The wrap keeps the result in range: 170 degrees plus 0.75 of the 20-degree turn gives 185,
    // which becomes -175.
    if (v > kPi) v -= 2.0 * kPi;
    if (v < -kPi) v += 2.0 * kPi;
    return v;
}

}  // namespace

SimHeadMotion::SimHeadMotion(rt::Strand& deliveryStrand, std::uint32_t seed)
    : strand_(deliveryStrand), self_(std::make_shared<SimHeadMotion*>(this)), random_(seed) {}

SimHeadMotion::~SimHeadMotion() = default;

void SimHeadMotion::startUpdates(SampleHandler handler) {
    // Counted on every call, including ones that only swap the handler.
    ++startCount_;
    handler_ = std::make_shared<SampleHandler>(std::move(handler));
    if (active_) return;  // the running stream goes on with the new handler
    active_ = true;
    // Invalidates jobs posted by an earlier run that was stopped.
    ++generation_;
    scheduleNextSample();
}

void SimHeadMotion::stopUpdates() {
    active_ = false;
    // Any job already queued by post now carries an old generation and is dropped when it runs.
    ++generation_;
    sampleTimer_.cancel();
    handler_.reset();
}

void SimHeadMotion::setConnectionHandlers(ConnectionHandler onConnect, ConnectionHandler onDisconnect) {
    std::lock_guard lock(connectionMutex_);
    onConnect_ = onConnect ? std::make_shared<ConnectionHandler>(std::move(onConnect)) : nullptr;
    onDisconnect_ = onDisconnect ? std::make_shared<ConnectionHandler>(std::move(onDisconnect)) : nullptr;
}

void SimHeadMotion::setRate(double hz) {
    if (std::isnan(hz)) return;
    rateHz_ = std::clamp(hz, kMinRateHz, kMaxRateHz);
}

void SimHeadMotion::setJitter(double fraction) {
    if (std::isnan(fraction)) return;
    // The upper bound keeps intervals positive: at 0.5 an interval falls between half and one and
    // a half times the base period.
    jitter_ = std::clamp(fraction, 0.0, 0.5);
}

rt::TimePoint SimHeadMotion::scriptEnd() const {
    // With an empty script, the first appended segment starts now.
    return script_.empty() ? strand_.runtime().now() : script_.back().start + script_.back().duration;
}

HeadMotionAttitude SimHeadMotion::endPose() const {
    return script_.empty() ? initialPose_ : script_.back().to;
}

void SimHeadMotion::append(HeadMotionAttitude to, rt::Duration duration, bool jumps) {
    // hold and step start and end at the same pose; a sweep starts from where the script currently
    // ends.
    const HeadMotionAttitude from = jumps ? to : endPose();
    script_.push_back(Segment{scriptEnd(), std::max(duration, rt::Duration::zero()), from, to});
}

void SimHeadMotion::hold(HeadMotionAttitude pose, rt::Duration duration) {
    append(pose, duration, true);
}

void SimHeadMotion::step(HeadMotionAttitude pose) {
    append(pose, rt::Duration::zero(), true);
}

void SimHeadMotion::sweep(HeadMotionAttitude to, rt::Duration duration) {
    append(to, duration, false);
}

void SimHeadMotion::clearScript() {
    // Captures the current pose first, so clearing the script does not make the pose jump.
    initialPose_ = poseAt(strand_.runtime().now());
    script_.clear();
}

HeadMotionAttitude SimHeadMotion::poseAt(rt::TimePoint t) const {
    // Before the first segment, the pose is that segment's starting pose.
    if (script_.empty() || t < script_.front().start) return script_.empty() ? initialPose_ : script_.front().from;
    // The last segment that has started by `t` (a step that takes no time wins over what it ends).
    const Segment* current = &script_.front();
    for (const Segment& segment : script_) {
        if (segment.start > t) break;
        current = &segment;
    }
    // A zero-length segment, or a time past a segment's end, gives its end pose.
    if (current->duration <= rt::Duration::zero() || t >= current->start + current->duration) return current->to;
    // A linear fraction: a segment starting at 0 and lasting 2 s, evaluated at 0.5 s, gives f =
    // 0.25, so a yaw from 0 to 1 gives 0.25. Pitch is interpolated without wrapping.
    const double f = rt::toSeconds(t - current->start) / rt::toSeconds(current->duration);
    return HeadMotionAttitude{turnAngle(current->from.yaw, current->to.yaw, f),
                              current->from.pitch + (current->to.pitch - current->from.pitch) * f,
                              turnAngle(current->from.roll, current->to.roll, f)};
}

void SimHeadMotion::setStreaming(bool streaming) {
    if (streaming_ == streaming) return;
    streaming_ = streaming;
    if (streaming_) {
        // Resuming starts a new timer chain; scheduleNextSample does nothing unless updates are
        // also active.
        scheduleNextSample();
    } else {
        sampleTimer_.cancel();
    }
}

void SimHeadMotion::scheduleNextSample() {
    if (!active_ || !streaming_) return;
    // A uniform draw in [-1, 1] from the raw generator, so the sequence is the same on every library.
    const double u = static_cast<double>(random_()) / static_cast<double>(std::mt19937::max()) * 2.0 - 1.0;
    // At 50 Hz with jitter 0.2 and u = 0.5 the interval is 0.02 * 1.1 = 0.022 s.
    const double interval = (1.0 / rateHz_) * (1.0 + jitter_ * u);
    std::weak_ptr<SimHeadMotion*> weak = self_;
    sampleTimer_ = rt::Scheduler::oneShot(strand_, rt::seconds(interval), [weak] {
        if (auto self = weak.lock()) (*self)->sampleTick();
    });
}

void SimHeadMotion::sampleTick() {
    // Checked again because a tick may already be queued when updates stop or streaming pauses.
    if (!active_ || !streaming_) return;
    // Called directly rather than through post, since the timer already runs on the strand.
    deliver(HeadMotionSample{poseAt(strand_.runtime().now())}, std::nullopt);
    // Each tick schedules the next, so the stream runs only as long as this chain continues.
    scheduleNextSample();
}

void SimHeadMotion::emit(HeadMotionAttitude pose) {
    post(HeadMotionSample{pose}, std::nullopt);
}

void SimHeadMotion::emitSampleWithoutAttitude() {
    post(HeadMotionSample{std::nullopt}, std::nullopt);
}

void SimHeadMotion::emitError(std::string text) {
    post(std::nullopt, std::move(text));
}

void SimHeadMotion::post(std::optional<HeadMotionSample> sample, std::optional<std::string> error) {
    // While updates are stopped, the sample or error is dropped at once instead of being queued.
    if (!active_) return;
    std::weak_ptr<SimHeadMotion*> weak = self_;
    strand_.post([weak, generation = generation_, sample = std::move(sample), error = std::move(error)] {
        auto self = weak.lock();
        if (!self || (*self)->generation_ != generation || !(*self)->active_) return;
        (*self)->deliver(sample, error);
    });
}

void SimHeadMotion::deliver(const std::optional<HeadMotionSample>& sample, const std::optional<std::string>& error) {
    std::shared_ptr<SampleHandler> handler = handler_;  // the handler may stop the updates
    if (!handler) return;
    // Counts every delivery, errors and samples without an attitude included.
    ++delivered_;
    (*handler)(sample, error);
}

void SimHeadMotion::connect() {
    std::shared_ptr<ConnectionHandler> handler;
    {
        std::lock_guard lock(connectionMutex_);
        handler = onConnect_;
    }
    // Called outside the lock, so the handler may call setConnectionHandlers again without
    // deadlock.
    if (handler) (*handler)();
}

void SimHeadMotion::disconnect() {
    std::shared_ptr<ConnectionHandler> handler;
    {
        std::lock_guard lock(connectionMutex_);
        handler = onDisconnect_;
    }
    if (handler) (*handler)();
}

}  // namespace halvane::platform::sim
