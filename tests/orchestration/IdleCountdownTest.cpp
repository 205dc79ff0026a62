// Idle countdowns: time-outs, the zero-time-out dim, pooling through the actor, and generations.

#include <gtest/gtest.h>

#include "orchestration/support/Scenario.hpp"

namespace halvane::orchestration::testing {
namespace {

using namespace std::chrono_literals;

class IdleCountdownTest : public ::testing::Test {
protected:
    void SetUp() override {
        panel = s.desk.addPanel(80);
        monitor = s.desk.addMonitor(70);
        s.setPreset(DimmingPreset::focus);
        s.start();  // no active display yet: both start counting down
        s.onActor([](DimOrchestrator& o) { Probe::cancelAllCountdowns(o); });
        s.trace.clear();
    }
    rt::TimePoint after(double seconds) const { return start + rt::seconds(seconds); }

    Scenario s;
    DisplayID panel = 0;
    DisplayID monitor = 0;
    rt::TimePoint start = s.runtime.now();
};

TEST_F(IdleCountdownTest, TimeOutComesFromTheOverrideElseThePreset) {
    s.onActor([&](DimOrchestrator& o) { Probe::startIdleCountdown(o, monitor, DimmingPreset::theater); });
    EXPECT_EQ(s.orch().idleDeadline(monitor), after(30));
    s.setIdleTimeout(DimmingPreset::theater, 12);
    s.onActor([&](DimOrchestrator& o) { Probe::startIdleCountdown(o, monitor, DimmingPreset::theater); });
    EXPECT_EQ(s.orch().idleDeadline(monitor), after(12));
    s.setIdleTimeoutOverride(monitor, 4.5);
    s.onActor([&](DimOrchestrator& o) { Probe::startIdleCountdown(o, monitor, DimmingPreset::theater); });
    EXPECT_EQ(s.orch().idleDeadline(monitor), after(4.5));
    EXPECT_EQ(s.orch().phase(monitor), DisplayPhase::waitingToIdle);

    s.advance(4.4);
    EXPECT_EQ(s.orch().phase(monitor), DisplayPhase::waitingToIdle);
    s.advance(0.1);
    EXPECT_EQ(s.orch().phase(monitor), DisplayPhase::dimmed);
    EXPECT_EQ(s.trace.ramps(monitor), (std::vector<std::pair<double, int>>{{4.5, 5}})) << s.trace.dump();
    EXPECT_FALSE(s.orch().idleDeadline(monitor)) << "the finished countdown removed its entry";
    EXPECT_EQ(s.trace.events(TraceEvent::Kind::rampRequest).size(), 1u) << "replaced countdowns never dimmed";
}

TEST_F(IdleCountdownTest, TheActiveDisplaysOwnCountdownWaitsAtLeastTwoSeconds) {
    const std::vector<std::pair<double, double>> rows{{0, 2}, {-5, 2}, {1.5, 2}, {3, 3}, {45, 45}};
    for (const auto& [timeout, expected] : rows) {
        s.setIdleTimeoutOverride(panel, timeout);
        s.onActor([&](DimOrchestrator& o) { Probe::scheduleActiveIdle(o, panel, DimmingPreset::spotlight); });
        EXPECT_EQ(s.orch().idleDeadline(panel), after(expected)) << "time-out " << timeout;
        EXPECT_EQ(s.orch().phase(panel), DisplayPhase::waitingToIdle);
    }
}

TEST_F(IdleCountdownTest, AbsurdTimeOutsWaitLongWithoutOverflowing) {
    s.setIdleTimeoutOverride(monitor, 1e300);
    s.onActor([&](DimOrchestrator& o) { Probe::startIdleCountdown(o, monitor, DimmingPreset::focus); });
    ASSERT_TRUE(s.orch().idleDeadline(monitor));
    EXPECT_GT(*s.orch().idleDeadline(monitor), after(3.0e9));  // about a century
    s.setIdleTimeoutOverride(panel, 8);
    s.setPooling(DimPoolingMode::later, 1e300);  // pools with the far one: no overflow either
    s.onActor([&](DimOrchestrator& o) { Probe::startIdleCountdown(o, panel, DimmingPreset::focus); });
    EXPECT_EQ(s.orch().idleDeadline(panel), s.orch().idleDeadline(monitor));
}

TEST_F(IdleCountdownTest, AZeroTimeOutDimsAtOnceThroughARecordedCountdown) {
    s.setIdleTimeoutOverride(monitor, 0);
    s.onActor([&](DimOrchestrator& o) {
        Probe::startIdleCountdown(o, monitor, DimmingPreset::instant);
        // Recorded, due now: cancelling the display's countdown can stop it.
        EXPECT_EQ(o.idleDeadline(monitor), after(0));
        EXPECT_EQ(o.phase(monitor), DisplayPhase::waitingToIdle);
    });
    EXPECT_EQ(s.orch().phase(monitor), DisplayPhase::dimmed);
    EXPECT_EQ(s.trace.ramps(monitor), (std::vector<std::pair<double, int>>{{0.0, 5}}));
    EXPECT_FALSE(s.orch().idleDeadline(monitor)) << "no stale entry once it has dimmed";
}

TEST_F(IdleCountdownTest, CancellingEveryCountdownAlsoStopsAZeroTimeOutDim) {
    // The dim waits for its pre-dim read; every countdown is cancelled meanwhile (a preset change does
    // that). The display must stay lit, and no entry may be left behind.
    s.setIdleTimeoutOverride(monitor, 0);
    s.desk.setReadLatency(500ms);
    s.onActor([&](DimOrchestrator& o) {
        Probe::installCountdown(o, monitor, after(60));  // an older countdown the new one replaces
        Probe::startIdleCountdown(o, monitor, DimmingPreset::instant);
    });
    s.advance(0.2);
    EXPECT_EQ(s.desk.readCount(monitor), 0) << "the read is still on its way";
    s.onActor([](DimOrchestrator& o) { Probe::cancelAllCountdowns(o); });
    s.advance(5.0);
    EXPECT_NE(s.orch().phase(monitor), DisplayPhase::dimmed) << s.trace.dump();
    EXPECT_TRUE(s.trace.ramps(monitor).empty());
    EXPECT_FALSE(s.orch().idleDeadline(monitor));
}

TEST(IdleCountdownPooling, AZeroTimeOutDimIsNeitherPooledNorHeldBack) {
    // The panel's time-out is 0, the monitor's 2 s; both leave attention in one pass with pooling on.
    // The panel dims at once in every mode, and the monitor keeps its own 2 s: a dim that is due now
    // neither waits for a pool ("later") nor pulls another display's countdown forward ("sooner").
    for (DimPoolingMode mode : {DimPoolingMode::sooner, DimPoolingMode::later}) {
        Scenario s;
        const DisplayID panel = s.desk.addPanel(80);
        const DisplayID monitor = s.desk.addMonitor(70);
        s.setPreset(DimmingPreset::focus);
        s.setPooling(mode, 3);
        s.setIdleTimeoutOverride(panel, 0);
        s.setIdleTimeoutOverride(monitor, 2);
        s.build();
        const rt::TimePoint t0 = s.runtime.now();
        s.onActor([&](DimOrchestrator& o) {
            Probe::startIdleCountdown(o, panel, DimmingPreset::focus);
            Probe::startIdleCountdown(o, monitor, DimmingPreset::focus);
        });
        SCOPED_TRACE(std::string(settings::toString(mode)) + "\n" + s.trace.dump());
        EXPECT_EQ(s.orch().phase(panel), DisplayPhase::dimmed);
        EXPECT_EQ(s.orch().idleDeadline(monitor), t0 + 2s);
        s.advance(3);
        EXPECT_EQ(s.trace.ramps(panel), (std::vector<std::pair<double, int>>{{0.0, 5}}));
        EXPECT_EQ(s.trace.ramps(monitor), (std::vector<std::pair<double, int>>{{2.0, 5}}));
    }
}

TEST_F(IdleCountdownTest, ACancelledCountdownNeverDims) {
    s.onActor([&](DimOrchestrator& o) { Probe::startIdleCountdown(o, monitor, DimmingPreset::focus); });
    s.advance(7.9);
    s.onActor([](DimOrchestrator& o) { Probe::cancelAllCountdowns(o); });
    s.advance(10);
    EXPECT_EQ(s.orch().phase(monitor), DisplayPhase::waitingToIdle) << "phases stay as they are";
    EXPECT_TRUE(s.trace.ramps(monitor).empty());
}

TEST_F(IdleCountdownTest, AFinishingCountdownLeavesANewerCountdownAlone) {
    // The countdown wakes and starts its dim (the pre-dim read takes 0.5 s); meanwhile the display is
    // restored and re-armed. When the old dim gives up, its finish must not remove the new entry.
    s.desk.setReadLatency(500ms);
    s.onActor([&](DimOrchestrator& o) {
        Probe::setCurrentActiveDisplay(o, monitor);
        Probe::installCountdown(o, monitor, after(1));
    });
    s.advance(1.2);
    s.run(Probe::restore(s.orch(), monitor));
    s.onActor([&](DimOrchestrator& o) { Probe::scheduleActiveIdle(o, monitor, DimmingPreset::focus); });
    const std::int64_t newer = s.orch().idleGeneration(monitor);
    s.advance(0.5);
    EXPECT_EQ(s.orch().idleGeneration(monitor), newer);
    EXPECT_EQ(s.orch().idleDeadline(monitor), after(1.2 + 8)) << s.trace.dump();
    EXPECT_NE(s.orch().phase(monitor), DisplayPhase::dimmed) << "the old dim saw the display change";
}

TEST_F(IdleCountdownTest, GenerationsAreNeverReusedAfterADisplayIsForgotten) {
    // A display plugged in later gets its first countdown; its bookkeeping is dropped while that
    // countdown's dim is still running (it left the desk and came back under the same ID). A countdown
    // started afterwards must get a generation the old task cannot match.
    const DisplayID late = s.desk.addMonitor(70);
    s.desk.setReadLatency(500ms);
    s.onActor([&](DimOrchestrator& o) { Probe::installCountdown(o, late, after(1)); });
    const std::int64_t old = s.orch().idleGeneration(late);
    s.advance(1.2);  // the countdown is inside its dim, waiting for the read
    s.onActor([&](DimOrchestrator& o) {
        Probe::cancelAllCountdowns(o);
        Probe::forgetIdleGeneration(o, late);
        Probe::startIdleCountdown(o, late, DimmingPreset::focus);
    });
    EXPECT_NE(s.orch().idleGeneration(late), old);
    s.advance(0.5);  // the old dim gives up (cancelled) and finishes
    EXPECT_EQ(s.orch().idleDeadline(late), after(1.2 + 8)) << "the new countdown keeps its entry";
    s.advanceTo(9.8);  // due at 9.2, then the 0.5 s read
    EXPECT_EQ(s.orch().phase(late), DisplayPhase::dimmed) << s.trace.dump();
}

TEST_F(IdleCountdownTest, PoolingMovesPendingCountdownsWithoutTouchingTheirPhases) {
    const DisplayID third = 3;  // not on the desk: pooling is bookkeeping only
    s.setPooling(DimPoolingMode::sooner, 3);
    s.setIdleTimeoutOverride(panel, 10);
    s.setIdleTimeoutOverride(monitor, 11);
    s.onActor([&](DimOrchestrator& o) {
        // The active display's own countdown (10 s) and another pending one (12 s), whose phase the
        // test marks so that a change would show.
        Probe::setCurrentActiveDisplay(o, panel);
        Probe::scheduleActiveIdle(o, panel, DimmingPreset::focus);
        Probe::installCountdown(o, third, after(12));
        Probe::setPhase(o, third, DisplayPhase::active);
    });
    const std::int64_t panelGeneration = s.orch().idleGeneration(panel);
    const std::int64_t thirdGeneration = s.orch().idleGeneration(third);

    s.onActor([&](DimOrchestrator& o) { Probe::startIdleCountdown(o, monitor, DimmingPreset::focus); });
    EXPECT_EQ(s.orch().idleDeadline(monitor), after(10));
    EXPECT_EQ(s.orch().idleDeadline(third), after(10));
    EXPECT_GT(s.orch().idleGeneration(third), thirdGeneration) << "moved: a new countdown";
    EXPECT_EQ(s.orch().phase(third), DisplayPhase::active) << "a moved countdown keeps its phase";
    EXPECT_EQ(s.orch().idleDeadline(panel), after(10));
    EXPECT_EQ(s.orch().idleGeneration(panel), panelGeneration) << "already due then: not moved";
}

}  // namespace
}  // namespace halvane::orchestration::testing
