// Scenarios on the simulated desk, with times: what the user sees happen, read from the trace and the
// final hardware levels.

#include <gtest/gtest.h>

#include "orchestration/support/Scenario.hpp"
#include "support/RowName.hpp"

namespace halvane::orchestration::testing {
namespace {

using namespace std::chrono_literals;
using Ramps = std::vector<std::pair<double, int>>;

std::string id(DisplayID d) { return std::to_string(d); }

// Phase changes of one display, as (time, phase).
std::vector<std::pair<double, DisplayPhase>> phaseChanges(const ScenarioTrace& trace, DisplayID display) {
    std::vector<std::pair<double, DisplayPhase>> out;
    for (const TraceEvent& e : trace.events(TraceEvent::Kind::phase, display)) out.emplace_back(e.time, e.phaseTo);
    return out;
}

TEST(Scenario, LaunchWithADisplayLeftAtItsFloor) {
    Scenario s;
    const DisplayID panel = s.desk.addPanel(80);
    const DisplayID left = s.desk.addMonitor(4);  // left dimmed by the last run
    const DisplayID right = s.desk.addMonitor(60);
    s.setPreferred(left, 70);
    s.setPreset(DimmingPreset::focus);
    s.start();
    s.advanceTo(0.5);
    s.send(s.orch().activeDisplayChanged(panel));
    s.advanceTo(20);

    SCOPED_TRACE(s.trace.dump());
    EXPECT_TRUE(s.trace.hasLog("bootstrap: tracked 3 controllable displays (of 3 total)"));
    // The left monitor is brought back to its lit level at launch, before anything idles...
    EXPECT_EQ(s.trace.logTimes("restore display=" + id(left) + " -> 70"), std::vector<double>{0.0});
    // ...then, like every display that does not hold attention, counts down and dims after 8 s.
    EXPECT_EQ(s.trace.ramps(left), (Ramps{{0.0, 70}, {8.0, 5}}));
    EXPECT_EQ(s.trace.ramps(right), (Ramps{{8.0, 5}}));
    EXPECT_TRUE(s.trace.ramps(panel).empty()) << "attention arrived before its countdown ended";
    EXPECT_EQ(s.desk.level(panel), 80);
    EXPECT_EQ(s.desk.level(left), 5);
    EXPECT_EQ(s.desk.level(right), 5);
    EXPECT_EQ(s.orch().activeBrightness(left), 70);
    EXPECT_EQ(s.orch().lastPublishedSnapshot().at(left), (display::DimSnapshot{true, 70, 5}));
}

TEST(Scenario, PointerMovesAwayAndBackBeforeTheCountdownEnds) {
    Scenario s;
    const DisplayID panel = s.desk.addPanel(80);
    const DisplayID monitor = s.desk.addMonitor(70);
    s.setPreset(DimmingPreset::focus);
    s.start();
    s.send(s.orch().activeDisplayChanged(panel));  // t = 0: the monitor counts down to 8
    s.advanceTo(3);
    s.send(s.orch().activeDisplayChanged(monitor));  // the panel counts down to 11
    s.advanceTo(5);
    s.send(s.orch().activeDisplayChanged(panel));  // the monitor counts down again, to 13
    s.advanceTo(12.9);
    EXPECT_TRUE(s.trace.events(TraceEvent::Kind::rampRequest).empty()) << s.trace.dump();
    s.advanceTo(20);

    SCOPED_TRACE(s.trace.dump());
    EXPECT_TRUE(s.trace.ramps(panel).empty()) << "the panel never dimmed";
    EXPECT_EQ(s.trace.ramps(monitor), (Ramps{{13.0, 5}}));
    // At launch (t = 0) no display holds attention yet: bootstrap's reconcile starts both countdowns,
    // and the panel's is cancelled at once when the pointer is reported on it.
    EXPECT_EQ(phaseChanges(s.trace, panel),
              (std::vector<std::pair<double, DisplayPhase>>{{0.0, DisplayPhase::active},
                                                            {0.0, DisplayPhase::waitingToIdle},
                                                            {0.0, DisplayPhase::active},
                                                            {3.0, DisplayPhase::waitingToIdle},
                                                            {5.0, DisplayPhase::active}}));
    EXPECT_EQ(phaseChanges(s.trace, monitor),
              (std::vector<std::pair<double, DisplayPhase>>{{0.0, DisplayPhase::active},
                                                            {0.0, DisplayPhase::waitingToIdle},
                                                            {3.0, DisplayPhase::active},
                                                            {5.0, DisplayPhase::waitingToIdle},
                                                            {13.0, DisplayPhase::dimmed}}));
    EXPECT_EQ(s.trace.logTimes("dim display=" + id(monitor) + " -> 5"), std::vector<double>{13.0});
    EXPECT_EQ(s.desk.level(panel), 80);
    EXPECT_EQ(s.desk.level(monitor), 5);
    // The user's view: the monitor shows dimmed from 13 s on, and nothing was shown dimmed before.
    for (const TraceEvent& e : s.trace.snapshots()) {
        EXPECT_EQ(e.snapshot.at(monitor).isDimmed, e.time >= 13.0) << e.describe();
    }
}

struct PoolingRow {
    const char* name;
    DimPoolingMode mode;
    double activeDims;  // the active display's own countdown: 10 s after attention moved
    double pendingDims;  // a countdown already pending: 12 s
    double newDims;      // the countdown started last: 11 s
};

void PrintTo(const PoolingRow& row, std::ostream* os) { *os << row.name; }

class ScenarioPooling : public ::testing::TestWithParam<PoolingRow> {};

TEST_P(ScenarioPooling, ThreeCountdownsDimTogetherOrApart) {
    // Attention moves to monitor A at t = 1 under focus with "dimActiveDisplay_focus" on. The list
    // order makes B start its countdown (12 s) first, then A its own (10 s, never pooled when it starts),
    // then C (11 s), which is pooled with both. The panel is an anchor and stays lit.
    const PoolingRow& row = GetParam();
    Scenario s;
    const DisplayID panel = s.desk.addPanel(80);
    const DisplayID b = s.desk.addMonitor(70);
    const DisplayID a = s.desk.addMonitor(70);
    const DisplayID c = s.desk.addMonitor(70);
    s.setAnchor(panel, true);
    s.setIdleTimeoutOverride(a, 10);
    s.setIdleTimeoutOverride(b, 12);
    s.setIdleTimeoutOverride(c, 11);
    s.setPooling(row.mode, 3);
    s.setDimActiveDisplay(DimmingPreset::focus, true);
    s.setPreset(DimmingPreset::manual);
    s.start();
    s.advanceTo(1);
    s.setPreset(DimmingPreset::focus);
    s.send(s.orch().activeDisplayChanged(a));
    s.advanceTo(30);

    SCOPED_TRACE(s.trace.dump());
    EXPECT_EQ(s.trace.ramps(a), (Ramps{{1 + row.activeDims, 5}}));
    EXPECT_EQ(s.trace.ramps(b), (Ramps{{1 + row.pendingDims, 5}}));
    EXPECT_EQ(s.trace.ramps(c), (Ramps{{1 + row.newDims, 5}}));
    EXPECT_TRUE(s.trace.ramps(panel).empty());
    for (DisplayID d : {a, b, c}) EXPECT_EQ(s.desk.level(d), 5);
}

INSTANTIATE_TEST_SUITE_P(Modes, ScenarioPooling,
                         ::testing::Values(PoolingRow{"off", DimPoolingMode::off, 10, 12, 11},
                                           PoolingRow{"sooner", DimPoolingMode::sooner, 10, 10, 10},
                                           PoolingRow{"later", DimPoolingMode::later, 12, 12, 12}),
                         halvane::testing::rowName);

TEST(Scenario, ReturningDuringThePreDimReadNeverDims) {
    Scenario s;
    const DisplayID panel = s.desk.addPanel(80);
    const DisplayID monitor = s.desk.addMonitor(70);
    s.setPreset(DimmingPreset::focus);
    s.start();
    s.send(s.orch().activeDisplayChanged(panel));
    s.desk.setReadLatency(500ms);
    s.advanceTo(8.2);  // the countdown ended at 8; its read of the monitor runs until 8.5
    s.send(s.orch().activeDisplayChanged(monitor));
    s.advanceTo(10);

    SCOPED_TRACE(s.trace.dump());
    const auto reads = s.trace.events(TraceEvent::Kind::read, monitor);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_DOUBLE_EQ(reads[0].time, 8.5);
    EXPECT_TRUE(s.trace.ramps(monitor).empty());
    EXPECT_FALSE(s.trace.hasLog("dim display=" + id(monitor) + " -> 5"));
    for (const auto& [t, phase] : phaseChanges(s.trace, monitor)) EXPECT_NE(phase, DisplayPhase::dimmed) << t;
    EXPECT_EQ(s.orch().phase(monitor), DisplayPhase::active);
    EXPECT_EQ(s.desk.level(monitor), 70);
    ASSERT_TRUE(s.orch().idleDeadline(panel));
    EXPECT_NEAR(s.t() + rt::toSeconds(*s.orch().idleDeadline(panel) - s.runtime.now()), 16.2, 1e-6)
        << "the panel counts down from the moment attention left it";
}

TEST(Scenario, ActivityReArmsTheActiveDisplaysOwnCountdownUnderSpotlight) {
    Scenario s;
    const DisplayID panel = s.desk.addPanel(80);
    const DisplayID monitor = s.desk.addMonitor(70);
    s.setPreset(DimmingPreset::manual);
    s.setDimActiveDisplay(DimmingPreset::spotlight, true);
    s.start();
    s.setPreset(DimmingPreset::spotlight);  // time-out 3 s
    s.send(s.orch().activeDisplayChanged(panel));  // t = 0: the panel's own countdown to 3, the monitor's to 3
    s.advanceTo(2);
    s.send(s.orch().cursorActivity(panel));  // re-armed: 5
    s.advanceTo(4);
    s.send(s.orch().cursorActivity(panel));  // re-armed: 7
    s.advanceTo(8);                          // dimmed at 7
    s.send(s.orch().cursorActivity(panel));  // restored, re-armed: 11
    s.advanceTo(9);
    s.send(s.orch().keyboardActivity());     // re-armed: 12
    s.advanceTo(15);

    SCOPED_TRACE(s.trace.dump());
    EXPECT_EQ(s.trace.ramps(monitor), (Ramps{{3.0, 5}}));
    EXPECT_EQ(s.trace.ramps(panel), (Ramps{{7.0, 5}, {8.0, 80}, {12.0, 5}}));
    EXPECT_EQ(s.trace.logTimes("restore display=" + id(panel) + " -> 80"), std::vector<double>{8.0});
    EXPECT_EQ(s.desk.level(panel), 5);
}

TEST(Scenario, TheOverviewLightsEveryDisplayAndCursorChangesWaitUntilItHides) {
    Scenario s;
    const DisplayID panel = s.desk.addPanel(80);
    const DisplayID left = s.desk.addMonitor(70);
    const DisplayID right = s.desk.addMonitor(60);
    s.setPreset(DimmingPreset::focus);
    s.start();
    s.send(s.orch().activeDisplayChanged(panel));
    s.advanceTo(10);  // both monitors dimmed at 8
    s.send(s.orch().overlayChanged(true));
    s.advanceTo(11);
    s.send(s.orch().activeDisplayChanged(left));  // recorded; nothing moves while the overview shows
    s.send(s.orch().cursorActivity(left));
    s.advanceTo(30);
    s.send(s.orch().overlayChanged(false));  // the pointer's display holds attention again
    s.advanceTo(45);

    SCOPED_TRACE(s.trace.dump());
    EXPECT_EQ(s.trace.ramps(left), (Ramps{{8.0, 5}, {10.0, 70}}));
    EXPECT_EQ(s.trace.ramps(right), (Ramps{{8.0, 5}, {10.0, 60}, {38.0, 5}}));
    EXPECT_EQ(s.trace.ramps(panel), (Ramps{{38.0, 5}})) << "counts down only once the overview is gone";
    EXPECT_EQ(s.orch().currentActiveDisplay(), left);
    EXPECT_EQ(s.desk.level(left), 70);
    EXPECT_EQ(s.desk.level(right), 5);
    EXPECT_EQ(s.desk.level(panel), 5);
}

TEST(Scenario, ASlowBusDoesNotLeaveARestoredDisplayDark) {
    // Every ramp request takes 200 ms to reach the hardware. Attention comes back just after the
    // countdown's dim was sent: the display must end lit.
    Scenario s;
    const DisplayID panel = s.desk.addPanel(80);
    const DisplayID monitor = s.desk.addMonitor(70);
    s.setPreset(DimmingPreset::focus);
    s.setFollowNative(false);
    s.start();
    s.desk.setWriteLatency(200ms);
    s.send(s.orch().activeDisplayChanged(panel));
    s.advanceTo(8.1);  // dim sent at 8, still on its way
    s.send(s.orch().activeDisplayChanged(monitor));
    s.advanceTo(10);
    EXPECT_EQ(s.trace.ramps(monitor), (Ramps{{8.2, 5}, {8.3, 70}})) << s.trace.dump();
    EXPECT_EQ(s.desk.level(monitor), 70);
    EXPECT_EQ(s.orch().currentBrightness(monitor), 70);
    EXPECT_EQ(s.orch().phase(monitor), DisplayPhase::active);
}

}  // namespace
}  // namespace halvane::orchestration::testing
