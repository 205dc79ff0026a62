/*
 * Tests for HeadMotionTracker over a simulated head-motion source on a virtual clock. Device
 * events are queued for the main strand, so each step runs the runtime to idle before checking. A
 * watchdog, running only after startTracking, ticks every second from the last start. It turns the
 * tracker inactive and clears the attitude once the last sample is more than 3 s old. isActive and
 * lastError skip repeated equal values. The attitude subject sends none again on every error, and
 * stopTracking sends both inactive and none even when nothing changed.
 */
#include "attention/HeadMotionTracker.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "attention/support/Desk.hpp"
#include "platform/sim/SimHeadMotion.hpp"

namespace halvane::attention {
namespace {

using namespace std::chrono_literals;
using testing::Recorder;
using Attitude = std::optional<HeadAttitude>;

class HeadMotionTrackerTest : public ::testing::Test {
protected:
    // Streaming off means samples arrive only from emit calls, so the test decides each sample
    // time.
    HeadMotionTrackerTest() { motion.setStreaming(false); }

    // Runs to idle because the tracker handles the sample on the main strand, not inside emit.
    void emit(double yaw) {
        motion.emit({yaw, 0.0, 0.0});
        desk.rt.runUntilIdle();
    }

    testing::Desk desk;
    platform::sim::SimHeadMotion motion{desk.rt.mainStrand()};
    std::shared_ptr<HeadMotionTracker> tracker = HeadMotionTracker::create(desk.rt, motion);
    // Taken right after creation, before any advance, so tick times are counted from here.
    rt::TimePoint t0 = desk.rt.now();
};

TEST_F(HeadMotionTrackerTest, ConstructionReadsAvailabilityAndStartsNothing) {
    EXPECT_TRUE(tracker->isAvailable().get());
    EXPECT_FALSE(tracker->isActive().get());
    EXPECT_EQ(tracker->attitudeSubject().get(), std::nullopt);
    EXPECT_FALSE(motion.isActive());
    EXPECT_FALSE(tracker->isWatchdogRunning());
}

TEST_F(HeadMotionTrackerTest, UnavailableMotionStartsNothing) {
    motion.setAvailable(false);
    Recorder<bool> available(tracker->isAvailable().stream());
    tracker->startTracking();
    // True comes from the read at construction; startTracking reads availability again and
    // publishes false.
    EXPECT_EQ(available.values, (std::vector<bool>{true, false}));
    EXPECT_EQ(motion.startCount(), 0);
    EXPECT_FALSE(tracker->isWatchdogRunning());
}

TEST_F(HeadMotionTrackerTest, StartingTwiceRestartsTheWatchdogButNotTheUpdates) {
    Recorder<bool> available(tracker->isAvailable().stream());
    tracker->startTracking();
    emit(0.25);
    ASSERT_TRUE(tracker->isActive().get());
    desk.rt.advance(500ms);
    tracker->startTracking();  // last sample time now t0 + 0.5 s; ticks from t0 + 1.5 s
    // The second start finds updates already running and does not start the device again.
    EXPECT_EQ(motion.startCount(), 1);
    EXPECT_EQ(available.values, (std::vector<bool>{true, true, true}));  // assigned at every start

    // The old watchdog would tick at t0 + 4 s and find the sample 3.5 s old. The restarted one ticks at
    // t0 + 3.5 s (exactly 3.0 s: not stale) and t0 + 4.5 s (stale).
    desk.rt.advanceTo(t0 + 4s);
    EXPECT_TRUE(tracker->isActive().get());
    desk.rt.advanceTo(t0 + 4500ms);
    EXPECT_FALSE(tracker->isActive().get());
    EXPECT_EQ(tracker->attitudeSubject().get(), std::nullopt);
}

TEST_F(HeadMotionTrackerTest, ASampleExactlyThreeSecondsOldIsNotStaleAnyOlderIs) {
    // The watchdog ticks at t0 + 1 s, 2 s, ...; the tick at t0 + 4 s judges a sample taken at t0 + 1 s
    // (exactly 3.0 s old) or one nanosecond earlier.
    const struct {
        rt::Duration sampleAt;
        bool activeAfterTick;
    } rows[] = {{1s, true}, {1s - 1ns, false}};
    for (const auto& row : rows) {
        // Each row gets its own runtime, device and tracker, so its clock starts fresh and the
        // fixture's tracker plays no part.
        testing::Desk desk2;
        platform::sim::SimHeadMotion motion2{desk2.rt.mainStrand()};
        motion2.setStreaming(false);
        auto tracker2 = HeadMotionTracker::create(desk2.rt, motion2);
        const rt::TimePoint start = desk2.rt.now();
        tracker2->startTracking();
        desk2.rt.advanceTo(start + row.sampleAt);
        motion2.emit({0.25, 0.0, 0.0});
        desk2.rt.runUntilIdle();
        desk2.rt.advanceTo(start + 4s);
        EXPECT_EQ(tracker2->isActive().get(), row.activeAfterTick) << rt::toSeconds(row.sampleAt);
    }
}

TEST_F(HeadMotionTrackerTest, AnErrorThenAGoodSample) {
    tracker->startTracking();
    Recorder<std::optional<std::string>> errors(tracker->lastError().stream());
    Recorder<bool> active(tracker->isActive().stream());
    Recorder<Attitude> attitudes(tracker->attitudeSubject().stream());

    motion.emitError("Motion permission denied");
    desk.rt.runUntilIdle();
    motion.emitError("Motion permission denied");  // the same text again publishes nothing
    desk.rt.runUntilIdle();
    emit(0.5);

    // The first none is the value the recorder gets on subscribing, and the good sample clears the
    // error back to none.
    EXPECT_EQ(errors.values, (std::vector<std::optional<std::string>>{std::nullopt, "Motion permission denied",
                                                                       std::nullopt}));
    EXPECT_EQ(active.values, (std::vector<bool>{false, true}));  // false was already false: not re-sent
    // One none on subscribing, then one for each error, duplicates included; only then the sample.
    EXPECT_EQ(attitudes.values, (std::vector<Attitude>{std::nullopt, std::nullopt, std::nullopt,
                                                       HeadAttitude{0.5, 0.0, 0.0}}));
    EXPECT_TRUE(motion.isActive()) << "updates go on after an error";
}

TEST_F(HeadMotionTrackerTest, ASampleWithoutAttitudeSendsNoneAndStaysActive) {
    tracker->startTracking();
    emit(0.5);
    Recorder<Attitude> attitudes(tracker->attitudeSubject().stream());
    motion.emitSampleWithoutAttitude();
    desk.rt.runUntilIdle();
    EXPECT_EQ(attitudes.values, (std::vector<Attitude>{HeadAttitude{0.5, 0.0, 0.0}, std::nullopt}));
    // A sample without attitude still counts as a sample, so the tracker stays active.
    EXPECT_TRUE(tracker->isActive().get());
}

TEST_F(HeadMotionTrackerTest, DisconnectMakesInactiveThenSendsNone) {
    tracker->startTracking();
    emit(0.5);
    std::vector<std::string> order;
    rt::Subscription a = tracker->isActive().stream().dropFirst().sink(
        [&](bool v) { order.push_back(v ? "active" : "inactive"); });
    rt::Subscription b = tracker->attitudeSubject().stream().dropFirst().sink(
        [&](const Attitude& v) { order.push_back(v ? "attitude" : "none"); });
    motion.disconnect();
    EXPECT_TRUE(order.empty()) << "the work is done on the main strand, not in the device's callback";
    desk.rt.runUntilIdle();
    // The inactive state is published before the attitude is cleared.
    EXPECT_EQ(order, (std::vector<std::string>{"inactive", "none"}));
}

TEST_F(HeadMotionTrackerTest, AConnectWhileIdleStaysActiveWithoutAWatchdog) {
    motion.connect();
    desk.rt.runUntilIdle();
    EXPECT_TRUE(tracker->isActive().get());
    desk.rt.advance(10s);
    EXPECT_TRUE(tracker->isActive().get());
    // After a connect the tracker is active and its sample time stays at t0. With no watchdog
    // running, ten idle seconds do not make it stale.
    EXPECT_EQ(tracker->lastSampleAt(), t0);
}

TEST_F(HeadMotionTrackerTest, StoppingWhileIdleStillSendsNoneAndInactive) {
    Recorder<bool> active(tracker->isActive().stream());
    Recorder<Attitude> attitudes(tracker->attitudeSubject().stream());
    tracker->stopTracking();
    // Each pair is the value sent on subscribing, then the one stopTracking sends again although
    // it is unchanged.
    EXPECT_EQ(active.values, (std::vector<bool>{false, false}));
    EXPECT_EQ(attitudes.values, (std::vector<Attitude>{std::nullopt, std::nullopt}));
}

TEST_F(HeadMotionTrackerTest, StoppingEndsUpdatesAndWatchdog) {
    tracker->startTracking();
    emit(0.5);
    // This sample is still in the queue when stopTracking runs.
    motion.emit({0.75, 0.0, 0.0});  // queued before the stop: never delivered
    tracker->stopTracking();
    desk.rt.runUntilIdle();
    EXPECT_FALSE(motion.isActive());
    EXPECT_FALSE(tracker->isWatchdogRunning());
    EXPECT_EQ(tracker->attitudeSubject().get(), std::nullopt);
    EXPECT_FALSE(tracker->isActive().get());
}

TEST_F(HeadMotionTrackerTest, StreamedSamplesFollowTheScript) {
    motion.setStreaming(true);
    motion.setJitter(0.0);
    motion.hold({0.25, 0.0, 0.0}, 1s);
    motion.step({-0.5, 0.125, 0.0});
    tracker->startTracking();
    Recorder<Attitude> attitudes(tracker->attitudeSubject().stream());
    desk.rt.advance(2s);
    // Two seconds at 25 samples a second gives 50 samples; the extra entry is the value sent on
    // subscribing.
    ASSERT_EQ(attitudes.values.size(), 1u + 50u);  // the current value, then 25 samples a second
    // Entry 10 is the tenth sample, at 0.4 s, still inside the one-second hold.
    EXPECT_EQ(attitudes.values[10], (HeadAttitude{0.25, 0.0, 0.0}));
    EXPECT_EQ(attitudes.values.back(), (HeadAttitude{-0.5, 0.125, 0.0}));
}

// The queued connect and the later disconnect both come after the tracker is destroyed; the test
// passes if neither reaches it.
TEST_F(HeadMotionTrackerTest, DestroyedTrackerIgnoresLateEvents) {
    tracker->startTracking();
    motion.connect();  // queued on the main strand
    tracker.reset();
    desk.rt.runUntilIdle();
    motion.disconnect();  // no handler any more
    SUCCEED();
}

}  // namespace
}  // namespace halvane::attention
