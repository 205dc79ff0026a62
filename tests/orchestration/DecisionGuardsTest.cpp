// The guards that keep a decision from being undone by an older one: attention before bootstrap, levels
// adopted from the hardware, countdowns from before attention returned, dims in flight, re-checks after
// each suspension.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "orchestration/support/Scenario.hpp"
#include "support/RowName.hpp"

namespace halvane::orchestration::testing {
namespace {

using namespace std::chrono_literals;
using Ramps = std::vector<std::pair<double, int>>;

std::string id(DisplayID d) { return std::to_string(d); }

// ---- launch ----------------------------------------------------------------------------------------------

struct LaunchRow {
    const char* name;
    std::optional<int> stored;  // the monitor's stored lit level
    int expectedLit;
};

void PrintTo(const LaunchRow& row, std::ostream* os) { *os << row.name; }

class LaunchUnderInstant : public ::testing::TestWithParam<LaunchRow> {};

TEST_P(LaunchUnderInstant, AttentionBeforeBootstrapIsOnlyRecorded) {
    // The monitors publish before bootstrap. Under instant the monitor dims at once; it must dim from
    // its launch level exactly once, keep its own lit level and leave the stored one alone.
    const LaunchRow& row = GetParam();
    Scenario s;
    const DisplayID panel = s.desk.addPanel(80);
    const DisplayID monitor = s.desk.addMonitor(60);
    if (row.stored) s.setPreferred(monitor, *row.stored);
    s.setPreset(DimmingPreset::instant);
    s.build();
    s.send(s.orch().activeDisplayChanged(panel));
    s.send(s.orch().setFullscreenDisplays({panel}));
    s.send(s.orch().cursorActivity(panel));
    s.send(s.orch().forceAllActive());
    EXPECT_TRUE(s.orch().phases().empty()) << "nothing decided before bootstrap";
    EXPECT_TRUE(s.trace.events(TraceEvent::Kind::rampRequest).empty()) << s.trace.dump();
    EXPECT_EQ(s.orch().currentActiveDisplay(), panel) << "but recorded";

    s.run(s.orch().bootstrap());
    s.advance(5);

    SCOPED_TRACE(s.trace.dump());
    EXPECT_EQ(s.trace.ramps(monitor), (Ramps{{0.0, 5}})) << "one dim, no flash";
    EXPECT_TRUE(s.trace.ramps(panel).empty());
    EXPECT_EQ(s.orch().activeBrightness(monitor), row.expectedLit);
    EXPECT_EQ(s.storedPreferred(monitor), row.stored);
    EXPECT_FALSE(s.trace.hasLog("adopt native change (pre-dim) display=" + id(monitor) + " 70 -> 60"));
    EXPECT_EQ(s.orch().phase(monitor), DisplayPhase::dimmed);
    EXPECT_EQ(s.orch().phase(panel), DisplayPhase::active);
}

INSTANTIATE_TEST_SUITE_P(Rows, LaunchUnderInstant,
                         ::testing::Values(LaunchRow{"storedLevelKept", 70, 70},
                                           LaunchRow{"ownLevelNotAPeers", std::nullopt, 60}),
                         halvane::testing::rowName);

TEST(Launch, AnOverlayReportedBeforeBootstrapHoldsEveryDisplayLit) {
    Scenario s;
    const DisplayID panel = s.desk.addPanel(80);
    const DisplayID monitor = s.desk.addMonitor(70);
    s.setPreset(DimmingPreset::focus);
    s.build();
    s.send(s.orch().overlayChanged(true));
    s.start();
    s.advance(20);
    EXPECT_TRUE(s.trace.events(TraceEvent::Kind::rampRequest).empty()) << s.trace.dump();
    EXPECT_EQ(s.orch().phase(monitor), DisplayPhase::active);
    s.send(s.orch().activeDisplayChanged(panel));
    s.send(s.orch().overlayChanged(false));
    s.advance(10);
    EXPECT_EQ(s.desk.level(monitor), 5) << "counts down once the overlay is gone";
}

TEST(Launch, AFloorFoundAtLaunchIsNotAdoptedByTheFirstDim) {
    // Alone and at its floor: seeded 100 without a ramp. Its first idle dim reads 4, which is what it
    // was found at, not a change the user made.
    Scenario s;
    const DisplayID monitor = s.desk.addMonitor(4);
    s.setPreset(DimmingPreset::focus);
    s.start();
    s.advance(10);
    SCOPED_TRACE(s.trace.dump());
    EXPECT_EQ(s.orch().phase(monitor), DisplayPhase::dimmed);
    ASSERT_EQ(s.desk.readCount(monitor), 1);
    EXPECT_FALSE(s.storedPreferred(monitor));
    EXPECT_EQ(s.orch().activeBrightness(monitor), 100);
    EXPECT_TRUE(s.trace.ramps(monitor).empty()) << "already below its floor";
}

TEST(Adoption, ComparesWithTheLatestLevelNotTheLitLevel) {
    // Lit level 70, but the display was last given 40 (a level of ours, say the ambient curve's): a read
    // of 40 is no outside change; a read of 50 is.
    for (int outside : {40, 50}) {
        Scenario s;
        const DisplayID monitor = s.desk.addMonitor(40);
        s.setPreset(DimmingPreset::focus);
        s.build();
        s.onActor([&](DimOrchestrator& o) {
            Probe::setPhase(o, monitor, DisplayPhase::active);
            Probe::setActiveBrightness(o, monitor, 70);
            Probe::setCurrentBrightness(o, monitor, 40);
        });
        s.desk.setLevelOutside(monitor, outside);
        EXPECT_EQ(s.run(Probe::nativeBrightnessToAdopt(s.orch(), monitor)),
                  outside == 40 ? std::nullopt : std::optional<int>(50))
            << outside;
    }
}

// ---- attention coming back -------------------------------------------------------------------------------

TEST(AttentionReturns, ADisplayAttendedAgainIsNotDimmedByItsOldCountdown) {
    Scenario s;
    const DisplayID panel = s.desk.addPanel(80);
    const DisplayID monitor = s.desk.addMonitor(70);
    s.setPreset(DimmingPreset::focus);
    s.setDimActiveDisplay(DimmingPreset::focus, true);
    s.start();
    s.send(s.orch().activeDisplayChanged(panel));  // t = 0: the monitor counts down to 8
    s.advanceTo(7);
    s.send(s.orch().activeDisplayChanged(monitor));  // by gaze or window focus: no activity follows
    s.advanceTo(30);

    SCOPED_TRACE(s.trace.dump());
    EXPECT_EQ(s.trace.ramps(monitor), (Ramps{{15.0, 5}})) << "its own countdown: 8 s from the return";
    EXPECT_EQ(s.trace.ramps(panel), (Ramps{{8.0, 5}}));
}

// ---- keep-lit decisions stop a dim in flight -------------------------------------------------------------

struct KeepLitRow {
    const char* name;
    std::function<void(Scenario&, DisplayID monitor)> decide;
};

void PrintTo(const KeepLitRow& row, std::ostream* os) { *os << row.name; }

class KeepLitStopsADimInFlight : public ::testing::TestWithParam<KeepLitRow> {};

TEST_P(KeepLitStopsADimInFlight, TheDisplayStaysLit) {
    // An immediate dim of the monitor is waiting for its pre-dim read (0.5 s) when a decision keeps the
    // monitor lit. The monitor's phase stays `active` throughout, so only the decision tells.
    Scenario s;
    const DisplayID panel = s.desk.addPanel(80);
    const DisplayID monitor = s.desk.addMonitor(70);
    s.setPreset(DimmingPreset::manual);
    s.start();
    s.send(s.orch().activeDisplayChanged(panel));
    s.setPreset(DimmingPreset::focus);
    s.desk.setReadLatency(500ms);
    s.trace.clear();
    s.send(Probe::reconcile(s.orch(), true));
    s.advance(0.2);
    ASSERT_EQ(s.orch().phase(monitor), DisplayPhase::active);
    GetParam().decide(s, monitor);
    s.advance(5);

    SCOPED_TRACE(s.trace.dump());
    EXPECT_EQ(s.orch().phase(monitor), DisplayPhase::active);
    EXPECT_TRUE(s.trace.ramps(monitor).empty());
    EXPECT_FALSE(s.trace.hasLog("dim display=" + id(monitor) + " -> 5"));
    EXPECT_EQ(s.desk.level(monitor), 70);
}

INSTANTIATE_TEST_SUITE_P(
    Decisions, KeepLitStopsADimInFlight,
    ::testing::Values(
        KeepLitRow{"presetKeepsEveryDisplayLit",
                   [](Scenario& s, DisplayID) {
                       s.setPreset(DimmingPreset::manual);
                       s.send(Probe::reconcile(s.orch(), false));
                   }},
        KeepLitRow{"anchor",
                   [](Scenario& s, DisplayID monitor) {
                       s.setAnchor(monitor, true);
                       s.send(Probe::reconcile(s.orch(), false));
                   }},
        KeepLitRow{"forceAllActive", [](Scenario& s, DisplayID) { s.send(s.orch().forceAllActive()); }}),
    halvane::testing::rowName);

// The same race through the operations that dim at once (a preset change, a display configuration change):
// while the monitor's dim waits for its pre-dim read, a decision that keeps it lit arrives. The read
// returns with the monitor's phase unchanged (`active`), so only the decision itself can stop the dim.
TEST(KeepLitStopsAnImmediateDim, ForEveryTriggerAndDecision) {
    struct Trigger {
        const char* name;
        std::function<rt::Task<void>(DimOrchestrator&)> start;
    };
    struct Decision {
        const char* name;
        std::function<rt::Task<void>(DimOrchestrator&, DisplayID monitor)> keepLit;
    };
    const std::vector<Trigger> triggers{
        {"presetChanged", [](DimOrchestrator& o) { return o.presetChanged(); }},
        {"displayConfigChanged", [](DimOrchestrator& o) { return o.displayConfigChanged(); }},
    };
    const std::vector<Decision> decisions{
        {"forceAllActive", [](DimOrchestrator& o, DisplayID) { return o.forceAllActive(); }},
        {"userSetBrightness", [](DimOrchestrator& o, DisplayID m) { return o.userSetBrightness(70, m); }},
        {"systemWillSleep", [](DimOrchestrator& o, DisplayID) { return o.systemWillSleep(); }},
    };
    for (const Trigger& trigger : triggers) {
        for (const Decision& decision : decisions) {
            SCOPED_TRACE(std::string(trigger.name) + " then " + decision.name);
            Scenario s;
            const DisplayID panel = s.desk.addPanel(80);
            const DisplayID monitor = s.desk.addMonitor(70);
            s.setPreset(DimmingPreset::manual);
            s.start();
            s.send(s.orch().activeDisplayChanged(panel));
            s.setPreset(DimmingPreset::focus);  // the monitor is due to dim at once
            s.desk.setReadLatency(500ms);
            s.trace.clear();
            s.send(trigger.start(s.orch()));
            s.advance(0.2);  // its read is on its way
            ASSERT_EQ(s.orch().phase(monitor), DisplayPhase::active);
            s.send(decision.keepLit(s.orch(), monitor));
            s.advance(5);

            SCOPED_TRACE(s.trace.dump());
            EXPECT_EQ(s.orch().phase(monitor), DisplayPhase::active);
            EXPECT_FALSE(s.trace.hasLog("dim display=" + id(monitor) + " -> 5"));
            EXPECT_EQ(s.desk.level(monitor), 70);
        }
    }
}

// ---- re-checks after a suspension ------------------------------------------------------------------------

// Panel and two monitors under focus, attention on the panel since t = 0: both monitors dimmed at 8.
struct ThreeDisplays {
    explicit ThreeDisplays(bool selfDim = false) {
        panel = s.desk.addPanel(80);
        left = s.desk.addMonitor(70);
        right = s.desk.addMonitor(70);
        s.setPreset(DimmingPreset::focus);
        s.setDimActiveDisplay(DimmingPreset::focus, selfDim);
        s.start();
        s.send(s.orch().activeDisplayChanged(panel));
        s.advanceTo(10);
    }
    Scenario s;
    DisplayID panel = 0;
    DisplayID left = 0;
    DisplayID right = 0;
};

TEST(ReChecks, ActivityThatRestoredUnderAnOverlayDoesNotReArm) {
    ThreeDisplays d(true);
    Scenario& s = d.s;
    ASSERT_EQ(s.orch().phase(d.panel), DisplayPhase::dimmed) << "dimmed itself at 8";
    s.desk.setWriteLatency(200ms);
    s.send(s.orch().cursorActivity(d.panel));  // restores the panel, then would re-arm its countdown
    s.advance(0.1);
    s.send(s.orch().overlayChanged(true));
    s.advance(1);
    SCOPED_TRACE(s.trace.dump());
    EXPECT_EQ(s.orch().phase(d.panel), DisplayPhase::active);
    EXPECT_FALSE(s.orch().idleDeadline(d.panel)) << "no countdown while the overlay shows";
}

TEST(ReChecks, ReconcileThatRestoredASelfDimmedDisplayUnderAnOverlayDoesNotReArm) {
    ThreeDisplays d(true);
    Scenario& s = d.s;
    ASSERT_EQ(s.orch().phase(d.panel), DisplayPhase::dimmed);
    s.desk.setWriteLatency(200ms);
    s.send(s.orch().activeDisplayChanged(d.panel));  // same display, dimmed: reconcile restores it
    s.advance(0.1);
    s.send(s.orch().overlayChanged(true));
    s.advance(1);
    SCOPED_TRACE(s.trace.dump());
    EXPECT_EQ(s.orch().phase(d.panel), DisplayPhase::active);
    EXPECT_FALSE(s.orch().idleDeadline(d.panel));
}

TEST(ReChecks, AnOverlayHiddenWhileItsRestoresRunStopsThem) {
    ThreeDisplays d;
    Scenario& s = d.s;
    s.desk.setWriteLatency(200ms);
    s.send(s.orch().overlayChanged(true));  // restores left (on its way until 10.2), then right
    s.advanceTo(10.1);
    s.send(s.orch().overlayChanged(false));  // reconcile: left counts down again, right stays dimmed
    s.advanceTo(40);
    SCOPED_TRACE(s.trace.dump());
    EXPECT_EQ(s.trace.ramps(d.right), (Ramps{{8.0, 5}}));
    EXPECT_EQ(s.orch().phase(d.right), DisplayPhase::dimmed);
    EXPECT_EQ(s.desk.level(d.right), 5);
    EXPECT_EQ(s.desk.level(d.left), 5);
}

TEST(ReChecks, ReconcileStopsWhenTheUserGoesAwayMidPass) {
    ThreeDisplays d;
    Scenario& s = d.s;
    s.setPreset(DimmingPreset::manual);
    s.desk.setWriteLatency(200ms);
    s.send(Probe::reconcile(s.orch(), false));  // restores left, then would restore right
    s.advance(0.1);
    s.onActor([](DimOrchestrator& o) { Probe::setAway(o, true); });
    s.advance(2);
    SCOPED_TRACE(s.trace.dump());
    EXPECT_EQ(s.orch().phase(d.right), DisplayPhase::dimmed);
    EXPECT_EQ(s.desk.level(d.right), 5);
}

// A monitor lit at 70, known at that level, behind a driver whose requests take 200 ms.
DisplayID slowLitMonitor(Scenario& s) {
    const DisplayID m = s.desk.addMonitor(70);
    s.setPreset(DimmingPreset::focus);
    s.build();
    s.onActor([&](DimOrchestrator& o) {
        Probe::setPhase(o, m, DisplayPhase::active);
        Probe::setActiveBrightness(o, m, 70);
        Probe::setCurrentBrightness(o, m, 70);
    });
    s.desk.setWriteLatency(200ms);
    return m;
}

TEST(ReChecks, AnOlderLevelChangeFinishingLateDoesNotRecordItsLevel) {
    // Dim (5) and restore (70) are both on their way; the dim lands first. A dim asked for before the
    // restore lands must still go to the hardware: the display is on its way to 70, not at 5.
    Scenario s;
    const DisplayID m = slowLitMonitor(s);
    s.send(Probe::dim(s.orch(), m, false));
    s.advanceTo(0.1);
    s.send(Probe::restore(s.orch(), m));
    s.advanceTo(0.25);
    EXPECT_EQ(s.orch().currentBrightness(m), 70) << "the older change recorded nothing";
    s.send(Probe::dim(s.orch(), m, false));
    s.advanceTo(5);
    SCOPED_TRACE(s.trace.dump());
    EXPECT_EQ(s.desk.level(m), 5);
    EXPECT_EQ(s.orch().currentBrightness(m), 5);
}

TEST(ReChecks, TheDimTargetIsTakenFromTheLevelOnItsWay) {
    // A change to 3 is on its way (below the floor of 5); a dim asked for meanwhile stays at 3.
    Scenario s;
    const DisplayID m = slowLitMonitor(s);
    s.send(Probe::applyBrightness(s.orch(), 3, m, 0.35));
    s.advanceTo(0.1);
    s.send(Probe::dim(s.orch(), m, false));
    s.advanceTo(5);
    SCOPED_TRACE(s.trace.dump());
    EXPECT_TRUE(s.trace.hasLog("dim display=" + id(m) + " -> 3"));
    EXPECT_EQ(s.desk.level(m), 3);
}

}  // namespace
}  // namespace halvane::orchestration::testing
