// Ramps on the controller: what reaches the monitor and when, replacement and cancellation, the overshoot
// form, and the in-flight flag the orchestrator relies on.

#include <gtest/gtest.h>

#include <limits>

#include "display/support/BrightnessDesk.hpp"

namespace halvane::display {
namespace {

using testing::BrightnessDesk;
using WireWrite = BrightnessDesk::WireWrite;
using namespace std::chrono_literals;

constexpr DisplayID kMonitor = BrightnessDesk::kMonitor;

// A desk whose monitor is cached at `level` (written directly), with the wire log cleared and time
// measured from here.
class RampTest : public ::testing::Test {
protected:
    void startAt(int level) {
        desk.run(desk.controller->writeBrightness(level, kMonitor));
        desk.rt.runUntilIdle();
        desk.monitor->clearTransactions();
        desk.origin = desk.rt.now();
    }
    bool inFlight() { return desk.run(desk.controller->hasInFlightRamp(kMonitor)); }

    BrightnessDesk desk;
};

// Each logical write shows on the wire 10 ms after it starts (the pause before the first message).
std::vector<WireWrite> expectedWrites(std::vector<int> values, double firstMs, double stepMs) {
    std::vector<WireWrite> out;
    for (std::size_t i = 0; i < values.size(); ++i) out.push_back({firstMs + stepMs * static_cast<double>(i), values[i]});
    return out;
}

void expectWrites(const std::vector<WireWrite>& actual, const std::vector<WireWrite>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].value, expected[i].value) << "step " << i;
        EXPECT_NEAR(actual[i].atMs, expected[i].atMs, 1e-6) << "step " << i;
    }
}

TEST_F(RampTest, FifteenStepsEvenlyOverTheDurationThenTheFlagDrops) {
    startAt(80);
    desk.run(desk.controller->rampBrightness(20, kMonitor, 1.5));
    EXPECT_TRUE(inFlight());

    desk.rt.advanceTo(desk.origin + 1499ms);
    EXPECT_TRUE(inFlight()) << "in flight until the last step's interval has passed";
    desk.rt.advanceTo(desk.origin + 1500ms);
    EXPECT_FALSE(inFlight());

    // Each write blocks the strand for 20 ms, and that time counts against the 100 ms interval.
    expectWrites(desk.wireWrites(*desk.monitor),
                 expectedWrites({76, 72, 68, 64, 60, 56, 52, 48, 44, 40, 36, 32, 28, 24, 20}, 10.0, 100.0));
    EXPECT_EQ(desk.cached(kMonitor), 20);
    EXPECT_FALSE(desk.state(kMonitor).verifyPending) << "ramps are never read back";
}

TEST_F(RampTest, WritesSlowerThanTheIntervalGoBackToBack) {
    startAt(50);
    desk.run(desk.controller->rampBrightness(80, kMonitor, 0.15));  // 15 steps of 10 ms, writes of 20 ms
    desk.rt.advance(1s);
    expectWrites(desk.wireWrites(*desk.monitor),
                 expectedWrites({52, 54, 56, 58, 60, 62, 64, 66, 68, 70, 72, 74, 76, 78, 80}, 10.0, 20.0));
    EXPECT_FALSE(inFlight());
}

TEST_F(RampTest, ZeroDurationWritesAllStepsWithoutPauses) {
    startAt(50);
    desk.run(desk.controller->rampBrightness(47, kMonitor, 0.0));
    desk.rt.advance(1s);
    expectWrites(desk.wireWrites(*desk.monitor), expectedWrites({49, 47}, 10.0, 20.0));
    EXPECT_FALSE(inFlight());
}

TEST_F(RampTest, NothingHappensWithoutACachedLevelOrAChange) {
    desk.origin = desk.rt.now();
    desk.run(desk.controller->rampBrightness(20, kMonitor, 1.0));
    EXPECT_FALSE(inFlight());
    startAt(40);
    desk.run(desk.controller->rampBrightness(40, kMonitor, 1.0));
    desk.run(desk.controller->rampBrightness(140, BrightnessDesk::kSecondMonitor, 1.0));
    EXPECT_FALSE(inFlight());
    desk.rt.advance(2s);
    EXPECT_TRUE(desk.wireWrites(*desk.monitor).empty());
    EXPECT_EQ(desk.state(kMonitor).rampGeneration, 0);
}

TEST_F(RampTest, OvershootRampsToThePeakThenSettles) {
    startAt(50);
    desk.run(desk.controller->rampWithOvershoot(60, kMonitor, 80, 0.2, 0.6));
    desk.rt.advance(2s);
    const auto writes = desk.wireWrites(*desk.monitor);
    std::vector<int> values;
    for (const auto& w : writes) values.push_back(w.value);
    EXPECT_EQ(values, (std::vector<int>{52, 54, 56, 58, 60, 62, 64, 66, 68, 70, 72, 74, 76, 78, 80,  // ramp-in
                                        78, 76, 74, 72, 70, 68, 66, 64, 62, 60}));                   // settle
    // Ramp-in steps of 13.3 ms are slower than a write (20 ms); the settle steps keep their 60 ms.
    ASSERT_EQ(writes.size(), 25u);
    EXPECT_NEAR(writes[14].atMs, 10.0 + 14 * 20.0, 1e-6);
    for (std::size_t i = 16; i < writes.size(); ++i) EXPECT_NEAR(writes[i].atMs - writes[i - 1].atMs, 60.0, 1e-6);
    EXPECT_EQ(desk.cached(kMonitor), 60);
}

TEST_F(RampTest, OvershootEdgeCases) {
    // Without a cached level the ramp starts at the target: up to the peak and back.
    desk.origin = desk.rt.now();
    desk.run(desk.controller->rampWithOvershoot(40, kMonitor, 46, 0.1, 0.1));
    desk.rt.advance(1s);
    EXPECT_EQ(desk.wireValues(*desk.monitor), (std::vector<int>{42, 44, 46, 44, 42, 40}));

    // A peak below the target becomes the target: start, peak and target equal, nothing is written,
    // and the (empty) ramp still counts and finishes.
    startAt(40);
    desk.run(desk.controller->rampWithOvershoot(40, kMonitor, 30, 0.2, 0.2));
    EXPECT_EQ(desk.state(kMonitor).rampGeneration, 2);
    desk.rt.runUntilIdle();
    EXPECT_FALSE(inFlight());
    EXPECT_TRUE(desk.wireWrites(*desk.monitor).empty());

    // A peak above 100 is written as 100.
    desk.run(desk.controller->rampWithOvershoot(90, kMonitor, 130, 0.0, 0.0));
    desk.rt.advance(1s);
    const auto values = desk.wireValues(*desk.monitor);
    EXPECT_EQ(*std::max_element(values.begin(), values.end()), 100);
    EXPECT_EQ(values.back(), 90);
    EXPECT_EQ(desk.cached(kMonitor), 90);
}

TEST_F(RampTest, ANewRampReplacesTheRunningOneBeforeItsNextWrite) {
    startAt(80);
    desk.run(desk.controller->rampBrightness(20, kMonitor, 1.5));
    desk.rt.advance(250ms);  // three steps written: 76, 72, 68
    desk.run(desk.controller->rampBrightness(71, kMonitor, 0.2));  // from the cached 68
    EXPECT_TRUE(inFlight());
    desk.rt.advance(2s);
    EXPECT_EQ(desk.wireValues(*desk.monitor), (std::vector<int>{76, 72, 68, 70, 71}));
    EXPECT_FALSE(inFlight());
    EXPECT_EQ(desk.state(kMonitor).rampGeneration, 2);
}

TEST_F(RampTest, AFinishingRampDoesNotForgetTheRampThatReplacedIt) {
    startAt(50);
    // The first ramp's last step is written and its last interval is passing when the second starts.
    desk.run(desk.controller->rampBrightness(54, kMonitor, 0.2));
    desk.rt.advance(150ms);
    desk.run(desk.controller->rampBrightness(20, kMonitor, 1.5));
    desk.rt.advance(100ms);  // the first ramp's sleep would have ended here
    EXPECT_TRUE(inFlight());
    desk.rt.advance(2s);
    EXPECT_FALSE(inFlight());
    EXPECT_EQ(desk.cached(kMonitor), 20);
}

TEST_F(RampTest, DirectWriteCancelsTheRampAndKeepsItsLevel) {
    startAt(80);
    desk.run(desk.controller->rampBrightness(20, kMonitor, 1.5));
    desk.rt.advance(150ms);  // 76, 72 written
    desk.run(desk.controller->writeBrightness(55, kMonitor));
    EXPECT_FALSE(inFlight());
    desk.rt.advance(2s);
    EXPECT_EQ(desk.wireValues(*desk.monitor), (std::vector<int>{76, 72, 55}));
}

TEST_F(RampTest, AFailedStepDoesNotStopTheRamp) {
    desk.setSoftwareDimming(false);  // a failed DDC write then simply fails
    startAt(80);
    desk.run(desk.controller->rampBrightness(60, kMonitor, 1.0));
    desk.rt.advance(150ms);
    desk.monitor->refuseWrites(1);  // the third step fails
    desk.rt.advance(2s);
    EXPECT_EQ(desk.wireValues(*desk.monitor), (std::vector<int>{78, 76, 72, 70, 68, 66, 64, 62, 60}));
    EXPECT_EQ(desk.cached(kMonitor), 60);
    EXPECT_EQ(desk.counters().ddcWriteFailures, 1);
}

TEST_F(RampTest, RampStartCancelsAPendingReadBackCheck) {
    startAt(80);
    desk.run(desk.controller->writeBrightness(20, kMonitor));
    ASSERT_TRUE(desk.state(kMonitor).verifyPending);
    desk.run(desk.controller->rampBrightness(30, kMonitor, 0.1));
    EXPECT_FALSE(desk.state(kMonitor).verifyPending);
    desk.monitor->clearTransactions();
    desk.rt.advance(3s);
    for (const auto& t : desk.monitor->transactions()) {
        EXPECT_NE(t.kind, platform::sim::SimMonitor::Transaction::Kind::read) << "no read-back";
    }
}

TEST_F(RampTest, ControllerGoneEndsItsRamps) {
    startAt(80);
    desk.run(desk.controller->rampBrightness(20, kMonitor, 1.5));
    desk.rt.advance(150ms);
    desk.controller.reset();
    desk.rt.advance(2s);
    EXPECT_EQ(desk.wireValues(*desk.monitor), (std::vector<int>{76, 72}));
}

// Transition durations are read from settings unclamped. A ramp with an absurd one neither overflows its
// step timing (which aborts the sanitizer build) nor hangs: not a number or negative is an instant ramp,
// a huge one is capped.
TEST_F(RampTest, AbsurdDurationsNeitherOverflowNorHang) {
    const double inf = std::numeric_limits<double>::infinity();
    for (double duration : {std::numeric_limits<double>::quiet_NaN(), -1.0, -inf, -1e300}) {
        SCOPED_TRACE(duration);
        startAt(80);
        desk.run(desk.controller->rampBrightness(20, kMonitor, duration));
        desk.rt.advance(1s);  // 15 writes back to back, 20 ms each
        EXPECT_FALSE(inFlight());
        EXPECT_EQ(desk.cached(kMonitor), 20);
        EXPECT_EQ(desk.wireValues(*desk.monitor).size(), 15u);
    }
    for (double duration : {inf, 1e300, 1e18}) {
        SCOPED_TRACE(duration);
        startAt(80);
        desk.run(desk.controller->rampBrightness(20, kMonitor, duration));
        desk.rt.advance(std::chrono::hours(24) * 2);
        EXPECT_FALSE(inFlight()) << "capped at a day";
        EXPECT_EQ(desk.cached(kMonitor), 20);
    }
    startAt(20);
    desk.run(desk.controller->rampWithOvershoot(80, kMonitor, 90, -5.0, std::numeric_limits<double>::quiet_NaN()));
    desk.rt.advance(1s);
    EXPECT_EQ(desk.cached(kMonitor), 80);
}

}  // namespace
}  // namespace halvane::display
