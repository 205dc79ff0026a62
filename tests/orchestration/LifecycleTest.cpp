// The orchestrator's life cycle on the simulated desk, with times and log lines: the user leaving and
// coming back, sleep and wake, the drift audit and floors, and changes of the display list.

#include <gtest/gtest.h>

#include "orchestration/support/Scenario.hpp"
#include "settings/SettingsKeys.hpp"
#include "support/RowName.hpp"

namespace halvane::orchestration::testing {
namespace {

using namespace std::chrono_literals;
using Ramps = std::vector<std::pair<double, int>>;
using display::BrightnessSupport;
namespace keys = settings::keys;

// Formats a display ID as decimal text so it can be spliced into the expected log lines below.
std::string id(DisplayID d) { return std::to_string(d); }

// Collects, in trace order, the simulated time of every write event recorded for one display. The
// result is empty when the display was never written. Used to check when direct write-backs land
// before sleep.
std::vector<double> writeTimes(const ScenarioTrace& trace, DisplayID display) {
    std::vector<double> out;
    for (const TraceEvent& e : trace.events(TraceEvent::Kind::write, display)) out.push_back(e.time);
    return out;
}

// ---- away and return -------------------------------------------------------------------------------------

struct UnlockRow {
    // Label printed by PrintTo and used by rowName to name the instantiated test.
    const char* name;
    DimmingPreset preset;
    bool lifted;             // the unlock line, and 80 stored as the panel's level
    Ramps panelRamps;        // the panel: dimmed when the user leaves at 1, then...
    // Ramps expected on the external monitor, as (time, target) pairs.
    Ramps monitorRamps;
};

// gtest calls this to print a parameter; printing only the name keeps failure output readable.
void PrintTo(const UnlockRow& row, std::ostream* os) { *os << row.name; }

class LockAndUnlock : public ::testing::TestWithParam<UnlockRow> {};

TEST_P(LockAndUnlock, TheBuiltInPanelAtItsFloorIsLiftedUnlessThePresetSetsItsLevel) {
    // The panel was lit at 80 at launch; since then its lit level fell to 4 (at its floor of 5).
    const UnlockRow& row = GetParam();
    // Each row builds its own Scenario, so no state carries over between presets.
    Scenario s;
    const DisplayID panel = s.desk.addPanel(80);
    const DisplayID monitor = s.desk.addMonitor(70);
    s.setPreset(row.preset);
    s.start();
    s.send(s.orch().activeDisplayChanged(panel));
    // Runs inside the orchestrator's actor to set the panel's lit level to 4 directly, so the test
    // starts from a level at the panel's floor.
    s.onActor([&](DimOrchestrator& o) { Probe::setActiveBrightness(o, panel, 4); });
    // advanceTo takes an absolute time, so the away event lands at 1, which matches the 1.0
    // entries in the row's ramps.
    s.advanceTo(1);
    s.send(s.orch().awayChanged(true, AwayRestoreMode::cursorAware));  // screen locked
    s.advanceTo(60);
    // The unlock arrives at 60, which is why a lift is expected to be logged at exactly 60.0.
    s.send(s.orch().awayChanged(false, AwayRestoreMode::cursorAware));  // unlocked
    s.advanceTo(61);

    SCOPED_TRACE(s.trace.dump());
    // Expected text of the lift line: 4 is at or below the panel's floor, and 80 is its launch
    // level, which becomes the lifted level.
    const std::string line = "unlock: built-in display=" + id(panel) + " preferred 4 at/below floor -> 80";
    // With the row unlifted, no time may be logged at all, not merely a different time.
    EXPECT_EQ(s.trace.logTimes(line), row.lifted ? std::vector<double>{60.0} : std::vector<double>{});
    EXPECT_EQ(s.storedPreferred(panel), row.lifted ? std::optional<int>(80) : std::nullopt);
    EXPECT_EQ(s.orch().activeBrightness(panel), row.lifted ? 80 : 4);
    // Under every preset the monitor is dimmed once, at 1, when the user leaves.
    EXPECT_EQ(s.trace.logTimes("dim display=" + id(monitor) + " -> 5"), std::vector<double>{1.0});
    EXPECT_EQ(s.trace.ramps(panel), row.panelRamps);
    EXPECT_EQ(s.trace.ramps(monitor), row.monitorRamps);
    // The monitor sits at 70, above any floor, and is not the built-in display, so the unlock line
    // must never name it.
    EXPECT_FALSE(s.trace.hasLog("unlock: built-in display=" + id(monitor) + " preferred 70 at/below floor -> 80"));
}

// The rows differ only in preset. Focus lifts the panel, while circadian and focusAmbient leave
// its lit level at 4. The monitor ramps back to 70 at 60 only under circadian.
INSTANTIATE_TEST_SUITE_P(
    Presets, LockAndUnlock,
    ::testing::Values(
        // The panel holds attention: lifted and restored to 80; the monitor stays dimmed.
        UnlockRow{"focus", DimmingPreset::focus, true, {{1.0, 5}, {60.0, 80}}, {{1.0, 5}}},
        // Circadian sets lit levels itself: nothing lifted; every display is lit again at its level.
        UnlockRow{"circadian", DimmingPreset::circadian, false, {{1.0, 5}, {60.0, 4}}, {{1.0, 5}, {60.0, 70}}},
        // Focus + ambient sets lit levels too: nothing lifted; the attended panel comes back at its 4.
        UnlockRow{"focusAmbient", DimmingPreset::focusAmbient, false, {{1.0, 5}, {60.0, 4}}, {{1.0, 5}}}),
    halvane::testing::rowName);

// The panel launches at 6 with 6 stored as its preferred level. With no higher lit level to return
// to, the unlock lifts it to 100 and stores 100.
TEST(Away, NothingRememberedLiftsTo100AndAnExternalMonitorIsNeverLifted) {
    Scenario s;
    const DisplayID panel = s.desk.addPanel(6);
    const DisplayID monitor = s.desk.addMonitor(70);
    s.setPreferred(panel, 6);  // its stored level is at its floor: no lit level was ever remembered
    s.setPreset(DimmingPreset::manual);
    s.start();
    // The monitor's lit level is set to 6 as well. The last check shows that an external display
    // keeps a low level on unlock instead of being lifted like the panel.
    s.onActor([&](DimOrchestrator& o) { Probe::setActiveBrightness(o, monitor, 6); });
    s.send(s.orch().awayChanged(true, AwayRestoreMode::cursorAware));
    s.send(s.orch().awayChanged(false, AwayRestoreMode::cursorAware));
    SCOPED_TRACE(s.trace.dump());
    EXPECT_TRUE(s.trace.hasLog("unlock: built-in display=" + id(panel) + " preferred 6 at/below floor -> 100"));
    EXPECT_EQ(s.orch().activeBrightness(panel), 100);
    EXPECT_EQ(s.storedPreferred(panel), 100);
    EXPECT_EQ(s.orch().activeBrightness(monitor), 6);
}

// Covers three displays in one away pass: a lit panel, a monitor already below its floor, and a
// monitor whose brightness cannot be set.
TEST(Away, TheAwayPassDimsOnceKeepsLowerLevelsAndTouchesNoUnsupportedLevel) {
    Scenario s;
    const DisplayID panel = s.desk.addPanel(80);
    // The monitor starts at 3, and its stored level is 3, so the away pass has nothing lower to
    // move it to.
    const DisplayID low = s.desk.addMonitor(3);  // below its floor of 5: stays at 3
    const DisplayID dead = s.desk.addMonitor(50, BrightnessSupport::unsupported);
    s.setPreferred(low, 3);
    s.setPreset(DimmingPreset::manual);
    s.start();
    s.send(s.orch().awayChanged(true, AwayRestoreMode::wakeAll));
    // A second away report must not start a second pass: the panel's ramps still hold a single
    // entry.
    s.send(s.orch().awayChanged(true, AwayRestoreMode::wakeAll));  // reported twice: nothing more
    // Moves the clock on by 2 seconds from the current time, leaving room for any ramp the pass
    // would start.
    s.advance(2);
    SCOPED_TRACE(s.trace.dump());
    // start leaves the clock at 0, so the single dim of the panel to 5 is stamped 0.0.
    EXPECT_EQ(s.trace.ramps(panel), (Ramps{{0.0, 5}}));
    EXPECT_TRUE(s.trace.ramps(low).empty());
    // The dim is still logged for the low monitor, with its own level 3 as the target, even though
    // no ramp is requested.
    EXPECT_TRUE(s.trace.hasLog("dim display=" + id(low) + " -> 3"));
    // The unsupported display is only marked dimmed. No brightness is recorded for it, the desk
    // still lists 50, and no ramp was requested.
    EXPECT_EQ(s.orch().phase(dead), DisplayPhase::dimmed) << "its snapshot shows it dimmed";
    EXPECT_FALSE(s.orch().currentBrightness(dead)) << "no level that never reached it";
    EXPECT_EQ(s.desk.listedBrightness(dead), 50);
    EXPECT_TRUE(s.trace.events(TraceEvent::Kind::rampRequest, dead).empty());

    // After the return it is active again, and still has no recorded level and an unchanged desk
    // level.
    s.send(s.orch().awayChanged(false, AwayRestoreMode::wakeAll));
    EXPECT_EQ(s.orch().phase(dead), DisplayPhase::active);
    EXPECT_FALSE(s.orch().currentBrightness(dead));
    EXPECT_EQ(s.desk.listedBrightness(dead), 50);
}

// Repeats the same away-and-return cycle under three presets. Each run gets a fresh Scenario and a
// SCOPED_TRACE with the preset's name.
TEST(Away, ADisplayWithoutABrightnessPathIsLitAgainWhenTheUserComesBack) {
    // Without a path the away pass can only mark it dimmed; an unlock must not leave it so, or every
    // snapshot shows it dimmed (and focus dimming engages because "another display is dimmed").
    for (DimmingPreset preset : {DimmingPreset::focus, DimmingPreset::manual, DimmingPreset::productivity}) {
        SCOPED_TRACE(std::string(settings::toString(preset)));
        Scenario s;
        const DisplayID panel = s.desk.addPanel(80);
        const DisplayID dead = s.desk.addMonitor(50, BrightnessSupport::unsupported);
        s.setPreset(preset);
        s.start();
        s.send(s.orch().activeDisplayChanged(panel));
        // forceAllActive makes the unsupported monitor tracked and lit before the user leaves.
        s.send(s.orch().forceAllActive());  // tracked, lit
        s.advanceTo(1);
        s.send(s.orch().awayChanged(true, AwayRestoreMode::cursorAware));
        s.advanceTo(10);
        // A precondition: if the away pass had not marked it dimmed, the checks after the return
        // would prove nothing, so the run stops here.
        ASSERT_EQ(s.orch().phase(dead), DisplayPhase::dimmed);
        s.send(s.orch().awayChanged(false, AwayRestoreMode::cursorAware));
        s.advanceTo(11);
        SCOPED_TRACE(s.trace.dump());
        EXPECT_EQ(s.orch().phase(dead), DisplayPhase::active);
        // Both the orchestrator's last published snapshot and the last snapshot the trace received
        // must show it lit.
        EXPECT_FALSE(s.orch().lastPublishedSnapshot().at(dead).isDimmed);
        EXPECT_FALSE(s.trace.snapshots().back().snapshot.at(dead).isDimmed) << "delivered";
        // It is lit again only in bookkeeping: the trace records no ramp request, write or mirror
        // event for it.
        EXPECT_TRUE(s.trace.events(TraceEvent::Kind::rampRequest, dead).empty());
        EXPECT_TRUE(s.trace.events(TraceEvent::Kind::write, dead).empty());
        EXPECT_TRUE(s.trace.events(TraceEvent::Kind::mirror, dead).empty());
        EXPECT_FALSE(s.orch().currentBrightness(dead));
    }
}

// Pairs a restore mode with a preset, so both away modes are exercised by the same timeline.
struct HalfDoneRow {
    const char* name;
    AwayRestoreMode mode;
    DimmingPreset preset;
};

void PrintTo(const HalfDoneRow& row, std::ostream* os) { *os << row.name; }

class ReturnDuringTheAwayPass : public ::testing::TestWithParam<HalfDoneRow> {};

// Three lit displays, attention on the panel, and a user who leaves at 1 and returns at 1.1.
TEST_P(ReturnDuringTheAwayPass, EveryDisplayEndsLitAtItsLevel) {
    // Every request to the driver takes 300 ms. The user leaves at 1 and is back at 1.1, while the away
    // pass still waits for the panel's dim to reach the hardware.
    const HalfDoneRow& row = GetParam();
    Scenario s;
    const DisplayID panel = s.desk.addPanel(80);
    const DisplayID left = s.desk.addMonitor(70);
    const DisplayID right = s.desk.addMonitor(60);
    s.setPreset(row.preset);
    s.start();
    s.send(s.orch().activeDisplayChanged(panel));
    // The latency is set after start, so only writes from the away pass onward take 300 ms.
    s.desk.setWriteLatency(300ms);
    s.advanceTo(1);
    s.send(s.orch().awayChanged(true, row.mode));
    // The return comes at 1.1, while the panel's dim is still pending until about 1.3.
    s.advanceTo(1.1);
    s.send(s.orch().awayChanged(false, row.mode));
    s.advanceTo(5);

    SCOPED_TRACE(s.trace.dump());
    // Each display must end at its launch level, in phase, on the desk, and in the orchestrator's
    // recorded current brightness.
    const std::map<DisplayID, int> lit{{panel, 80}, {left, 70}, {right, 60}};
    for (const auto& [display, level] : lit) {
        EXPECT_EQ(s.orch().phase(display), DisplayPhase::active) << display;
        EXPECT_EQ(s.desk.level(display), level) << display;
        EXPECT_EQ(s.orch().currentBrightness(display), level) << display;
    }
    // The monitors' ramp lists are empty: the pass had not yet reached them when the user came
    // back.
    EXPECT_TRUE(s.trace.ramps(left).empty()) << "the pass stopped when the user came back";
    EXPECT_TRUE(s.trace.ramps(right).empty());
}

// One row per restore mode: wakeAll under focus and cursorAware under manual.
INSTANTIATE_TEST_SUITE_P(Modes, ReturnDuringTheAwayPass,
                         ::testing::Values(HalfDoneRow{"wakeAll", AwayRestoreMode::wakeAll, DimmingPreset::focus},
                                           HalfDoneRow{"cursorAware", AwayRestoreMode::cursorAware,
                                                       DimmingPreset::manual}),
                         halvane::testing::rowName);

// The user leaves at 0, so all three displays ramp to 5 at 0.0. The clock then moves to 10.
TEST(Away, LeavingAgainWhileTheReturnLightsDisplaysStopsTheReturn) {
    Scenario s;
    const DisplayID panel = s.desk.addPanel(80);
    const DisplayID left = s.desk.addMonitor(70);
    const DisplayID right = s.desk.addMonitor(60);
    s.setPreset(DimmingPreset::manual);
    s.start();
    s.send(s.orch().awayChanged(true, AwayRestoreMode::wakeAll));
    s.advanceTo(10);
    // The latency is set after the first pass, so only the return and the second leave are slowed.
    s.desk.setWriteLatency(300ms);
    // The return starts with the panel's write, which is still in flight at 10.1 when the second
    // leave arrives.
    s.send(s.orch().awayChanged(false, AwayRestoreMode::wakeAll));  // lights the panel until 10.3, then...
    s.advanceTo(10.1);
    s.send(s.orch().awayChanged(true, AwayRestoreMode::wakeAll));  // ...the user looks away again
    s.advanceTo(15);
    SCOPED_TRACE(s.trace.dump());
    // All three end dimmed at 5, on the desk and in phase.
    for (DisplayID display : {panel, left, right}) {
        EXPECT_EQ(s.orch().phase(display), DisplayPhase::dimmed) << display;
        EXPECT_EQ(s.desk.level(display), 5) << display;
    }
    // Each monitor has only the ramp from 0. The interrupted return never sent them a ramp to 70.
    EXPECT_EQ(s.trace.ramps(left), (Ramps{{0.0, 5}})) << "never lit for the moment between";
    EXPECT_EQ(s.trace.ramps(right), (Ramps{{0.0, 5}}));
}

// Under focus with wakeAll, the return relights every display. The monitor, which is not attended,
// must then stay lit with no countdown until attention moves.
TEST(Away, AfterAWakeAllReturnUnattendedDisplaysStayLitUntilAttentionMoves) {
    Scenario s;
    const DisplayID panel = s.desk.addPanel(80);
    const DisplayID monitor = s.desk.addMonitor(70);
    s.setPreset(DimmingPreset::focus);
    s.start();
    s.send(s.orch().activeDisplayChanged(panel));
    s.advanceTo(1);
    // Leaving at 1 dims both displays to 5 at 1.0.
    s.send(s.orch().awayChanged(true, AwayRestoreMode::wakeAll));  // looked away
    s.advanceTo(10);
    // The return at 10 ramps the monitor back to 70 and the panel back to 80.
    s.send(s.orch().awayChanged(false, AwayRestoreMode::wakeAll));
    // 190 seconds pass with no attention change. Any idle countdown would show as an extra ramp,
    // and the countdown count must be 0.
    s.advanceTo(200);
    SCOPED_TRACE(s.trace.dump());
    EXPECT_EQ(s.trace.ramps(monitor), (Ramps{{1.0, 5}, {10.0, 70}}));
    EXPECT_EQ(s.orch().phase(monitor), DisplayPhase::active) << "lit, and not waiting without a countdown";
    EXPECT_EQ(Probe::countdowns(s.orch()), 0u);

    // Attention moves at 200. The panel ramps to 5 at 208, 8 seconds later, the same delay after
    // which the monitor dimmed at 8 in SleepDesk.
    s.send(s.orch().activeDisplayChanged(monitor));  // attention moves: the panel counts down
    s.advanceTo(220);
    EXPECT_EQ(s.trace.ramps(panel), (Ramps{{1.0, 5}, {10.0, 80}, {208.0, 5}}));
}

// build creates the orchestrator without bootstrapping it, so the away event arrives before any
// display is seeded.
TEST(Away, LeavingBeforeBootstrapDimsOnceBootstrapHasSeeded) {
    Scenario s;
    const DisplayID panel = s.desk.addPanel(80);
    s.setPreset(DimmingPreset::focus);
    s.build();
    s.send(s.orch().awayChanged(true, AwayRestoreMode::cursorAware));
    // Before bootstrap no ramp is requested at all.
    EXPECT_TRUE(s.trace.events(TraceEvent::Kind::rampRequest).empty());
    // Once bootstrap has seeded the panel's lit level at 80, the pending away state takes effect:
    // one dim to 5 at 0. No countdown is left behind.
    s.run(s.orch().bootstrap());
    SCOPED_TRACE(s.trace.dump());
    EXPECT_EQ(s.trace.ramps(panel), (Ramps{{0.0, 5}}));
    EXPECT_EQ(s.orch().activeBrightness(panel), 80);
    EXPECT_EQ(Probe::countdowns(s.orch()), 0u);
}

// ---- sleep and wake --------------------------------------------------------------------------------------

// Under focus, attention on the panel since 0: the monitor dimmed at 8.
struct SleepDesk {
    // Builds a two-display desk under focus with attention on the panel from 0. By 10 the monitor
    // has dimmed to 5, at 8. Tests then continue on the same Scenario.
    SleepDesk() {
        panel = s.desk.addPanel(80);
        monitor = s.desk.addMonitor(70);
        s.setPreset(DimmingPreset::focus);
        s.start();
        s.send(s.orch().activeDisplayChanged(panel));
        s.advanceTo(10);
    }
    Scenario s;
    // Zero until the constructor fills them with the desk's IDs.
    DisplayID panel = 0;
    DisplayID monitor = 0;
};

// At 10, the willSleep event must write the dimmed monitor straight back to 70, as a write and not
// a ramp. The panel is already at its level.
TEST(SleepWake, BeforeSleepEveryDisplayIsWrittenBackAtOnce) {
    SleepDesk d;
    Scenario& s = d.s;
    s.send(s.orch().systemWillSleep());
    SCOPED_TRACE(s.trace.dump());
    EXPECT_EQ(writeTimes(s.trace, d.monitor), std::vector<double>{10.0});
    EXPECT_EQ(s.trace.events(TraceEvent::Kind::write, d.monitor).back().to, 70);
    EXPECT_TRUE(writeTimes(s.trace, d.panel).empty()) << "already at its level";
    // The log counts both displays, although only one was written. It is stamped 10.0 because no
    // write latency is set.
    EXPECT_EQ(s.trace.logTimes("sleep: undimmed 2 displays, fingerprint=2"), std::vector<double>{10.0});
    EXPECT_EQ(s.orch().phase(d.monitor), DisplayPhase::active);
    EXPECT_EQ(s.desk.level(d.monitor), 70);
    // After the write-back the monitor is active, no countdown remains, and the published snapshot
    // no longer shows it dimmed.
    EXPECT_EQ(Probe::countdowns(s.orch()), 0u);
    EXPECT_FALSE(s.orch().lastPublishedSnapshot().at(d.monitor).isDimmed);
}

// Same two displays before and after sleep, so the wake resumes the previous state.
TEST(SleepWake, TheSameDisplaysResumeThroughReconcile) {
    SleepDesk d;
    Scenario& s = d.s;
    s.send(s.orch().systemWillSleep());
    s.advanceTo(100);
    s.send(s.orch().systemDidWake());
    s.advanceTo(120);
    SCOPED_TRACE(s.trace.dump());
    EXPECT_EQ(s.trace.logTimes("wake: same display set -> resume previous state"), std::vector<double>{100.0});
    // Resuming restarts the monitor's idle countdown at the wake (100), so it dims again at 108.
    // The panel holds attention and is never ramped.
    EXPECT_EQ(s.trace.ramps(d.monitor), (Ramps{{8.0, 5}, {108.0, 5}})) << "a fresh countdown from the wake";
    EXPECT_TRUE(s.trace.ramps(d.panel).empty());
}

// Attention is on the left monitor, so the panel and the right monitor dim at 8. The left monitor
// is then unplugged during sleep.
TEST(SleepWake, ADisplayUnpluggedDuringSleepMeansANeutralResume) {
    Scenario s;
    const DisplayID panel = s.desk.addPanel(80);
    const DisplayID left = s.desk.addMonitor(70);
    const DisplayID right = s.desk.addMonitor(60);
    s.setPreset(DimmingPreset::focus);
    s.start();
    s.send(s.orch().activeDisplayChanged(left));
    s.advanceTo(10);  // panel and right dimmed at 8
    s.send(s.orch().systemWillSleep());
    s.desk.removeDisplay(left);
    s.advanceTo(100);
    s.send(s.orch().systemDidWake());
    s.advanceTo(120);
    SCOPED_TRACE(s.trace.dump());
    // The log shows the display count going from 3 to 2, which selects a neutral resume.
    EXPECT_EQ(s.trace.logTimes("wake: display set changed (3 -> 2) -> neutral resume"), std::vector<double>{100.0});
    // Every remaining display is lit (already, since the sleep), then the reconcile counts them down: the
    // attended display is gone.
    EXPECT_EQ(s.trace.ramps(panel), (Ramps{{8.0, 5}, {108.0, 5}}));
    EXPECT_EQ(s.trace.ramps(right), (Ramps{{8.0, 5}, {108.0, 5}}));
}

// A monitor at 40 is plugged in during sleep.
TEST(SleepWake, ADisplayPluggedInDuringSleepIsSeededBeforeItIsLit) {
    SleepDesk d;
    Scenario& s = d.s;
    s.send(s.orch().systemWillSleep());
    const DisplayID added = s.desk.addMonitor(40);
    s.advanceTo(100);
    s.send(s.orch().systemDidWake());
    s.advanceTo(101);
    SCOPED_TRACE(s.trace.dump());
    EXPECT_TRUE(s.trace.hasLog("wake: display set changed (2 -> 3) -> neutral resume"));
    // At the wake it is restored to 80, not to 100 and not to its own 40, and its first ramp goes
    // to 80 at 100.
    EXPECT_EQ(s.trace.logTimes("restore display=" + id(added) + " -> 80"), std::vector<double>{100.0})
        << "its peers' level, not 100";
    EXPECT_EQ(s.trace.ramps(added).front(), (std::pair<double, int>{100.0, 80}));
    EXPECT_EQ(s.orch().activeBrightness(added), 80);
}

// The user leaves at 10, dimming the panel; the monitor has been at 5 since 8. Sleep at 20 writes
// both back to their lit levels.
TEST(SleepWake, WakingWhileStillAwayDimsEverythingAgainAndDoesNotReconcile) {
    SleepDesk d;
    Scenario& s = d.s;
    s.send(s.orch().awayChanged(true, AwayRestoreMode::cursorAware));  // panel dimmed at 10
    s.advanceTo(20);
    s.send(s.orch().systemWillSleep());  // both written back to their levels
    s.advanceTo(100);
    s.send(s.orch().systemDidWake());
    s.advanceTo(120);
    SCOPED_TRACE(s.trace.dump());
    // Waking at 100 while the user is still away logs the re-assert line and dims both displays
    // again at 100. No reconcile runs, so no countdown is started.
    EXPECT_EQ(s.trace.logTimes("wake: still away -> re-assert floors"), std::vector<double>{100.0});
    EXPECT_EQ(s.trace.logTimes("dim display=" + id(d.panel) + " -> 5"), (std::vector<double>{10.0, 100.0}));
    EXPECT_EQ(s.trace.logTimes("dim display=" + id(d.monitor) + " -> 5"), (std::vector<double>{8.0, 100.0}));
    EXPECT_EQ(s.desk.level(d.panel), 5);
    EXPECT_EQ(s.desk.level(d.monitor), 5);
    EXPECT_EQ(Probe::countdowns(s.orch()), 0u);
}

// A wake with no prior sleep has no recorded display set, which shows as -1 in the log. It takes
// the neutral path.
TEST(SleepWake, AWakeWithoutASleepResumesNeutrally) {
    SleepDesk d;
    Scenario& s = d.s;
    s.send(s.orch().systemDidWake());
    s.advanceTo(30);
    SCOPED_TRACE(s.trace.dump());
    EXPECT_EQ(s.trace.logTimes("wake: display set changed (-1 -> 2) -> neutral resume"), std::vector<double>{10.0});
    // The neutral resume relights the monitor to 70 at 10, and its fresh countdown dims it again
    // at 18.
    EXPECT_EQ(s.trace.ramps(d.monitor), (Ramps{{8.0, 5}, {10.0, 70}, {18.0, 5}}));
}

// Three displays, attention on the panel, and both monitors dimmed at 8 by the time sleep arrives
// at 10.
TEST(SleepWake, SlowWritesBeforeSleepStillAllHappenOneAfterAnother) {
    // Each direct write takes 1.5 s: the pass takes 3 s, past the 2 s the system gives it. The
    // orchestrator's part finishes anyway; the coordinator lets sleep go on at 2 s.
    Scenario s;
    const DisplayID panel = s.desk.addPanel(80);
    const DisplayID left = s.desk.addMonitor(70);
    const DisplayID right = s.desk.addMonitor(60);
    s.setPreset(DimmingPreset::focus);
    s.start();
    s.send(s.orch().activeDisplayChanged(panel));
    s.advanceTo(10);
    s.desk.setWriteLatency(1500ms);
    s.send(s.orch().systemWillSleep());
    s.advanceTo(20);
    SCOPED_TRACE(s.trace.dump());
    // Writes run one after another: left at 10 + 1.5 = 11.5, right at 11.5 + 1.5 = 13.0. The panel
    // is lit and needs no write.
    EXPECT_EQ(writeTimes(s.trace, left), std::vector<double>{11.5});
    EXPECT_EQ(writeTimes(s.trace, right), std::vector<double>{13.0});
    // The summary is logged only after the last write, at 13.0, and counts all three displays.
    EXPECT_EQ(s.trace.logTimes("sleep: undimmed 3 displays, fingerprint=3"), std::vector<double>{13.0});
}

TEST(SleepWake, AFailedWriteBeforeSleepKeepsTheRecordedLevel) {
    SleepDesk d;
    Scenario& s = d.s;
    // The monitor's next write fails once, so the write-back to 70 before sleep does not reach the
    // hardware.
    s.desk.failWrites(d.monitor, 1);
    s.send(s.orch().systemWillSleep());
    EXPECT_EQ(s.orch().phase(d.monitor), DisplayPhase::active);
    // The phase still becomes active, but the recorded brightness stays 5, the level the hardware
    // last took.
    EXPECT_EQ(s.orch().currentBrightness(d.monitor), 5) << "so a later restore to 70 is not skipped";
    s.advanceTo(100);
    s.send(s.orch().systemDidWake());
    // After the wake the monitor is counting down again (waitingToIdle), as in the resume path.
    EXPECT_EQ(s.orch().phase(d.monitor), DisplayPhase::waitingToIdle);
}

// An unsupported monitor next to a panel under manual.
TEST(SleepWake, UnsupportedDisplaysCountButAreNotWritten) {
    Scenario s;
    const DisplayID dead = s.desk.addMonitor(50, BrightnessSupport::unsupported);
    s.desk.addPanel(80);
    s.setPreset(DimmingPreset::manual);
    s.start();
    s.send(s.orch().systemWillSleep());
    // It is counted among the 2 displays in the sleep line, yet receives no write.
    EXPECT_TRUE(s.trace.hasLog("sleep: undimmed 2 displays, fingerprint=2")) << s.trace.dump();
    EXPECT_TRUE(s.trace.events(TraceEvent::Kind::write, dead).empty());
}

// ---- drift audit -----------------------------------------------------------------------------------------

enum class DriftSetup { lit, dimmed, rampInFlight, software, away };

// One row per audit case: the setup before the audit, the hardware reading the audit finds, the
// two switches, and every expected outcome.
struct DriftRow {
    const char* name;
    DriftSetup setup;
    int reading;         // the hardware level when the audit runs
    bool follow;         // "followNativeBrightness"
    bool reassert;       // the audit after wake
    std::string line;    // the log line, {id} for the display ("" for none)
    int lit;             // lit level afterwards
    // Expected stored preferred level; nullopt means nothing was stored.
    std::optional<int> stored;
    // The orchestrator's recorded current brightness after the audit.
    std::optional<int> current;
    bool reapplied;      // ramped back to 70 over the restore duration
    bool read;           // the hardware was read
};

void PrintTo(const DriftRow& row, std::ostream* os) { *os << row.name; }

class DriftAudit : public ::testing::TestWithParam<DriftRow> {};

// A panel plus one monitor at 70. The audit runs at 20 with the monitor's hardware changed to the
// row's reading.
TEST_P(DriftAudit, ActsAsTheRowSays) {
    const DriftRow& row = GetParam();
    Scenario s;
    const BrightnessSupport support =
        row.setup == DriftSetup::software ? BrightnessSupport::software : BrightnessSupport::supported;
    const DisplayID panel = s.desk.addPanel(80);
    const DisplayID m = s.desk.addMonitor(70, support);
    s.setFollowNative(row.follow);
    // Focus is used only for the dimmed row, so by 10 the monitor has dimmed to 5. The other rows
    // keep it lit under manual.
    s.setPreset(row.setup == DriftSetup::dimmed ? DimmingPreset::focus : DimmingPreset::manual);
    s.start();
    s.send(s.orch().activeDisplayChanged(panel));
    if (row.setup == DriftSetup::dimmed) s.advanceTo(10);
    if (row.setup == DriftSetup::away) s.send(s.orch().awayChanged(true, AwayRestoreMode::cursorAware));
    s.advanceTo(20);
    // Changes the desk level without the orchestrator's involvement, as the monitor's own buttons
    // would.
    s.desk.setLevelOutside(m, row.reading);
    // The rampInFlight row starts a 10-second ramp toward 90 directly on the desk, so it is still
    // running when the audit begins.
    if (row.setup == DriftSetup::rampInFlight) s.run(s.desk.rampBrightness(90, m, 10.0));
    // Clearing the trace leaves only the audit's own events, logs and snapshots to check.
    s.trace.clear();

    s.send(s.orch().auditDrift(row.reassert));
    // One second covers a reapply ramp of 0.35 s.
    s.advance(1);

    SCOPED_TRACE(s.trace.dump());
    std::string line = row.line;
    // Replaces the {id} placeholder with the monitor's ID.
    if (auto at = line.find("{id}"); at != std::string::npos) line.replace(at, 4, id(m));
    if (line.empty()) {
        EXPECT_TRUE(s.trace.logLines().empty());
    } else {
        EXPECT_TRUE(s.trace.hasLog(line));
    }
    // The hardware must be read exactly once, or not at all for the skipped rows.
    EXPECT_EQ(s.trace.events(TraceEvent::Kind::read, m).size(), row.read ? 1u : 0u);
    EXPECT_EQ(s.orch().activeBrightness(m), row.lit);
    EXPECT_EQ(s.storedPreferred(m), row.stored);
    EXPECT_EQ(s.orch().currentBrightness(m), row.current);
    const auto ramps = s.trace.events(TraceEvent::Kind::rampRequest, m);
    if (row.reapplied) {
        ASSERT_EQ(ramps.size(), 1u);
        EXPECT_EQ(ramps[0].from, row.reading);
        EXPECT_EQ(ramps[0].to, 70);
        // A reapply ramps from the reading back to 70 over the 0.35-second restore duration.
        EXPECT_DOUBLE_EQ(ramps[0].duration, 0.35);
    } else if (row.setup != DriftSetup::rampInFlight) {
        EXPECT_TRUE(ramps.empty());
    }
    if (row.setup == DriftSetup::away) {
        EXPECT_TRUE(s.trace.snapshots().empty()) << "not even a publish";
    }
}

// Worked rows: a reading of 72 against 70 is within 2, so only the current level is refreshed.
// Readings of 67 and 60 are adopted when following native changes. With following off, or on the
// audit after wake, 60 is ramped back to 70. A dimmed display only records 20. Skipped rows leave
// everything unchanged.
INSTANTIATE_TEST_SUITE_P(
    Rows, DriftAudit,
    ::testing::Values(
        DriftRow{"smallDifference", DriftSetup::lit, 72, true, false, "", 70, std::nullopt, 72, false, true},
        DriftRow{"differenceOfThreeAdopted", DriftSetup::lit, 67, true, false,
                 "adopt native change display={id} 70 -> 67", 67, 67, 67, false, true},
        DriftRow{"adoptedWithFollowOn", DriftSetup::lit, 60, true, false, "adopt native change display={id} 70 -> 60",
                 60, 60, 60, false, true},
        DriftRow{"reappliedWithFollowOff", DriftSetup::lit, 60, false, false,
                 "drift display={id} actual=60 expected=70 -> re-apply", 70, std::nullopt, 70, true, true},
        DriftRow{"reappliedAfterWake", DriftSetup::lit, 60, true, true,
                 "drift display={id} actual=60 expected=70 -> re-apply", 70, std::nullopt, 70, true, true},
        DriftRow{"dimmedOnlyRefreshed", DriftSetup::dimmed, 20, true, false, "", 70, std::nullopt, 20, false, true},
        DriftRow{"rampInFlightSkipped", DriftSetup::rampInFlight, 60, true, false, "", 70, std::nullopt, 70, false,
                 false},
        DriftRow{"softwarePathSkipped", DriftSetup::software, 60, true, false, "", 70, std::nullopt, 70, false, false},
        DriftRow{"awayDoesNothing", DriftSetup::away, 60, true, false, "", 70, std::nullopt, 5, false, false}),
    halvane::testing::rowName);

// A monitor alone at 4 is at its floor at launch, and the orchestrator books its lit level as 100.
TEST(Drift, AFloorFoundAtLaunchIsNeitherAdoptedNorUndone) {
    Scenario s;
    const DisplayID m = s.desk.addMonitor(4);  // alone at its floor: lit at 100 in our books
    s.setPreset(DimmingPreset::manual);
    s.start();
    // The audit neither adopts 4 as the lit level nor stores it, and it does not ramp the monitor
    // up to 100.
    s.send(s.orch().auditDrift(false));
    SCOPED_TRACE(s.trace.dump());
    EXPECT_EQ(s.orch().activeBrightness(m), 100);
    EXPECT_FALSE(s.storedPreferred(m));
    EXPECT_TRUE(s.trace.ramps(m).empty());
}

// Changes are measured from the lit level the orchestrator expects, not from the last reading: steps of 2
// between audits add up, and a level found at launch that differs from the stored one is a change too.
struct MeasuredRow {
    const char* name;
    std::optional<int> stored;  // the monitor's stored level
    int launch;                 // its level at launch
    std::vector<int> changes;   // made at its buttons, one before each audit (none: one audit)
    bool follow;
    int lit;                    // its lit level at the end
    int level;                  // and the hardware's
};

void PrintTo(const MeasuredRow& row, std::ostream* os) { *os << row.name; }

class DriftMeasured : public ::testing::TestWithParam<MeasuredRow> {};

// Each change is made 30 seconds after the previous one and followed by an audit.
TEST_P(DriftMeasured, FromTheExpectedLevel) {
    const MeasuredRow& row = GetParam();
    Scenario s;
    const DisplayID panel = s.desk.addPanel(80);
    const DisplayID m = s.desk.addMonitor(row.launch);
    if (row.stored) s.setPreferred(m, *row.stored);
    s.setFollowNative(row.follow);
    s.setPreset(DimmingPreset::manual);
    s.start();
    s.send(s.orch().activeDisplayChanged(panel));
    std::vector<int> changes = row.changes;
    // With no changes, one audit runs against the launch level itself, so only the difference from
    // the stored level remains.
    if (changes.empty()) changes.push_back(row.launch);
    for (int level : changes) {
        // Steps 80 to 82 to 84: the first audit sees 2 and ignores it, and the second measures 84
        // against the expected 80, a difference of 4. With following on, 84 is adopted; with it
        // off, the monitor is ramped back to 80.
        s.advance(30);
        s.desk.setLevelOutside(m, level);
        s.send(s.orch().auditDrift(false));
    }
    s.advance(5);
    SCOPED_TRACE(s.trace.dump());
    EXPECT_EQ(s.orch().activeBrightness(m), row.lit);
    EXPECT_EQ(s.desk.level(m), row.level);
    EXPECT_EQ(s.orch().currentBrightness(m), row.level);
    // The published snapshot must agree: not dimmed, with the row's lit level and hardware level.
    EXPECT_EQ(s.orch().lastPublishedSnapshot().at(m), (display::DimSnapshot{false, row.lit, row.level}));
    // With following on, the adopted lit level is stored; with it off, the stored level is
    // unchanged.
    EXPECT_EQ(s.storedPreferred(m), row.follow ? std::optional<int>(row.lit) : row.stored);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DriftMeasured,
    ::testing::Values(MeasuredRow{"stepsOfTwoFollowed", std::nullopt, 80, {82, 84}, true, 84, 84},
                      MeasuredRow{"stepsOfTwoUndone", std::nullopt, 80, {82, 84}, false, 80, 80},
                      MeasuredRow{"launchLevelFollowed", 70, 40, {}, true, 40, 40},
                      MeasuredRow{"launchLevelUndone", 70, 40, {}, false, 70, 70}),
    halvane::testing::rowName);

// The audit suspends for each read; whatever changed meanwhile decides before the reading is used.
struct ReadOvertakenRow {
    // The row's label, shown through SCOPED_TRACE.
    const char* name;
    // Runs at 20.8, while the audit waits on the monitor's read.
    std::function<void(Scenario&)> duringTheRead;
};

// Each row sends its event at 20.8, partway through the monitor's read, and the audit must drop
// that reading.
TEST(Drift, AwayOrTheOverviewDuringAReadStopsTheAudit) {
    const std::vector<ReadOvertakenRow> rows{
        // The away pass is still busy with the panel (its ramp takes 300 ms to start) when the read ends.
        {"away", [](Scenario& s) { s.send(s.orch().awayChanged(true, AwayRestoreMode::cursorAware)); }},
        {"overview", [](Scenario& s) { s.send(s.orch().overlayChanged(true)); }},
    };
    for (const ReadOvertakenRow& row : rows) {
        SCOPED_TRACE(row.name);
        Scenario s;
        const DisplayID panel = s.desk.addPanel(80);
        const DisplayID m = s.desk.addMonitor(70);
        s.setPreset(DimmingPreset::manual);
        s.start();
        s.send(s.orch().activeDisplayChanged(panel));
        s.advanceTo(20);
        s.desk.setLevelOutside(m, 60);
        // The panel is moved too, so the audit reads it first and the monitor's read starts only
        // at 20.5.
        s.desk.setLevelOutside(panel, 50);
        s.desk.setReadLatency(500ms);
        s.desk.setWriteLatency(300ms);
        s.send(s.orch().auditDrift(false));  // reads the panel until 20.5, then the monitor until 21
        s.advanceTo(20.8);
        // Fires the away or overview event while the read is still pending.
        row.duringTheRead(s);
        s.advanceTo(30);
        SCOPED_TRACE(s.trace.dump());
        // The monitor's 60 is not adopted, not stored and not logged as adopted.
        EXPECT_EQ(s.orch().activeBrightness(m), 70) << "not adopted";
        EXPECT_FALSE(s.storedPreferred(m));
        EXPECT_FALSE(s.trace.hasLog("adopt native change display=" + id(m) + " 70 -> 60"));
    }
}

// Uses SleepDesk with attention moved to the monitor, and reads that take 0.5 s each.
TEST(Drift, AReadOverTakenByADimRecordsNothing) {
    // The audit's reads take 0.5 s each; the monitor is dimmed during its read. What the read saw must
    // not become the current level of a display on its way to 5.
    SleepDesk d;
    Scenario& s = d.s;
    // Attention moves at 10: the monitor is restored to 70 and the panel starts counting down.
    s.send(s.orch().activeDisplayChanged(d.monitor));  // monitor restored to 70, panel counting down
    s.advanceTo(20);
    s.desk.setReadLatency(500ms);
    // With following off, a drifted reading would otherwise lead to a reapply.
    s.setFollowNative(false);
    s.send(s.orch().auditDrift(false));  // reads the panel until 20.5, then the monitor until 21
    s.advanceTo(20.7);
    // At 20.7 the monitor is dimmed through Probe while the audit is still reading it.
    s.send(Probe::dim(s.orch(), d.monitor, false));
    s.advanceTo(25);
    SCOPED_TRACE(s.trace.dump());
    // The recorded level and the desk both end at 5, so the reading taken before the dim was
    // discarded.
    EXPECT_EQ(s.orch().currentBrightness(d.monitor), 5) << "not the level read halfway down";
    EXPECT_EQ(s.desk.level(d.monitor), 5);
}

// With the day/night floor on, the monitor dims at 8 to the day floor of 30.
TEST(Floors, DayTurningToNightMovesDimmedDisplaysBothWays) {
    Scenario s;
    const DisplayID panel = s.desk.addPanel(80);
    const DisplayID monitor = s.desk.addMonitor(70);
    s.defaults->set(keys::useDayNightFloor, true);  // day 30, night 5
    s.setPreset(DimmingPreset::focus);
    s.start();
    s.send(s.orch().activeDisplayChanged(panel));
    s.advanceTo(10);  // dimmed to the day floor at 8
    // Night at 10: the dimmed monitor ramps to the night floor of 5 over 1.5 s.
    s.send(s.orch().setNight(true));
    s.send(s.orch().reapplyFloorsToDimmedDisplays());
    s.advanceTo(20);
    // Day at 20: it ramps back up to 30. The repeated reapply finds it already there and requests
    // nothing more.
    s.send(s.orch().setNight(false));
    s.send(s.orch().reapplyFloorsToDimmedDisplays());
    s.send(s.orch().reapplyFloorsToDimmedDisplays());  // already at the floor: nothing written
    s.advanceTo(30);
    SCOPED_TRACE(s.trace.dump());
    const auto ramps = s.trace.events(TraceEvent::Kind::rampRequest, monitor);
    // Three ramp requests: the dim at 8, night at 10, and day at 20.
    ASSERT_EQ(ramps.size(), 3u);
    EXPECT_EQ(ramps[1].to, 5);
    EXPECT_DOUBLE_EQ(ramps[1].time, 10.0);
    EXPECT_DOUBLE_EQ(ramps[1].duration, 1.5);
    EXPECT_EQ(ramps[2].to, 30);
    EXPECT_DOUBLE_EQ(ramps[2].time, 20.0);
    EXPECT_TRUE(s.trace.ramps(panel).empty()) << "lit displays are not touched";
    EXPECT_EQ(s.desk.level(monitor), 30);
}

// Both monitors dim to 5 at 8, then their floors are raised to 20. With 200 ms writes, the reapply
// moves the left monitor first.
TEST(Floors, ADisplayRestoredWhileAnotherMovesToItsFloorIsNotMoved) {
    Scenario s;
    const DisplayID panel = s.desk.addPanel(80);
    const DisplayID left = s.desk.addMonitor(70);
    const DisplayID right = s.desk.addMonitor(60);
    s.setPreset(DimmingPreset::focus);
    s.start();
    s.send(s.orch().activeDisplayChanged(panel));
    s.advanceTo(10);  // both monitors dimmed to 5 at 8
    s.setFloor(left, 20);
    s.setFloor(right, 20);
    s.desk.setWriteLatency(200ms);
    s.send(s.orch().reapplyFloorsToDimmedDisplays());  // left first: on its way until 10.2
    s.advanceTo(10.1);
    // At 10.1, while the left monitor's move is still in flight, attention goes to the right
    // monitor, which is restored to 60.
    s.send(s.orch().activeDisplayChanged(right));  // right restored to 60
    s.advanceTo(12);
    SCOPED_TRACE(s.trace.dump());
    // The left monitor reaches its new floor of 20. The right monitor stays active at 60 and is
    // not pulled down to 20.
    EXPECT_EQ(s.desk.level(left), 20);
    EXPECT_EQ(s.orch().phase(right), DisplayPhase::active);
    EXPECT_EQ(s.desk.level(right), 60);
}

// ---- reconfiguration -------------------------------------------------------------------------------------

TEST(Reconfiguration, AnAddedDisplayIsSeededFromItsPeersAndLit) {
    // A monitor at 40 is added to SleepDesk and reported at 10.
    SleepDesk d;
    Scenario& s = d.s;
    const DisplayID added = s.desk.addMonitor(40);
    s.send(s.orch().displaysReconfigured(true));
    s.advanceTo(30);
    SCOPED_TRACE(s.trace.dump());
    // The hotplug line logs the level read back from the new monitor (40) and the seed it is given
    // (80).
    EXPECT_EQ(s.trace.logTimes("hotplug add display=" + id(added) + " readback=40 seed=80"), std::vector<double>{10.0});
    // The added monitor is lit to 80 at 10 and dimmed at 18, because attention stays on the panel.
    EXPECT_EQ(s.trace.ramps(added), (Ramps{{10.0, 80}, {18.0, 5}}));
    // The existing monitor is also relit at 10 and counts down again to 18.
    EXPECT_EQ(s.trace.ramps(d.monitor), (Ramps{{8.0, 5}, {10.0, 70}, {18.0, 5}})) << "a neutral resume";
    EXPECT_EQ(s.orch().activeBrightness(added), 80);
}

// Each row makes the desk away, or shows the overview, before the monitor is added.
TEST(Reconfiguration, AnAddedDisplayWhileAwayOrUnderTheOverviewIsDimmedAtOnce) {
    struct Row {
        const char* name;
        std::function<void(Scenario&)> arrange;
    };
    const std::vector<Row> rows{
        {"away", [](Scenario& s) { s.send(s.orch().awayChanged(true, AwayRestoreMode::cursorAware)); }},
        {"overview", [](Scenario& s) { s.send(s.orch().overlayChanged(true)); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SleepDesk d;
        Scenario& s = d.s;
        row.arrange(s);
        const DisplayID added = s.desk.addMonitor(40);
        s.send(s.orch().displaysReconfigured(true));
        s.advanceTo(30);
        SCOPED_TRACE(s.trace.dump());
        EXPECT_TRUE(s.trace.hasLog("hotplug add display=" + id(added) + " readback=40 seed=80"));
        // In both cases the added display is dimmed at 10 with a single ramp to 5, never lit to 80
        // first, and its phase is dimmed.
        EXPECT_EQ(s.trace.ramps(added), (Ramps{{10.0, 5}}));
        EXPECT_EQ(s.orch().phase(added), DisplayPhase::dimmed);
    }
}

TEST(Reconfiguration, ARemovedDisplayIsForgottenEverywhere) {
    SleepDesk d;
    Scenario& s = d.s;
    // Attention moves to the monitor, so the panel gets an idle deadline. The assert makes sure
    // there is one to be forgotten.
    s.send(s.orch().activeDisplayChanged(d.monitor));  // the monitor holds attention, the panel counts down
    ASSERT_TRUE(s.orch().idleDeadline(d.panel));
    s.desk.removeDisplay(d.panel);
    s.send(s.orch().displaysReconfigured(true));
    SCOPED_TRACE(s.trace.dump());
    EXPECT_TRUE(s.trace.hasLog("hotplug remove display=" + id(d.panel)));
    // After removal every per-display query for the panel is empty, and the published snapshot no
    // longer has an entry for it.
    EXPECT_FALSE(s.orch().phase(d.panel));
    EXPECT_FALSE(s.orch().activeBrightness(d.panel));
    EXPECT_FALSE(s.orch().currentBrightness(d.panel));
    EXPECT_FALSE(s.orch().idleDeadline(d.panel));
    EXPECT_FALSE(s.orch().lastPublishedSnapshot().contains(d.panel));
    std::vector<std::string> controller;
    for (const TraceEvent& e : s.trace.events(TraceEvent::Kind::controller)) controller.push_back(e.note);
    // The controller receives exactly two events, in order: a prune keeping only the monitor, then
    // a gamma reassert.
    EXPECT_EQ(controller, (std::vector<std::string>{"prune keep={" + id(d.monitor) + "}", "reassert gamma"}));

    // Unplugging the active display leaves no active display until the next attention event.
    s.desk.removeDisplay(d.monitor);
    s.send(s.orch().displaysReconfigured(true));
    EXPECT_FALSE(s.orch().currentActiveDisplay());
    EXPECT_TRUE(s.orch().phases().empty());
}

// An unsupported monitor is added to SleepDesk.
TEST(Reconfiguration, AnUnsupportedDisplayIsKeptByTheControllerButGetsNothing) {
    SleepDesk d;
    Scenario& s = d.s;
    const DisplayID dead = s.desk.addMonitor(50, BrightnessSupport::unsupported);
    s.send(s.orch().displaysReconfigured(false));
    SCOPED_TRACE(s.trace.dump());
    // The orchestrator does not track it: it has no phase, no lit level and no hotplug line.
    EXPECT_FALSE(s.orch().phase(dead));
    EXPECT_FALSE(s.orch().activeBrightness(dead));
    EXPECT_FALSE(s.trace.hasLog("hotplug add display=" + id(dead) + " readback=50 seed=80"));
    // The controller's prune still keeps it, listed after the panel and the monitor.
    EXPECT_EQ(s.trace.events(TraceEvent::Kind::controller).front().note,
              "prune keep={" + id(d.panel) + "," + id(d.monitor) + "," + id(dead) + "}");
    // The existing monitor stays dimmed, so this reconfiguration did not resume neutrally.
    EXPECT_EQ(s.orch().phase(d.monitor), DisplayPhase::dimmed) << "kept without a neutral resume";
}

// The overlay shown at 10 lights the monitor. The trace is cleared at 11 so that only the
// reconfiguration is checked.
TEST(Reconfiguration, UnderTheOverlayNothingIsForcedActive) {
    SleepDesk d;
    Scenario& s = d.s;
    s.send(s.orch().overlayChanged(true));  // lights the monitor
    s.advanceTo(11);
    s.trace.clear();
    s.send(s.orch().displaysReconfigured(true));
    // No ramp request follows the reconfiguration while the overlay is up.
    EXPECT_TRUE(s.trace.events(TraceEvent::Kind::rampRequest).empty()) << s.trace.dump();
}

}  // namespace
}  // namespace halvane::orchestration::testing
