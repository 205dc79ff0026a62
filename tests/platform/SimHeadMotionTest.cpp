/*
 * Drives the simulated head tracker on virtual time and checks its timed stream, its scripted
 * poses and its injected readings. The fixture's start() registers a handler that records each
 * delivery together with the virtual time it ran at, so tests advance the runtime and then assert
 * on counts and timestamps. Poses come from a script of holds, sweeps and steps that poseAt
 * evaluates for any time. Readings injected with emit reach the handler only once the strand runs.
 */
#include "platform/sim/SimHeadMotion.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "runtime/VirtualRuntime.hpp"

namespace halvane::platform::sim {
namespace {

using namespace std::chrono_literals;

// One delivery as the handler saw it: the virtual time it ran at, plus the sample and error
// exactly as given.
struct Reading {
    rt::TimePoint at;
    std::optional<HeadMotionSample> sample;
    std::optional<std::string> error;
};

class SimHeadMotionTest : public ::testing::Test {
protected:
    void start() {
        motion.startUpdates([this](const std::optional<HeadMotionSample>& sample,
                                   const std::optional<std::string>& error) {
            readings.push_back({rt.now(), sample, error});
        });
    }

    rt::VirtualRuntime rt;
    // Declared after rt because it is built from rt's main strand, and members are initialised in
    // declaration order.
    SimHeadMotion motion{rt.mainStrand()};
    std::vector<Reading> readings;
    // Taken when the fixture is built, before any advance, so expected times are written as
    // offsets from it.
    rt::TimePoint t0 = rt.now();
};

TEST_F(SimHeadMotionTest, SamplesAtTheNominalRate) {
    motion.setJitter(0.0);
    start();
    rt.advance(1s);
    // Jitter 0 gives exact 40 ms intervals, so 1 s / 40 ms = 25 readings, the first at 40 ms
    // rather than at the start.
    ASSERT_EQ(readings.size(), 25u);
    EXPECT_EQ(readings[0].at, t0 + 40ms);
    EXPECT_EQ(readings[24].at, t0 + 1s);
}

TEST_F(SimHeadMotionTest, RateIsClampedAndJitterVariesTheIntervals) {
    const struct {
        double asked;
        double rate;
    } rows[] = {{5.0, 10.0}, {10.0, 10.0}, {100.0, 100.0}, {250.0, 250.0}, {1000.0, 250.0}};
    for (const auto& row : rows) {
        motion.setRate(row.asked);
        EXPECT_EQ(motion.rate(), row.rate) << row.asked;
    }
    motion.setRate(50.0);
    motion.setJitter(0.2);
    start();
    rt.advance(10s);
    // At 50 per second, 10 s gives about 500 readings; jitter moves each one, so a 5% margin is
    // allowed.
    EXPECT_NEAR(static_cast<double>(readings.size()), 500.0, 25.0);
    bool varied = false;
    for (std::size_t i = 1; i < readings.size(); ++i) {
        const rt::Duration gap = readings[i].at - readings[i - 1].at;
        // Jitter 0.2 around the 20 ms interval bounds each gap to 16..24 ms; the 1 ns slack allows
        // for rounding.
        EXPECT_GE(gap, 16ms - 1ns);
        EXPECT_LE(gap, 24ms + 1ns);
        // Each gap is compared with the first one, so any single different gap proves the
        // intervals are not all equal.
        varied = varied || gap != readings[1].at - readings[0].at;
    }
    EXPECT_TRUE(varied);
}

TEST_F(SimHeadMotionTest, HoldsStepsAndSweepsFollowTheScript) {
    // The script runs in order from t0: a 1 s hold, then a 1 s sweep from the held pose to the
    // target, then a step that stays for good.
    motion.hold({0.25, 0.0, 0.0}, 1s);
    motion.sweep({0.75, 0.5, 0.0}, 1s);
    motion.step({-1.0, -0.25, 0.125});
    EXPECT_EQ(motion.poseAt(t0 + 500ms), (HeadMotionAttitude{0.25, 0.0, 0.0}));
    const HeadMotionAttitude middle = motion.poseAt(t0 + 1500ms);
    // Halfway through the sweep (1.5 s), each angle is halfway too: yaw (0.25 + 0.75) / 2 = 0.5
    // and pitch (0 + 0.5) / 2 = 0.25.
    EXPECT_DOUBLE_EQ(middle.yaw, 0.5);
    EXPECT_DOUBLE_EQ(middle.pitch, 0.25);
    EXPECT_EQ(motion.poseAt(t0 + 2s), (HeadMotionAttitude{-1.0, -0.25, 0.125}));
    // The last step holds indefinitely, so an hour later the pose is the same as at 2 s.
    EXPECT_EQ(motion.poseAt(t0 + 1h), (HeadMotionAttitude{-1.0, -0.25, 0.125}));
}

TEST_F(SimHeadMotionTest, ASweepAcrossPiTakesTheShortWayAndStaysInRange) {
    motion.hold({3.0, 0.0, 0.0}, 0s);
    // From 3.0 to -3.0, the short way crosses ±π, a distance of 2π − 6 ≈ 0.28 rad instead of 6 rad
    // through zero.
    motion.sweep({-3.0, 0.0, 0.0}, 1s);
    double nearest = 0.0;
    for (int ms = 0; ms <= 1000; ms += 10) {
        const double yaw = motion.poseAt(t0 + std::chrono::milliseconds(ms)).yaw;
        EXPECT_LE(std::fabs(yaw), std::numbers::pi);
        EXPECT_GE(std::fabs(yaw), 3.0 - 1e-12) << "never through zero";
        nearest = std::max(nearest, std::fabs(yaw));
    }
    // At 500 ms the sweep is at 3 + 0.5 × (2π − 6) = π exactly, and that time is sampled, so the
    // largest |yaw| comes within 0.002 of π.
    EXPECT_NEAR(nearest, std::numbers::pi, 0.002);
    EXPECT_EQ(motion.poseAt(t0 + 1s).yaw, -3.0);
}

TEST_F(SimHeadMotionTest, InjectedReadingsAndUpdateStates) {
    // Streaming off stops the timed samples, so only the injected readings below reach the
    // handler.
    motion.setStreaming(false);
    motion.emit({0.5, 0.0, 0.0});  // not active: dropped
    start();
    EXPECT_TRUE(motion.isActive());
    start();  // already active: the handler is replaced, no second stream
    // startCount counts both calls, although the second call only swapped the handler.
    EXPECT_EQ(motion.startCount(), 2);
    motion.emitError("no device");
    // These three readings are queued on the strand in call order, and nothing is delivered until
    // the runtime runs.
    motion.emitSampleWithoutAttitude();
    motion.emit({0.5, 0.25, 0.0});
    EXPECT_TRUE(readings.empty()) << "delivered on the strand, never inside the call";
    rt.runUntilIdle();
    ASSERT_EQ(readings.size(), 3u) << "each reading once, to the one handler";
    EXPECT_EQ(readings[0].error, std::optional<std::string>("no device"));
    EXPECT_FALSE(readings[0].sample);
    // A sample without an attitude arrives as a default-constructed HeadMotionSample.
    EXPECT_EQ(readings[1].sample, HeadMotionSample{});
    EXPECT_EQ(readings[2].sample, (HeadMotionSample{HeadMotionAttitude{0.5, 0.25, 0.0}}));

    motion.emit({0.75, 0.0, 0.0});
    motion.stopUpdates();  // a reading queued before the stop is not delivered
    rt.runUntilIdle();
    EXPECT_EQ(readings.size(), 3u);
    EXPECT_FALSE(motion.isActive());
}

TEST_F(SimHeadMotionTest, ConnectionEventsCallTheHandlersDirectly) {
    int connects = 0;
    int disconnects = 0;
    // The handlers run synchronously inside connect and disconnect, once per call, and a repeated
    // disconnect is reported again.
    motion.setConnectionHandlers([&] { ++connects; }, [&] { ++disconnects; });
    motion.connect();
    motion.disconnect();
    motion.disconnect();
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(disconnects, 2);
    // Empty handlers are accepted; a later connect then calls nothing.
    motion.setConnectionHandlers({}, {});
    motion.connect();
    EXPECT_EQ(connects, 1);
}

TEST_F(SimHeadMotionTest, StreamingPausesAndResumes) {
    motion.setJitter(0.0);
    start();
    rt.advance(200ms);
    motion.setStreaming(false);
    rt.advance(1s);
    // Readings at 40, 80, ..., 200 ms make 5, and the paused second adds none.
    EXPECT_EQ(readings.size(), 5u);
    motion.setStreaming(true);
    rt.advance(200ms);
    // Another 200 ms of streaming adds 5 more.
    EXPECT_EQ(readings.size(), 10u);
}

}  // namespace
}  // namespace halvane::platform::sim
