// The orchestrator's levels on the simulated desk: the user's level, preset and configuration changes, the
// productivity ranking with its flash, and the levels set by the time of day and the ambient light.

#include <gtest/gtest.h>

#include "orchestration/support/Scenario.hpp"
#include "settings/SettingsKeys.hpp"
#include "support/RowName.hpp"

namespace halvane::orchestration::testing {
namespace {

using namespace std::chrono_literals;
using Ramps = std::vector<std::pair<double, int>>;
using attention::DisplayRecency;
using attention::DisplayRecencyTable;

// Turns a display ID into the text used in the trace's log notes, such as "display=7".
std::string id(DisplayID d) { return std::to_string(d); }

// Under focus, attention on the panel since 0: the monitor counts down to 8.
struct FocusDesk {
    // The panel starts at 80 and the monitor at 70. Attention goes to the panel at time 0, so only
    // the monitor's idle countdown runs; it dims the monitor to 5 at 8.
    explicit FocusDesk(DimmingPreset preset = DimmingPreset::focus) {
        panel = s.desk.addPanel(80);
        monitor = s.desk.addMonitor(70);
        s.setPreset(preset);
        s.start();
        s.send(s.orch().activeDisplayChanged(panel));
    }
    // What the popover does: the display manager writes the level, the orchestrator records it.
    void userSets(DisplayID display, int level) {
        s.desk.setLevelOutside(display, level);
        s.send(s.orch().userSetBrightness(level, display));
    }
    Scenario s;
    DisplayID panel = 0;
    DisplayID monitor = 0;
};

// ---- the user's level ------------------------------------------------------------------------------------

TEST(UserLevel, OnADisplayWaitingToDimItStaysLitAtThatLevel) {
    FocusDesk d;
    Scenario& s = d.s;
    // At 3 the monitor is still counting down; its dim would come at 8.
    s.advanceTo(3);
    // Clearing the trace leaves only what follows the user's change for the checks below to see.
    s.trace.clear();
    d.userSets(d.monitor, 60);
    // Running to 30 goes well past the 8 s point where the countdown would have dimmed the
    // monitor.
    s.advanceTo(30);
    SCOPED_TRACE(s.trace.dump());
    EXPECT_EQ(s.orch().phase(d.monitor), DisplayPhase::active);
    // No idle deadline means the user's level cancelled the countdown, not just postponed it.
    EXPECT_FALSE(s.orch().idleDeadline(d.monitor));
    EXPECT_TRUE(s.trace.ramps(d.monitor).empty()) << "no dim afterwards";
    EXPECT_EQ(s.orch().activeBrightness(d.monitor), 60);
    EXPECT_EQ(s.orch().currentBrightness(d.monitor), 60);
    EXPECT_EQ(s.storedPreferred(d.monitor), 60);
    EXPECT_EQ(s.desk.level(d.monitor), 60);
    // The user's change publishes exactly one snapshot.
    EXPECT_EQ(s.trace.snapshots().size(), 1u);
    // The remembered lit level is keyed by the display's stable key, not its runtime ID.
    EXPECT_EQ(s.orch().lastLitPreferred(s.settings->stableKey(d.monitor)), 60);
}

TEST(UserLevel, OnADimmedDisplayItIsShownLit) {
    FocusDesk d;
    Scenario& s = d.s;
    // At 10 the monitor has been dimmed since 8.
    s.advanceTo(10);
    s.trace.clear();
    d.userSets(d.monitor, 60);
    ASSERT_EQ(s.trace.snapshots().size(), 1u);
    // Exactly one snapshot follows the change, and it carries the monitor as {false, 60, 60}.
    EXPECT_EQ(s.trace.snapshots()[0].snapshot.at(d.monitor), (display::DimSnapshot{false, 60, 60}));
}

TEST(UserLevel, TheSliderMovingWhileTheDimRampIsStartedEndsAtTheUsersLevel) {
    // Every request to the driver takes 200 ms. The countdown's dim is on its way (8 to 8.2) when the
    // user sets 60 at 8.1: the dim reaches the hardware after the user's level.
    FocusDesk d;
    Scenario& s = d.s;
    // From here on, every driver write lands 200 ms after it is requested.
    s.desk.setWriteLatency(200ms);
    // At 8.1 the dim requested at 8 is still in flight; it only reaches the hardware at 8.2, after
    // the user's 60.
    s.advanceTo(8.1);
    d.userSets(d.monitor, 60);
    s.advanceTo(12);
    SCOPED_TRACE(s.trace.dump());
    EXPECT_EQ(s.orch().phase(d.monitor), DisplayPhase::active);
    EXPECT_EQ(s.orch().currentBrightness(d.monitor), 60);
    EXPECT_EQ(s.desk.level(d.monitor), 60);
    // The published snapshot must agree with the hardware, not with the late dim.
    EXPECT_EQ(s.orch().lastPublishedSnapshot().at(d.monitor), (display::DimSnapshot{false, 60, 60}));
}

// A level change of ours is on its way to the monitor (every request to the driver takes 200 ms) when the
// user sets 30: whatever it was, the hardware, the list and the snapshot end at the user's 30.
struct OursOnItsWayRow {
    const char* name;
    DimmingPreset preset;
    std::function<void(FocusDesk&)> ourChange;  // at 20
    double userAt;                              // while ours is on its way...
    double oursAt;                              // ...until it reaches the monitor
};

TEST(UserLevel, ALevelChangeOfOursStillOnItsWayEndsAtTheUsersLevel) {
    // Each row starts an orchestrator change at 20 and has the user set 30 while that change's
    // write is in flight.
    const std::vector<OursOnItsWayRow> rows{
        // Dimmed at 8; attention comes back at 20: the restore to 70 is on its way.
        {"restore", DimmingPreset::focus,
         [](FocusDesk& d) { d.s.send(d.s.orch().activeDisplayChanged(d.monitor)); }, 20.1, 20.2},
        // Changed at its buttons to 60; the audit ramps it back to 70.
        {"auditReapplication", DimmingPreset::manual,
         [](FocusDesk& d) {
             d.s.setFollowNative(false);
             d.s.desk.setLevelOutside(d.monitor, 60);
             // The audit finds the monitor at 60 after the outside change and ramps it back to 70;
             // that ramp is the write the user overtakes.
             d.s.send(d.s.orch().auditDrift(false));
         },
         20.1, 20.2},
        // 20 lux: every lit level becomes 15, the panel's first (until 20.2), then the monitor's.
        {"ambientLevel", DimmingPreset::ambient,
         [](FocusDesk& d) { d.s.send(d.s.orch().ambientLightChanged(20.0)); }, 20.3, 20.4},
        // Ranked empty since launch; the monitor takes the focus: ramped to 70.
        {"productivityRanking", DimmingPreset::productivity,
         [](FocusDesk& d) {
             // One window holding the focus with no interaction on record ranks the monitor
             // focused, so it ramps to its preferred 70.
             DisplayRecency focused;
             focused.displayID = d.monitor;
             focused.windowCount = 1;
             focused.hasFocusedWindow = true;
             d.s.send(d.s.orch().recencyUpdated({{d.monitor, focused}}));
         },
         20.1, 20.2},
    };
    for (const OursOnItsWayRow& row : rows) {
        SCOPED_TRACE(row.name);
        FocusDesk d(row.preset);
        Scenario& s = d.s;
        // Everything up to 20 runs without latency, so only the row's change is delayed.
        s.advanceTo(20);
        s.desk.setWriteLatency(200ms);
        row.ourChange(d);
        s.advanceTo(row.userAt);
        d.userSets(d.monitor, 30);
        s.advanceTo(25);
        SCOPED_TRACE(s.trace.dump());
        const Ramps ramps = s.trace.ramps(d.monitor);
        ASSERT_FALSE(ramps.empty());
        // The last ramp on the monitor is the orchestrator's own, landing at `oursAt`. The user's
        // 30 goes through `setLevelOutside`, not a ramp, yet every check below still ends at 30.
        EXPECT_DOUBLE_EQ(ramps.back().first, row.oursAt) << "ours reached the monitor after the user's level";
        EXPECT_EQ(s.desk.level(d.monitor), 30);
        // The display list's figure must also end at the user's level, not the late write's.
        EXPECT_EQ(s.desk.listedBrightness(d.monitor), 30);
        EXPECT_EQ(s.orch().currentBrightness(d.monitor), 30);
        EXPECT_EQ(s.orch().phase(d.monitor), DisplayPhase::active);
        EXPECT_EQ(s.orch().lastPublishedSnapshot().at(d.monitor), (display::DimSnapshot{false, 30, 30}));
    }
}

TEST(UserLevel, FloorLevelsAreStoredButNotRememberedAsLit) {
    // Level 6 is stored as preferred, but the remembered lit level stays the panel's earlier 80;
    // level 8 is remembered.
    for (int level : {6, 8}) {
        FocusDesk d;
        d.userSets(d.panel, level);
        const std::string key = d.s.settings->stableKey(d.panel);
        EXPECT_EQ(d.s.storedPreferred(d.panel), level);
        EXPECT_EQ(d.s.orch().lastLitPreferred(key), level == 8 ? 8 : 80) << level;
    }
}

TEST(UserLevel, TheListFormPublishesOnceAndNothingForAnEmptyList) {
    FocusDesk d;
    Scenario& s = d.s;
    s.trace.clear();
    // An empty list records nothing and publishes no snapshot.
    s.send(s.orch().userSetBrightness(50, std::vector<DisplayID>{}));
    EXPECT_TRUE(s.trace.snapshots().empty());
    // Two displays in one call still give a single snapshot.
    s.send(s.orch().userSetBrightness(50, std::vector<DisplayID>{d.panel, d.monitor}));
    EXPECT_EQ(s.trace.snapshots().size(), 1u);
    EXPECT_EQ(s.orch().activeBrightness(d.panel), 50);
    EXPECT_EQ(s.orch().activeBrightness(d.monitor), 50);
}

// ---- preset and configuration changes -------------------------------------------------------------------

// Under focus since 0 with attention on the panel: at 10, `dimmed` is dimmed (8 s) and `waiting` still
// counts down (30 s).
struct PresetDesk {
    // `waiting` gets a 30 s idle override, so at 10 it is still counting down while `dimmed` went
    // dark at 8.
    PresetDesk() {
        panel = s.desk.addPanel(80);
        dimmed = s.desk.addMonitor(70);
        waiting = s.desk.addMonitor(60);
        s.setIdleTimeoutOverride(waiting, 30);
        s.setPreset(DimmingPreset::focus);
        s.start();
        s.send(s.orch().activeDisplayChanged(panel));
        s.advanceTo(10);
    }
    void switchTo(DimmingPreset preset) {
        s.setPreset(preset);
        // The setting is written first and the orchestrator is told after, because `presetChanged`
        // reads the preset from the settings.
        s.send(s.orch().presetChanged());
    }
    Scenario s;
    DisplayID panel = 0;
    DisplayID dimmed = 0;
    DisplayID waiting = 0;
};

TEST(PresetChange, ToManualAndBackToFocus) {
    PresetDesk d;
    Scenario& s = d.s;
    d.switchTo(DimmingPreset::manual);
    s.advanceTo(100);
    EXPECT_EQ(s.orch().phase(d.dimmed), DisplayPhase::active);
    EXPECT_EQ(s.orch().phase(d.waiting), DisplayPhase::active);
    EXPECT_EQ(Probe::countdowns(s.orch()), 0u);
    // `dimmed` went to 5 at 8 and was restored to 70 at 10 on the switch to manual.
    EXPECT_EQ(s.trace.ramps(d.dimmed), (Ramps{{8.0, 5}, {10.0, 70}}));
    EXPECT_TRUE(s.trace.ramps(d.waiting).empty()) << "nothing dims";

    d.switchTo(DimmingPreset::focus);
    s.advanceTo(110);
    SCOPED_TRACE(s.trace.dump());
    // Back under focus at 100, both monitors dim to 5 at once with no new countdown, because
    // attention is still on the panel.
    EXPECT_EQ(s.trace.ramps(d.dimmed), (Ramps{{8.0, 5}, {10.0, 70}, {100.0, 5}}));
    EXPECT_EQ(s.trace.ramps(d.waiting), (Ramps{{100.0, 5}})) << "at once, no countdown";
    EXPECT_EQ(Probe::countdowns(s.orch()), 0u);
    // The panel holds the attention, so it never ramps.
    EXPECT_TRUE(s.trace.ramps(d.panel).empty());
}

TEST(PresetChange, FocusToSpotlightWhileADisplayWaitsStillDimsIt) {
    PresetDesk d;
    Scenario& s = d.s;
    // Spotlight dims `waiting` at 10 although its focus countdown had 20 s left.
    d.switchTo(DimmingPreset::spotlight);
    s.advanceTo(60);
    SCOPED_TRACE(s.trace.dump());
    EXPECT_EQ(s.trace.ramps(d.waiting), (Ramps{{10.0, 5}}));
    EXPECT_EQ(s.orch().phase(d.waiting), DisplayPhase::dimmed);
}

TEST(PresetChange, TierMapsSurviveOnlyAChangeToProductivity) {
    PresetDesk d;
    Scenario& s = d.s;
    d.switchTo(DimmingPreset::productivity);
    // The first switch ranks every display with no recency data, which gives `empty`.
    EXPECT_EQ(s.orch().productivityTier(d.panel), ProductivityTier::empty) << "ranked with no recency";
    // Switching to productivity again keeps the tier map; a switch to focus drops it.
    d.switchTo(DimmingPreset::productivity);
    EXPECT_TRUE(s.orch().productivityTier(d.panel));
    d.switchTo(DimmingPreset::focus);
    EXPECT_FALSE(s.orch().productivityTier(d.panel));
}

TEST(PresetChange, ToAmbientWithoutALuxValueChangesNoLevel) {
    PresetDesk d;
    Scenario& s = d.s;
    d.switchTo(DimmingPreset::ambient);
    // No lux value has arrived yet, so the ambient preset leaves the lit levels alone.
    EXPECT_EQ(s.orch().activeBrightness(d.panel), 80);
    EXPECT_EQ(s.orch().activeBrightness(d.dimmed), 70);
}

TEST(ConfigurationChange, AnAnchorMadeNowIsLitAndTheOthersDimAtOnce) {
    PresetDesk d;
    Scenario& s = d.s;
    // Making `dimmed` an anchor and reporting the configuration change lights it, and `waiting`
    // dims at 10 instead of at 30.
    s.setAnchor(d.dimmed, true);
    s.send(s.orch().displayConfigChanged());
    s.advanceTo(20);
    SCOPED_TRACE(s.trace.dump());
    EXPECT_EQ(s.orch().phase(d.dimmed), DisplayPhase::active);
    EXPECT_EQ(s.trace.ramps(d.waiting), (Ramps{{10.0, 5}}));
}

TEST(ConfigurationChange, TheForcedSoftwarePathIsTheControllersBusiness) {
    PresetDesk d;
    Scenario& s = d.s;
    // The phases are captured first so the check after the call can show that forcing the software
    // path changed none of them.
    const auto phases = s.orch().phases();
    s.send(s.orch().setForcedSoftware(true, d.dimmed));
    // The only visible effect is one controller event naming the display.
    ASSERT_EQ(s.trace.events(TraceEvent::Kind::controller).size(), 1u);
    EXPECT_EQ(s.trace.events(TraceEvent::Kind::controller)[0].note, "force software display=" + id(d.dimmed));
    EXPECT_EQ(s.orch().phases(), phases);
}

// ---- productivity ----------------------------------------------------------------------------------------

DisplayRecency record(DisplayID display, int windows, bool focused, std::optional<rt::TimePoint> interaction = {}) {
    // With no interaction given, `lastInteractionAt` stays empty, which the rank rules treat as
    // never interacted.
    DisplayRecency r;
    r.displayID = display;
    r.windowCount = windows;
    r.hasFocusedWindow = focused;
    r.lastInteractionAt = interaction;
    return r;
}

struct ProductivityDesk {
    ProductivityDesk() {
        panel = s.desk.addPanel(80);
        monitor = s.desk.addMonitor(70);
        s.setPreset(DimmingPreset::productivity);
        s.start();  // ranked with no recency: both empty, at floor + a quarter
    }
    // Sends a whole recency table; the orchestrator re-ranks from it.
    void recency(DisplayRecencyTable table) { s.send(s.orch().recencyUpdated(std::move(table))); }
    Scenario s;
    DisplayID panel = 0;
    DisplayID monitor = 0;
};

TEST(Productivity, ALongStaleDisplayComingBackIntoFocusFlashes) {
    ProductivityDesk d;
    Scenario& s = d.s;
    s.advanceTo(1);
    // The monitor has two windows, no focus and no interaction on record, so it ranks longStale;
    // this starts the absence that the flash checks at 200.
    d.recency({{d.panel, record(d.panel, 3, true)}, {d.monitor, record(d.monitor, 2, false)}});  // monitor longStale
    s.advanceTo(200);
    d.recency({{d.panel, record(d.panel, 3, false)}, {d.monitor, record(d.monitor, 2, true)}});
    s.advanceTo(201);
    SCOPED_TRACE(s.trace.dump());
    // The log names the flash's peak of 82 and its target of 70, the monitor's preferred level.
    EXPECT_EQ(s.trace.logTimes("productivity flash display=" + id(d.monitor) + " peak=82 target=70"),
              std::vector<double>{200.0});
    const auto flashes = s.trace.events(TraceEvent::Kind::overshoot, d.monitor);
    ASSERT_EQ(flashes.size(), 1u);
    // The flash starts from the monitor's longStale level of 5.
    EXPECT_EQ(flashes[0].from, 5);
    EXPECT_EQ(flashes[0].peak, 82);
    // It rises to the peak in 0.2 s, then settles to the target over 0.6 s.
    EXPECT_DOUBLE_EQ(flashes[0].duration, 0.2);
    EXPECT_EQ(flashes[0].to, 70);
    EXPECT_DOUBLE_EQ(flashes[0].settle, 0.6);
    EXPECT_EQ(s.desk.level(d.monitor), 70);
    EXPECT_EQ(s.orch().phase(d.monitor), DisplayPhase::active);
    EXPECT_EQ(s.orch().currentBrightness(d.monitor), 70);
}

// The monitor is longStale from 1, so the absence is measured from there: 119 s gets no flash, 120
// s gets one.
TEST(Productivity, TheFlashNeedsTwoMinutesAtTheBottom) {
    struct Row {
        double absence;  // seconds in longStale
        bool flashes;
    };
    for (Row row : {Row{119, false}, Row{120, true}}) {
        SCOPED_TRACE(row.absence);
        ProductivityDesk d;
        Scenario& s = d.s;
        s.advanceTo(1);
        d.recency({{d.panel, record(d.panel, 3, true)}, {d.monitor, record(d.monitor, 2, false)}});
        s.advanceTo(1 + row.absence);
        s.trace.clear();
        d.recency({{d.panel, record(d.panel, 3, false)}, {d.monitor, record(d.monitor, 2, true)}});
        SCOPED_TRACE(s.trace.dump());
        EXPECT_EQ(s.trace.events(TraceEvent::Kind::overshoot, d.monitor).size(), row.flashes ? 1u : 0u);
        const auto ramps = s.trace.events(TraceEvent::Kind::rampRequest, d.monitor);
        if (row.flashes) {
            // When the flash plays it stands in for the ordinary ramp; without it, a plain 0.35 s
            // ramp to 70 is requested.
            EXPECT_TRUE(ramps.empty());
        } else {
            ASSERT_FALSE(ramps.empty());
            EXPECT_EQ(ramps.back().to, 70);
            EXPECT_DOUBLE_EQ(ramps.back().duration, 0.35);
        }
    }
}

// This row describes a monitor end to end: its recency record, and the hardware level and phase
// expected after 3 s.
struct TierRow {
    const char* name;
    DisplayRecency recency;  // of the monitor (its ID is filled in)
    int level;
    DisplayPhase phase;
};

// Lets GoogleTest print a row by its name instead of by its bytes.
void PrintTo(const TierRow& row, std::ostream* os) { *os << row.name; }

class ProductivityTiers : public ::testing::TestWithParam<TierRow> {};

TEST_P(ProductivityTiers, FloorTwentyPreferredHundred) {
    const TierRow& row = GetParam();
    Scenario s;
    const DisplayID monitor = s.desk.addMonitor(100);
    // Floor 20 and preferred 100 match the pure rule's worked levels, so the hardware should show
    // 100, 88, 64, 40 and 20.
    s.setFloor(monitor, 20);
    s.setPreferred(monitor, 100);
    s.setPreset(DimmingPreset::productivity);
    s.start();
    DisplayRecency recency = row.recency;
    recency.displayID = monitor;
    // Any interaction in the row is moved to 100 s before now, which is past the 30 s focus window
    // but inside the 300 s populated one.
    if (recency.lastInteractionAt) recency.lastInteractionAt = s.runtime.now() - 100s;
    s.send(s.orch().recencyUpdated({{monitor, recency}}));
    // Three seconds lets each ramp finish before the hardware level is read.
    s.advance(3);
    SCOPED_TRACE(s.trace.dump());
    EXPECT_EQ(s.desk.level(monitor), row.level);
    EXPECT_EQ(s.orch().phase(monitor), row.phase);
}

// Empty and longStale end dimmed at their levels, while the higher tiers stay active.
INSTANTIATE_TEST_SUITE_P(
    WorkedLevels, ProductivityTiers,
    ::testing::Values(TierRow{"focused", record(0, 1, true), 100, DisplayPhase::active},
                      TierRow{"gazed", [] { auto r = record(0, 1, false); r.isGazedAt = true; return r; }(), 88,
                              DisplayPhase::active},
                      TierRow{"populated", record(0, 1, false, rt::TimePoint{}), 64, DisplayPhase::active},
                      TierRow{"empty", record(0, 0, false), 40, DisplayPhase::dimmed},
                      TierRow{"longStale", record(0, 2, false), 20, DisplayPhase::dimmed}),
    halvane::testing::rowName);

TEST(Productivity, ARecencyTableWhileAwayOrUnderTheOverlayIsOnlyStored) {
    ProductivityDesk d;
    Scenario& s = d.s;
    s.send(s.orch().awayChanged(true, AwayRestoreMode::cursorAware));
    s.advanceTo(5);
    s.trace.clear();
    // While away, the new table is stored and requests no ramp.
    d.recency({{d.panel, record(d.panel, 3, true)}});
    EXPECT_TRUE(s.trace.events(TraceEvent::Kind::rampRequest).empty()) << s.trace.dump();
}

TEST(Productivity, NightFallingWhileLockedLightsNothing) {
    ProductivityDesk d;
    Scenario& s = d.s;
    // The panel ranks focused and the monitor, with one window and no interaction, ranks longStale
    // before the lock.
    d.recency({{d.panel, record(d.panel, 3, true)}, {d.monitor, record(d.monitor, 1, false)}});
    s.advanceTo(1);
    s.send(s.orch().awayChanged(true, AwayRestoreMode::cursorAware));
    s.advanceTo(5);
    s.trace.clear();
    // Night and the reapplication of floors both arrive while locked; neither may ramp, and the
    // panel stays at its locked 5.
    s.send(s.orch().setNight(true));
    s.send(s.orch().reapplyFloorsToDimmedDisplays());
    s.advanceTo(10);
    EXPECT_TRUE(s.trace.events(TraceEvent::Kind::rampRequest).empty()) << s.trace.dump();
    EXPECT_EQ(s.desk.level(d.panel), 5);
}

// ---- ambient light and time of day -----------------------------------------------------------------------

TEST(Ambient, TwentyLuxSetsEveryLitLevelToTheCurve) {
    Scenario s;
    const DisplayID panel = s.desk.addPanel(80);
    const DisplayID monitor = s.desk.addMonitor(70);
    s.setPreset(DimmingPreset::ambient);
    s.start();
    // 20 lux falls below 50, so the curve gives 15 for every lit display, ramped over 1.5 s.
    s.send(s.orch().ambientLightChanged(20.0));
    s.advance(2);
    SCOPED_TRACE(s.trace.dump());
    for (DisplayID display : {panel, monitor}) {
        EXPECT_EQ(s.orch().activeBrightness(display), 15);
        EXPECT_EQ(s.desk.level(display), 15);
        EXPECT_DOUBLE_EQ(s.trace.events(TraceEvent::Kind::rampRequest, display).back().duration, 1.5);
    }
    // No preferred level is stored, so the ambient level lives only in the orchestrator's memory.
    EXPECT_FALSE(s.storedPreferred(panel)) << "held in memory only";
}

TEST(Ambient, UnderFocusAmbientOnlyAnchorsFollow) {
    Scenario s;
    const DisplayID panel = s.desk.addPanel(80);
    const DisplayID monitor = s.desk.addMonitor(70);
    // Only the anchor follows the light: 3000 lux gives it 100, while the monitor keeps its 70.
    s.setAnchor(panel, true);
    s.setPreset(DimmingPreset::focusAmbient);
    s.start();
    s.send(s.orch().activeDisplayChanged(panel));
    s.send(s.orch().ambientLightChanged(3000.0));
    s.advance(2);
    EXPECT_EQ(s.orch().activeBrightness(panel), 100);
    EXPECT_EQ(s.orch().activeBrightness(monitor), 70);
}

TEST(Ambient, LockedDisplaysStayDimmedAndComeBackAtTheNewLevel) {
    Scenario s;
    const DisplayID panel = s.desk.addPanel(80);
    const DisplayID monitor = s.desk.addMonitor(70);
    s.setPreset(DimmingPreset::ambient);
    s.start();
    s.send(s.orch().awayChanged(true, AwayRestoreMode::cursorAware));
    s.advanceTo(5);
    // Each reading while locked is recorded, but the hardware stays at 5; the last one, 500 lux,
    // gives 60 on the curve.
    for (double lux : {20.0, 25.0, 30.0, 500.0}) {
        s.send(s.orch().ambientLightChanged(lux));
        s.advance(1);
    }
    SCOPED_TRACE(s.trace.dump());
    EXPECT_EQ(s.desk.level(panel), 5);
    EXPECT_EQ(s.desk.level(monitor), 5);
    EXPECT_EQ(s.orch().activeBrightness(monitor), 60) << "recorded for the return";
    s.send(s.orch().awayChanged(false, AwayRestoreMode::cursorAware));
    s.advance(1);
    // On the return the monitor comes back at the recorded 60, not at its old 70.
    EXPECT_EQ(s.desk.level(monitor), 60);
}

TEST(Circadian, TheTargetSetsEveryLitLevelButNotALockedOnesHardware) {
    Scenario s;
    const DisplayID panel = s.desk.addPanel(80);
    const DisplayID monitor = s.desk.addMonitor(40);
    s.setPreset(DimmingPreset::circadian);
    s.start();
    s.trace.clear();
    // A target of 40 ramps the panel from 80 at once; the monitor is already at 40 and gets no
    // ramp. A single snapshot covers both.
    s.send(s.orch().circadianTargetChanged(40));
    s.advance(2);
    SCOPED_TRACE(s.trace.dump());
    EXPECT_EQ(s.trace.ramps(panel), (Ramps{{0.0, 40}}));
    EXPECT_TRUE(s.trace.ramps(monitor).empty()) << "already at 40";
    EXPECT_EQ(s.orch().activeBrightness(monitor), 40);
    EXPECT_EQ(s.trace.snapshots().size(), 1u);

    s.send(s.orch().awayChanged(true, AwayRestoreMode::cursorAware));
    s.advance(2);
    s.trace.clear();
    // While locked, the new target only updates the recorded level; no ramp goes to the hardware.
    s.send(s.orch().circadianTargetChanged(60));
    s.advance(2);
    EXPECT_TRUE(s.trace.events(TraceEvent::Kind::rampRequest).empty());
    EXPECT_EQ(s.orch().activeBrightness(panel), 60);
}

TEST(LevelSignals, NeverRampOrMirrorADisplayWithoutABrightnessPath) {
    struct Row {
        const char* name;
        DimmingPreset preset;
        std::function<rt::Task<void>(DimOrchestrator&)> signal;
    };
    const std::vector<Row> rows{
        {"ambient", DimmingPreset::ambient, [](DimOrchestrator& o) { return o.ambientLightChanged(20.0); }},
        {"circadian", DimmingPreset::circadian, [](DimOrchestrator& o) { return o.circadianTargetChanged(40); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Scenario s;
        const DisplayID panel = s.desk.addPanel(80);
        // This monitor reports no brightness support, so it has no path to carry a level.
        const DisplayID dead = s.desk.addMonitor(50, display::BrightnessSupport::unsupported);
        s.setPreset(row.preset);
        s.start();
        // Forcing every display active makes the unsupported monitor tracked and lit before the
        // signal arrives.
        s.send(s.orch().forceAllActive());  // tracked, lit
        s.trace.clear();
        s.send(row.signal(s.orch()));
        s.advance(2);
        SCOPED_TRACE(s.trace.dump());
        EXPECT_FALSE(s.trace.ramps(panel).empty()) << "the panel follows";
        EXPECT_TRUE(s.trace.events(TraceEvent::Kind::rampRequest, dead).empty());
        EXPECT_TRUE(s.trace.events(TraceEvent::Kind::mirror, dead).empty());
        EXPECT_EQ(s.desk.listedBrightness(dead), 50);
        // The current level stays empty because no level ever reached the unsupported display.
        EXPECT_FALSE(s.orch().currentBrightness(dead)) << "no level that never reached it";
    }
}

TEST(Circadian, NoTargetOrAnotherPresetChangesNothing) {
    Scenario s;
    const DisplayID panel = s.desk.addPanel(80);
    s.setPreset(DimmingPreset::manual);
    s.start();
    s.trace.clear();
    // Under manual the circadian target is ignored, and an empty target changes nothing either; no
    // snapshot is published.
    s.send(s.orch().circadianTargetChanged(40));
    s.send(s.orch().circadianTargetChanged(std::nullopt));
    EXPECT_EQ(s.orch().activeBrightness(panel), 80);
    EXPECT_TRUE(s.trace.snapshots().empty());
}

}  // namespace
}  // namespace halvane::orchestration::testing
