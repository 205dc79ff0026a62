#pragma once
// SimHeadMotion: the simulated desk's head tracker. A scripted head turns in virtual time and the source
// samples it at a nominal rate with jitter while updates run and the device streams.
//
// The script is a timeline of segments that start one after another, beginning when the first segment
// is added after construction or clearScript():
//   hold(pose, d)   the head rests on `pose` for d
//   step(pose)      the head is at `pose` at once (a jump, taking no time)
//   sweep(pose, d)  the head turns from where the previous segment ended to `pose` over d, linearly;
//                   yaw and roll take the shorter way round, so a sweep from 3.0 to -3.0 passes through
//                   +-pi (values stay in [-pi, pi]), pitch moves straight
// Before the script starts and after it ends the head holds the nearest end pose (initially all zero).
//
// Sampling: while updates are active and the device streams (setStreaming, on by default), one sample of
// the pose at that moment goes out every 1/rate seconds, each interval stretched or shrunk by up to the
// jitter fraction (a seeded sequence: runs are reproducible). Single readings can be injected at any
// time (emit, emitSampleWithoutAttitude, emitError); they are delivered by a job posted on the delivery
// strand while updates are active, and dropped otherwise.
//
// connect() and disconnect() call the connection handlers on the calling thread, as a real device's
// events may arrive on any thread. They do not change the streaming: a test that takes the device away
// calls disconnect() and setStreaming(false).
//
// Threads: everything but connect, disconnect and setConnectionHandlers is used on the delivery strand
// (the test's thread on the virtual runtime). The source must outlive nothing: queued jobs and timers
// hold it weakly.

#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "platform/HeadMotion.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/Scheduler.hpp"

namespace halvane::platform::sim {

class SimHeadMotion final : public HeadMotion {
public:
    static constexpr double kDefaultRateHz = 25.0;
    static constexpr double kMinRateHz = 10.0;
    static constexpr double kMaxRateHz = 250.0;
    static constexpr double kDefaultJitter = 0.1;  // +-10 % of the nominal interval

    explicit SimHeadMotion(rt::Strand& deliveryStrand, std::uint32_t seed = 1);
    ~SimHeadMotion() override;
    SimHeadMotion(const SimHeadMotion&) = delete;
    SimHeadMotion& operator=(const SimHeadMotion&) = delete;

    // --- HeadMotion ---
    bool isAvailable() const override { return available_; }
    bool isActive() const override { return active_; }
    void startUpdates(SampleHandler handler) override;
    void stopUpdates() override;
    void setConnectionHandlers(ConnectionHandler onConnect, ConnectionHandler onDisconnect) override;

    // --- scripting from tests ---
    void setAvailable(bool available) { available_ = available; }
    // Samples per second, clamped to kMinRateHz...kMaxRateHz (NaN keeps the current rate).
    void setRate(double hz);
    double rate() const { return rateHz_; }
    // Fraction of the interval by which each interval may differ, clamped to 0...0.5.
    void setJitter(double fraction);

    void hold(HeadMotionAttitude pose, rt::Duration duration);
    void step(HeadMotionAttitude pose);
    void sweep(HeadMotionAttitude to, rt::Duration duration);
    void clearScript();
    // The scripted pose at `t`.
    HeadMotionAttitude poseAt(rt::TimePoint t) const;

    // Whether the device sends periodic samples (worn and in range).
    void setStreaming(bool streaming);
    bool isStreaming() const { return streaming_; }

    void emit(HeadMotionAttitude pose);
    void emitSampleWithoutAttitude();
    void emitError(std::string text);

    void connect();
    void disconnect();

    // Calls of startUpdates so far (a call while active only replaces the handler).
    int startCount() const { return startCount_; }
    // Readings handed to the handler so far (samples and errors).
    std::size_t deliveredCount() const { return delivered_; }

private:
    struct Segment {
        rt::TimePoint start;
        rt::Duration duration;
        HeadMotionAttitude from;
        HeadMotionAttitude to;
    };

    void deliver(const std::optional<HeadMotionSample>& sample, const std::optional<std::string>& error);
    void post(std::optional<HeadMotionSample> sample, std::optional<std::string> error);
    void scheduleNextSample();
    void sampleTick();
    HeadMotionAttitude endPose() const;
    rt::TimePoint scriptEnd() const;
    void append(HeadMotionAttitude to, rt::Duration duration, bool jumps);

    rt::Strand& strand_;
    std::shared_ptr<SimHeadMotion*> self_;  // queued jobs hold it weakly
    bool available_ = true;
    bool active_ = false;
    bool streaming_ = true;
    double rateHz_ = kDefaultRateHz;
    double jitter_ = kDefaultJitter;
    std::mt19937 random_;
    std::shared_ptr<SampleHandler> handler_;
    std::uint64_t generation_ = 0;  // bumped by every start and stop: stale jobs see a new value
    rt::Timer sampleTimer_;
    std::vector<Segment> script_;
    HeadMotionAttitude initialPose_;
    int startCount_ = 0;
    std::size_t delivered_ = 0;

    mutable std::mutex connectionMutex_;
    std::shared_ptr<ConnectionHandler> onConnect_;
    std::shared_ptr<ConnectionHandler> onDisconnect_;
};

}  // namespace halvane::platform::sim
