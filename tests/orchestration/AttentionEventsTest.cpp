// Attention events: the active display, activity, lighting everything, and the window overview overlay.

#include <gtest/gtest.h>

#include <map>

#include "orchestration/support/Scenario.hpp"

namespace halvane::orchestration::testing {
namespace {

using namespace std::chrono_literals;

// Fixture for a panel at 80 and a monitor at 70; startOn makes the panel the active display and
// clears the trace, so each test sees only the events it causes.
class AttentionEventsTest : public ::testing::Test {
protected:
    void startOn(DimmingPreset preset) {
        panel = s.desk.addPanel(80);
        monitor = s.desk.addMonitor(70);
        s.setPreset(preset);
        s.start();
        s.send(s.orch().activeDisplayChanged(panel));
        s.trace.clear();
    }
    // Counts debug-level log lines equal to the text exactly, so a test can check that a reconcile
    // was logged once.
    std::size_t debugLines(const std::string& text) const {
        std::size_t n = 0;
        for (const TraceLogLine& line : s.trace.logLines()) n += line.level == rt::LogLevel::debug && line.text == text;
        return n;
    }

    Scenario s;
    DisplayID panel = 0;
    DisplayID monitor = 0;
};

TEST_F(AttentionEventsTest, TheSameActiveDisplayReconcilesOnlyWhenItIsNotLit) {
    startOn(DimmingPreset::focus);
    EXPECT_EQ(s.orch().currentActiveDisplay(), panel);

    // The panel is already active and lit, so nothing is reconciled and nothing logged.
    s.send(s.orch().activeDisplayChanged(panel));
    EXPECT_TRUE(s.trace.logLines().empty()) << "active already: nothing";

    s.send(s.orch().activeDisplayChanged(std::nullopt));
    EXPECT_EQ(s.orch().currentActiveDisplay(), panel) << "an absent report changes nothing";

    // Waiting to idle (its countdown was started by hand): reconciled again, phase logged as 1.
    s.onActor([&](DimOrchestrator& o) { Probe::startIdleCountdown(o, panel, DimmingPreset::focus); });
    // With the panel waiting to idle, the same report reconciles it: its countdown is cancelled
    // and it is lit again.
    s.send(s.orch().activeDisplayChanged(panel));
    EXPECT_EQ(debugLines("active (same) but phase=1 -> reconcile " + std::to_string(panel)), 1u);
    EXPECT_EQ(s.orch().phase(panel), DisplayPhase::active) << "attended: restored";
    EXPECT_FALSE(s.orch().idleDeadline(panel));

    s.send(s.orch().activeDisplayChanged(monitor));
    EXPECT_EQ(debugLines("active -> " + std::to_string(monitor)), 1u);
}

// Spotlight here lets the active display dim itself. Trace: at t0+1 activity re-arms its deadline
// to t0+3; by t0+4 it has dimmed; keyboard activity then restores it to 80 and re-arms it to t0+6.
TEST_F(AttentionEventsTest, ActivityUnderSpotlightRestoresAndReArmsTheActiveDisplay) {
    s.setDimActiveDisplay(DimmingPreset::spotlight, true);
    s.setIdleTimeout(DimmingPreset::spotlight, 0);  // the own countdown still waits 2 s
    startOn(DimmingPreset::spotlight);
    const rt::TimePoint t0 = s.runtime.now();

    s.advance(1.0);
    s.send(s.orch().cursorActivity(panel));
    EXPECT_EQ(s.orch().idleDeadline(panel), t0 + 3s) << "re-armed from now, 2 s";
    s.advance(3.0);
    EXPECT_EQ(s.orch().phase(panel), DisplayPhase::dimmed);
    s.send(s.orch().keyboardActivity());
    EXPECT_EQ(s.orch().phase(panel), DisplayPhase::waitingToIdle) << "restored, then its countdown again";
    EXPECT_EQ(s.trace.ramps(panel).back().second, 80);
    EXPECT_EQ(s.orch().idleDeadline(panel), t0 + 6s);
}

TEST_F(AttentionEventsTest, ActivityIsIgnoredWhereItMustBe) {
    // Each row names a preset, the dim-active-display flag, an arrangement and where the activity
    // lands; reArms is true only for held gaze and self-dimming instant.
    struct Row {
        const char* name;
        DimmingPreset preset;
        bool flag;
        std::function<void(Scenario&, DisplayID panel, DisplayID monitor)> arrange;
        bool onPanel;  // activity on the active display (else on the other one)
        bool reArms;
    };
    auto none = [](Scenario&, DisplayID, DisplayID) {};
    const std::vector<Row> rows{
        {"flagOff", DimmingPreset::focus, false, none, true, false},
        {"manual", DimmingPreset::manual, true, none, true, false},
        {"ambient", DimmingPreset::ambient, true, none, true, false},
        {"presenting", DimmingPreset::presenting, true, none, true, false},
        {"productivity", DimmingPreset::productivity, true, none, true, false},
        {"otherDisplay", DimmingPreset::focus, true, none, false, false},
        {"fullscreen", DimmingPreset::focus, true,
         [](Scenario& sc, DisplayID p, DisplayID) { sc.onActor([p](DimOrchestrator& o) { Probe::setFullscreen(o, {p}); }); },
         true, false},
        {"media", DimmingPreset::theater, true,
         [](Scenario& sc, DisplayID p, DisplayID) { sc.onActor([p](DimOrchestrator& o) { Probe::setMedia(o, {p}); }); },
         true, false},
        {"gazeHeldStillReArms", DimmingPreset::focus, true,
         [](Scenario& sc, DisplayID p, DisplayID) { sc.onActor([p](DimOrchestrator& o) { Probe::setGazeHeld(o, {p}); }); },
         true, true},
        {"overlay", DimmingPreset::focus, true,
         [](Scenario& sc, DisplayID, DisplayID) { sc.send(sc.orch().overlayChanged(true)); }, true, false},
        {"selfDimming", DimmingPreset::instant, true, none, true, true},
    };
    for (const Row& row : rows) {
        // Each row gets a Scenario of its own, so no state carries from one row to the next.
        Scenario sc;
        const DisplayID p = sc.desk.addPanel(80);
        const DisplayID m = sc.desk.addMonitor(70);
        sc.setPreset(row.preset);
        sc.setDimActiveDisplay(row.preset, row.flag);
        sc.start();
        // Every countdown is cancelled and the panel made active by hand, so any rise in the
        // generation comes from the activity sent below.
        sc.onActor([&](DimOrchestrator& o) {
            Probe::cancelAllCountdowns(o);
            Probe::setCurrentActiveDisplay(o, p);
        });
        row.arrange(sc, p, m);
        // The display the activity was on: activity elsewhere must re-arm no countdown at all.
        const DisplayID target = row.onPanel ? p : m;
        // A rise in idleGeneration is taken as the countdown having been re-armed.
        const std::int64_t before = sc.orch().idleGeneration(target);
        sc.send(sc.orch().cursorActivity(target));
        EXPECT_EQ(sc.orch().idleGeneration(target) > before, row.reArms) << row.name;
    }
}

TEST_F(AttentionEventsTest, AttendedSetsReconcileOnlyWhenTheyChange) {
    startOn(DimmingPreset::focus);
    // listCount counts the desk's display lists and serves here as a count of reconciles.
    const int lists = s.desk.listCount();
    s.send(s.orch().setFullscreenDisplays({monitor}));
    EXPECT_EQ(s.desk.listCount(), lists + 1);
    EXPECT_EQ(s.orch().phase(monitor), DisplayPhase::active) << "a fullscreen window holds it lit";
    // The same fullscreen set again, and empty media and gaze sets equal to the current ones,
    // reconcile nothing.
    s.send(s.orch().setFullscreenDisplays({monitor}));
    s.send(s.orch().setMediaActiveDisplays({}));
    s.send(s.orch().setGazeHeldDisplays({}));
    EXPECT_EQ(s.desk.listCount(), lists + 1) << "equal sets: no reconcile";
    // Emptying the set reconciles again; the monitor, no longer held, starts its countdown.
    s.send(s.orch().setFullscreenDisplays({}));
    EXPECT_EQ(s.orch().phase(monitor), DisplayPhase::waitingToIdle);
}

TEST_F(AttentionEventsTest, KeyboardActivityWithoutAnActiveDisplayDoesNothing) {
    s.desk.addPanel(80);
    s.setPreset(DimmingPreset::focus);
    s.setDimActiveDisplay(DimmingPreset::focus, true);
    // build without start: the phases stay empty, and activity without an active display adds
    // none.
    s.build();
    s.send(s.orch().keyboardActivity());
    EXPECT_TRUE(s.orch().phases().empty());
}

TEST_F(AttentionEventsTest, ForceAllActiveLightsEverythingIncludingUnsupportedAndAway) {
    panel = s.desk.addPanel(80);
    monitor = s.desk.addMonitor(70);
    const DisplayID dead = s.desk.addMonitor(50, display::BrightnessSupport::unsupported);
    s.setPreset(DimmingPreset::theater);
    s.start();  // no active display: everything counts down
    // With no active display the monitor has dimmed under theater after 31 s.
    s.advance(31);
    ASSERT_EQ(s.orch().phase(monitor), DisplayPhase::dimmed);
    // Away is set and the panel's countdown started by hand, so forceAllActive has to override
    // both.
    s.onActor([](DimOrchestrator& o) { Probe::setAway(o, true); });
    s.onActor([&](DimOrchestrator& o) { Probe::startIdleCountdown(o, panel, DimmingPreset::theater); });

    // Forcing all lights every display, the unsupported one included, and cancels every countdown;
    // the away flag stays, and the unsupported display, which bootstrap keeps out of the snapshot,
    // now appears in it.
    s.send(s.orch().forceAllActive());
    s.advance(1.0);
    for (DisplayID d : {panel, monitor, dead}) EXPECT_EQ(s.orch().phase(d), DisplayPhase::active) << d;
    EXPECT_FALSE(s.orch().idleDeadline(panel)) << "every countdown cancelled";
    EXPECT_EQ(s.desk.level(monitor), 70);
    EXPECT_EQ(s.desk.level(panel), 80);
    EXPECT_TRUE(s.orch().isAway()) << "away stays set";
    EXPECT_TRUE(s.orch().lastPublishedSnapshot().contains(dead));
}

// Lighting every display also stops every dim of ours that is already on its way. Every request to the
// driver takes 300 ms.
TEST(ForceAllActive, StopsTheDimsAlreadyInFlight) {
    struct Row {
        const char* name;
        rt::Duration listLatency;
        rt::Duration writeLatency;
        double forceAt;
        bool leftUntouched;  // the left monitor's dim never started either
    };
    // Row one: lists are instant and each write takes 300 ms, so at 0.2 s the left monitor's dim
    // is in flight. Row two: lists take 200 ms and writes none, so at 0.3 s the left dim still
    // waits for its read. leftUntouched holds only for row two.
    const std::vector<Row> rows{
        // The left monitor's dim is on its way to the hardware: the reconcile would go on to the right one.
        {"reconcileGoingOn", 0ms, 300ms, 0.2, false},
        // The left monitor's dim waits for its pre-dim read (0.2 to 0.4) while lighting waits for the list.
        {"dimWaitingForItsRead", 200ms, 0ms, 0.3, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Scenario s;
        const DisplayID panel = s.desk.addPanel(80);
        const DisplayID left = s.desk.addMonitor(70);
        const DisplayID right = s.desk.addMonitor(60);
        s.setPreset(DimmingPreset::manual);
        s.start();
        s.send(s.orch().activeDisplayChanged(panel));
        // Latencies are set after start, so bootstrap and the first active-display report run
        // without delay.
        s.desk.setListLatency(row.listLatency);
        s.desk.setWriteLatency(row.writeLatency);
        // Focus dims both monitors at once, one after the other.
        s.setPreset(DimmingPreset::focus);
        s.send(s.orch().presetChanged());
        s.advanceTo(row.forceAt);
        s.send(s.orch().forceAllActive());
        // Running on to 10 s gives any dim that was not stopped time to show.
        s.advanceTo(10);
        SCOPED_TRACE(s.trace.dump());
        // Each display must be back at its launch level, lit and published undimmed.
        for (const auto& [display, level] : std::map<DisplayID, int>{{panel, 80}, {left, 70}, {right, 60}}) {
            EXPECT_EQ(s.orch().phase(display), DisplayPhase::active) << display;
            EXPECT_EQ(s.desk.level(display), level) << display;
            EXPECT_FALSE(s.orch().lastPublishedSnapshot().at(display).isDimmed) << display;
        }
        EXPECT_TRUE(s.trace.ramps(right).empty()) << "its dim never started";
        if (row.leftUntouched) {
            EXPECT_TRUE(s.trace.ramps(left).empty());
        }
        EXPECT_EQ(Probe::countdowns(s.orch()), 0u);
    }
}

// The active display that may dim itself counts down afresh when attention comes back to it: a countdown
// left running from before must not dim it while the user looks at it.
TEST(AttentionReturn, TheSelfDimmingDisplayCountsDownFromTheReturn) {
    // Trace with an 8 s timeout: the monitor's countdown starts at t0 and runs on after the panel
    // takes attention, due at t0+8. At 7.9 the monitor is attended again and its deadline moves to
    // 7.9+8 = 15.9, so at 15.8 it still waits with no ramp, and at 16 its own countdown dims it.
    Scenario s;
    const DisplayID panel = s.desk.addPanel(80);
    const DisplayID monitor = s.desk.addMonitor(70);
    s.setPreset(DimmingPreset::focus);
    s.setDimActiveDisplay(DimmingPreset::focus, true);
    s.setIdleTimeout(DimmingPreset::focus, 8);
    s.start();
    const rt::TimePoint t0 = s.runtime.now();
    s.send(s.orch().activeDisplayChanged(monitor));  // its own countdown, due at 8
    s.send(s.orch().activeDisplayChanged(panel));    // unattended from 0: the countdown runs on
    ASSERT_EQ(s.orch().idleDeadline(monitor), t0 + 8s);
    s.advanceTo(7.9);
    s.send(s.orch().activeDisplayChanged(monitor));
    EXPECT_EQ(s.orch().idleDeadline(monitor), t0 + 15.9s);
    s.advanceTo(15.8);
    EXPECT_EQ(s.orch().phase(monitor), DisplayPhase::waitingToIdle);
    EXPECT_TRUE(s.trace.ramps(monitor).empty()) << s.trace.dump();
    s.advanceTo(16);
    EXPECT_EQ(s.orch().phase(monitor), DisplayPhase::dimmed) << "its own countdown still dims it";
}

TEST_F(AttentionEventsTest, OverlayShownTwiceRestoresOnceAndWhileAwayOnlyRecords) {
    startOn(DimmingPreset::focus);
    // Under focus the unattended monitor has dimmed by 9 s.
    s.advance(9);
    ASSERT_EQ(s.orch().phase(monitor), DisplayPhase::dimmed);
    s.send(s.orch().overlayChanged(true));
    // The second shown report repeats the first, so only one restore follows the dim.
    s.send(s.orch().overlayChanged(true));
    EXPECT_EQ(s.trace.ramps(monitor).size(), 2u) << "one dim, one restore\n" << s.trace.dump();
    EXPECT_EQ(s.orch().phase(monitor), DisplayPhase::active);

    // A second scenario checks the overlay while away: the change is recorded, no ramp is
    // requested, and the monitor stays dimmed after the overlay hides and 20 s pass.
    Scenario away;
    const DisplayID p = away.desk.addPanel(80);
    const DisplayID m = away.desk.addMonitor(70);
    away.setPreset(DimmingPreset::focus);
    away.start();
    away.send(away.orch().activeDisplayChanged(p));
    away.advance(9);
    // Away is set only after the monitor has dimmed, and the trace is cleared next, so any ramp
    // seen later comes from the overlay.
    away.onActor([](DimOrchestrator& o) { Probe::setAway(o, true); });
    away.trace.clear();
    away.send(away.orch().overlayChanged(true));
    EXPECT_TRUE(away.orch().isOverlayActive());
    away.send(away.orch().overlayChanged(false));
    away.advance(20);
    EXPECT_TRUE(away.trace.events(TraceEvent::Kind::rampRequest).empty()) << "still away: nothing moves";
    EXPECT_EQ(away.orch().phase(m), DisplayPhase::dimmed);
}

}  // namespace
}  // namespace halvane::orchestration::testing
