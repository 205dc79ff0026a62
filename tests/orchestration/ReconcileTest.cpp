// Reconcile: the per-display decision table, lit-level seeding and the gates.

#include <gtest/gtest.h>

#include "orchestration/support/Scenario.hpp"
#include "support/RowName.hpp"

namespace halvane::orchestration::testing {
namespace {

// waitingWithCountdown: an idle countdown started while the display was unattended;
// waitingWithOwnCountdown: the attended display's own countdown (scheduleActiveIdle).
enum class Phase { none, active, waitingWithCountdown, waitingWithOwnCountdown, waitingWithoutCountdown, dimmed };
enum class Attention { none, activeDisplay, fullscreen, media, gazeHeld };
enum class Outcome {
    unchanged,         // phase, countdown and level as arranged
    restored,          // active, no countdown, lit level
    countdown,         // a fresh idle countdown of the preset's time-out
    dimmedNow,         // dimmed to the floor at once, no countdown
    selfCountdown,     // the active display's own countdown (at least 2 s)
    restoredAndSelf,   // restored, then its own countdown
    rankedEmpty,       // productivity: ranked with no recency, the `empty` tier (floor + a quarter, dimmed)
};

struct Row {
    const char* name;
    DimmingPreset preset;
    bool anchor;
    bool selfDim;  // "dimActiveDisplay_" of the preset
    Attention attention;
    Phase phase;
    bool immediate;
    Outcome expected;
};

constexpr int kLit = 70;
constexpr int kFloor = 5;

double presetTimeout(DimmingPreset preset) { return settings::defaultIdleTimeout(preset); }

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class ReconcileDecision : public ::testing::TestWithParam<Row> {};

TEST_P(ReconcileDecision, DecidesAsTheRowSays) {
    const Row& row = GetParam();
    Scenario s;
    const DisplayID panel = s.desk.addPanel(80);
    const DisplayID subject = s.desk.addMonitor(row.phase == Phase::dimmed ? kFloor : kLit);
    s.setPreferred(subject, kLit);
    s.setPreset(row.preset);
    s.setAnchor(subject, row.anchor);
    s.setDimActiveDisplay(row.preset, row.selfDim);
    s.build();

    const rt::TimePoint far = s.runtime.now() + std::chrono::hours(1);
    s.onActor([&](DimOrchestrator& o) {
        Probe::setCurrentActiveDisplay(o, row.attention == Attention::activeDisplay ? subject : panel);
        if (row.attention == Attention::fullscreen) Probe::setFullscreen(o, {subject});
        if (row.attention == Attention::media) Probe::setMedia(o, {subject});
        if (row.attention == Attention::gazeHeld) Probe::setGazeHeld(o, {subject});
        // The subject's active display is the subject itself when a set holds it (it is also the pointer's).
        if (row.attention != Attention::none) Probe::setCurrentActiveDisplay(o, subject);
        switch (row.phase) {
            case Phase::none: break;
            case Phase::active:
                Probe::setPhase(o, subject, DisplayPhase::active);
                Probe::setCurrentBrightness(o, subject, kLit);
                break;
            case Phase::waitingWithCountdown:
                Probe::installCountdown(o, subject, far);
                Probe::setCurrentBrightness(o, subject, kLit);
                break;
            case Phase::waitingWithOwnCountdown:
                Probe::installOwnCountdown(o, subject, far);
                Probe::setCurrentBrightness(o, subject, kLit);
                break;
            case Phase::waitingWithoutCountdown:
                Probe::setPhase(o, subject, DisplayPhase::waitingToIdle);
                Probe::setCurrentBrightness(o, subject, kLit);
                break;
            case Phase::dimmed:
                Probe::setPhase(o, subject, DisplayPhase::dimmed);
                Probe::setCurrentBrightness(o, subject, kFloor);
                break;
        }
    });
    DimOrchestrator& o = s.orch();
    const std::optional<DisplayPhase> phaseBefore = o.phase(subject);
    const std::int64_t generationBefore = o.idleGeneration(subject);
    const std::optional<rt::TimePoint> deadlineBefore = o.idleDeadline(subject);
    const rt::TimePoint now = s.runtime.now();
    s.trace.clear();

    s.run(Probe::reconcile(o, row.immediate));
    s.advance(1.0);  // ramps end; no countdown of the table is due this soon

    SCOPED_TRACE(s.trace.dump());
    const auto ramps = s.trace.ramps(subject);
    if (row.preset != DimmingPreset::productivity) {
        EXPECT_EQ(o.activeBrightness(subject), kLit) << "seeded from the stored preferred level";
    }
    switch (row.expected) {
        case Outcome::unchanged:
            EXPECT_EQ(o.phase(subject), phaseBefore);
            EXPECT_EQ(o.idleGeneration(subject), generationBefore);
            EXPECT_EQ(o.idleDeadline(subject), deadlineBefore);
            EXPECT_TRUE(ramps.empty());
            break;
        case Outcome::restored:
            EXPECT_EQ(o.phase(subject), DisplayPhase::active);
            EXPECT_FALSE(o.idleDeadline(subject));
            if (row.phase == Phase::dimmed || row.phase == Phase::none) {
                ASSERT_EQ(ramps.size(), 1u);
                EXPECT_EQ(ramps[0].second, kLit);
            } else {
                EXPECT_TRUE(ramps.empty()) << "already at its lit level";
            }
            EXPECT_EQ(s.desk.level(subject), kLit);
            break;
        case Outcome::countdown:
            EXPECT_EQ(o.phase(subject), DisplayPhase::waitingToIdle);
            EXPECT_GT(o.idleGeneration(subject), generationBefore);
            EXPECT_EQ(o.idleDeadline(subject), now + rt::seconds(presetTimeout(row.preset)));
            EXPECT_TRUE(ramps.empty());
            break;
        case Outcome::dimmedNow:
            EXPECT_EQ(o.phase(subject), DisplayPhase::dimmed);
            EXPECT_FALSE(o.idleDeadline(subject));
            ASSERT_EQ(ramps.size(), 1u);
            EXPECT_EQ(ramps[0].second, kFloor);
            break;
        case Outcome::rankedEmpty:
            EXPECT_EQ(o.phase(subject), DisplayPhase::dimmed);
            ASSERT_EQ(ramps.size(), 1u);
            EXPECT_EQ(ramps[0].second, kFloor + 16);  // 5 + (70 - 5) * 0.25, rounded
            break;
        case Outcome::selfCountdown:
        case Outcome::restoredAndSelf:
            EXPECT_EQ(o.phase(subject), DisplayPhase::waitingToIdle);
            EXPECT_GT(o.idleGeneration(subject), generationBefore);
            EXPECT_EQ(o.idleDeadline(subject), now + rt::seconds(std::max(2.0, presetTimeout(row.preset))));
            if (row.expected == Outcome::restoredAndSelf) {
                ASSERT_EQ(ramps.size(), 1u);
                EXPECT_EQ(ramps[0].second, kLit);
            } else {
                EXPECT_TRUE(ramps.empty());
            }
            break;
    }
}

using P = DimmingPreset;
using A = Attention;
using Ph = Phase;
using O = Outcome;

INSTANTIATE_TEST_SUITE_P(
    Table, ReconcileDecision,
    ::testing::Values(
        // Presets that keep every display lit.
        Row{"manualUntrackedIsRestored", P::manual, false, false, A::none, Ph::none, false, O::restored},
        Row{"manualActiveStays", P::manual, false, false, A::none, Ph::active, true, O::unchanged},
        Row{"manualWaitingIsRestoredAndCancelled", P::manual, false, false, A::none, Ph::waitingWithCountdown, false,
            O::restored},
        Row{"manualDimmedIsRestored", P::manual, false, false, A::none, Ph::dimmed, true, O::restored},
        Row{"circadianDimmedIsRestored", P::circadian, false, false, A::none, Ph::dimmed, false, O::restored},
        Row{"presentingWaitingIsRestored", P::presenting, false, false, A::none, Ph::waitingWithoutCountdown, false,
            O::restored},
        Row{"ambientSelfDimFlagIgnored", P::ambient, false, true, A::activeDisplay, Ph::active, false, O::unchanged},
        // Anchors: kept lit under focus, instant and focusAmbient; dimmed under spotlight and theater.
        Row{"focusAnchorStaysLit", P::focus, true, false, A::none, Ph::active, true, O::unchanged},
        Row{"focusAnchorWaitingIsRestored", P::focus, true, false, A::none, Ph::waitingWithCountdown, false,
            O::restored},
        Row{"instantAnchorDimmedIsRestored", P::instant, true, false, A::none, Ph::dimmed, false, O::restored},
        Row{"focusAmbientAnchorUntrackedIsRestored", P::focusAmbient, true, false, A::none, Ph::none, false,
            O::restored},
        Row{"theaterAnchorIdles", P::theater, true, false, A::none, Ph::active, false, O::countdown},
        Row{"spotlightAnchorDimsAtOnce", P::spotlight, true, false, A::none, Ph::active, true, O::dimmedNow},
        // Attended displays are lit; a first-seen attended display gets no phase.
        Row{"attendedUntrackedGetsNoPhase", P::focus, false, false, A::activeDisplay, Ph::none, false, O::unchanged},
        Row{"attendedActiveStays", P::focus, false, false, A::activeDisplay, Ph::active, true, O::unchanged},
        Row{"attendedWaitingIsRestored", P::focus, false, false, A::activeDisplay, Ph::waitingWithCountdown, false,
            O::restored},
        Row{"attendedDimmedIsRestored", P::focus, false, false, A::activeDisplay, Ph::dimmed, true, O::restored},
        Row{"fullscreenDimmedIsRestored", P::theater, false, false, A::fullscreen, Ph::dimmed, false, O::restored},
        Row{"mediaWaitingIsRestored", P::spotlight, false, false, A::media, Ph::waitingWithCountdown, true,
            O::restored},
        Row{"gazeHeldDimmedIsRestored", P::focus, false, false, A::gazeHeld, Ph::dimmed, false, O::restored},
        // Not attended under an idle-dimming preset.
        Row{"unattendedActiveIdles", P::focus, false, false, A::none, Ph::active, false, O::countdown},
        Row{"unattendedUntrackedIdles", P::spotlight, false, false, A::none, Ph::none, false, O::countdown},
        Row{"unattendedActiveDimsAtOnce", P::focus, false, false, A::none, Ph::active, true, O::dimmedNow},
        Row{"unattendedUntrackedDimsAtOnce", P::instant, false, false, A::none, Ph::none, true, O::dimmedNow},
        Row{"unattendedWaitingRunsOn", P::focus, false, false, A::none, Ph::waitingWithCountdown, true,
            O::unchanged},
        Row{"unattendedDimmedStays", P::theater, false, false, A::none, Ph::dimmed, true, O::unchanged},
        // Waiting without any countdown (all countdowns were cancelled): idles again instead of staying lit.
        Row{"waitingWithoutCountdownIdles", P::focus, false, false, A::none, Ph::waitingWithoutCountdown, false,
            O::countdown},
        Row{"waitingWithoutCountdownDimsAtOnce", P::focus, false, false, A::none, Ph::waitingWithoutCountdown, true,
            O::dimmedNow},
        // The active display that may dim itself.
        Row{"selfDimActiveGetsOwnCountdown", P::focus, false, true, A::activeDisplay, Ph::active, false,
            O::selfCountdown},
        Row{"selfDimUntrackedGetsOwnCountdown", P::spotlight, false, true, A::activeDisplay, Ph::none, true,
            O::selfCountdown},
        Row{"selfDimOwnCountdownRunsOn", P::focus, false, true, A::activeDisplay, Ph::waitingWithOwnCountdown, true,
            O::unchanged},
        // A countdown from the time the display was unattended would dim it under its own minimum.
        Row{"selfDimStaleCountdownIsReplaced", P::focus, false, true, A::activeDisplay, Ph::waitingWithCountdown,
            false, O::selfCountdown},
        Row{"selfDimWaitingWithoutCountdownRearms", P::theater, false, true, A::activeDisplay,
            Ph::waitingWithoutCountdown, false, O::selfCountdown},
        Row{"selfDimDimmedIsRestoredAndRearmed", P::focus, false, true, A::activeDisplay, Ph::dimmed, false,
            O::restoredAndSelf},
        Row{"selfDimButFullscreenIsAttended", P::focus, false, true, A::fullscreen, Ph::dimmed, false, O::restored},
        Row{"selfDimAnchorStaysLit", P::focus, true, true, A::activeDisplay, Ph::active, false, O::unchanged},
        // Productivity ranks displays in a pass of its own instead of the table.
        Row{"productivityHandsOver", P::productivity, false, false, A::none, Ph::dimmed, true, O::rankedEmpty}),
    halvane::testing::rowName);

// ---- gates, seeding and the list -----------------------------------------------------------------------

class ReconcileTest : public ::testing::Test {
protected:
    Scenario s;
};

TEST_F(ReconcileTest, AwayOrOverlayChangesNothingEvenImmediately) {
    for (bool overlay : {false, true}) {
        Scenario sc;
        const DisplayID panel = sc.desk.addPanel(80);
        const DisplayID monitor = sc.desk.addMonitor(70);
        sc.setPreset(DimmingPreset::focus);
        sc.build();
        DimOrchestrator& o = sc.orch();
        sc.onActor([&](DimOrchestrator& orch) {
            Probe::setCurrentActiveDisplay(orch, panel);
            Probe::setAway(orch, !overlay);
        });
        if (overlay) sc.run(o.overlayChanged(true));  // lights every display itself
        const auto phases = o.phases();
        sc.trace.clear();
        sc.run(Probe::reconcile(o, true));
        sc.advance(20.0);
        EXPECT_EQ(o.phases(), phases) << (overlay ? "overlay" : "away");
        EXPECT_FALSE(o.activeBrightness(monitor)) << "not even seeded";
        EXPECT_TRUE(sc.trace.events(TraceEvent::Kind::rampRequest).empty()) << sc.trace.dump();
    }
}

TEST_F(ReconcileTest, UnsupportedDisplayGetsNeitherLevelNorPhase) {
    s.desk.addPanel(80);
    const DisplayID dead = s.desk.addMonitor(50, display::BrightnessSupport::unsupported);
    s.setPreset(DimmingPreset::manual);
    s.build();
    s.run(Probe::reconcile(s.orch(), true));
    EXPECT_FALSE(s.orch().phase(dead));
    EXPECT_FALSE(s.orch().activeBrightness(dead));
    EXPECT_TRUE(s.trace.ramps(dead).empty());
}

TEST_F(ReconcileTest, SeedsLitLevelsInOrder) {
    // Listed 6 with floor 5: looks like a floor, no stored level, no peers -> 100 and the message.
    // Listed 8 with floor 5: taken as it is.
    struct SeedRow {
        int listed;
        std::optional<int> stored;
        std::vector<int> peers;  // lit levels other displays already have
        int expected;
        bool logsFloorMessage;
    };
    const std::vector<SeedRow> rows{
        {6, std::nullopt, {}, 100, true},
        {8, std::nullopt, {}, 8, false},
        {7, std::nullopt, {}, 100, true},  // 7 <= 5 + 2
        {3, 90, {40, 70}, 90, false},      // the stored level comes first
        {3, std::nullopt, {40, 70}, 70, false},  // then the highest peer
        {60, std::nullopt, {40}, 40, false},     // a peer wins over the listed level
        {150, 250, {}, 100, false},              // a stored level is clamped
    };
    for (const SeedRow& row : rows) {
        Scenario sc;
        std::vector<DisplayID> peers;
        for (std::size_t i = 0; i < row.peers.size(); ++i) peers.push_back(sc.desk.addMonitor(row.peers[i]));
        const DisplayID fresh = sc.desk.addMonitor(row.listed);
        if (row.stored) sc.defaults->set("preferredBrightnessByDisplay",
                                         rt::Dictionary{{sc.settings->stableKey(fresh), rt::Value(*row.stored)}});
        sc.setPreset(DimmingPreset::manual);
        sc.build();
        sc.onActor([&](DimOrchestrator& o) {
            for (std::size_t i = 0; i < peers.size(); ++i) Probe::setActiveBrightness(o, peers[i], row.peers[i]);
        });
        sc.run(Probe::reconcile(sc.orch(), false));
        EXPECT_EQ(sc.orch().activeBrightness(fresh), row.expected) << "listed " << row.listed;
        const std::string message = "seed: readback " + std::to_string(row.listed) + " for display=" +
                                    std::to_string(fresh) + " looks like a dim floor -> 100";
        EXPECT_EQ(sc.trace.hasLog(message), row.logsFloorMessage) << sc.trace.dump();
    }
}

TEST_F(ReconcileTest, PeersAreTakenBeforeTheLoopAndNotFromDisplaysSeededInIt) {
    // Two new displays, neither with a lit level: the second does not borrow the first's fresh seed.
    const DisplayID first = s.desk.addMonitor(90);
    const DisplayID second = s.desk.addMonitor(4);
    s.setPreset(DimmingPreset::manual);
    s.build();
    s.run(Probe::reconcile(s.orch(), false));
    EXPECT_EQ(s.orch().activeBrightness(first), 90);
    EXPECT_EQ(s.orch().activeBrightness(second), 100);
}

TEST_F(ReconcileTest, DisplaysNoLongerListedAreNotVisited) {
    s.desk.addPanel(80);
    s.setPreset(DimmingPreset::manual);
    s.build();
    const DisplayID gone = 42;
    s.onActor([&](DimOrchestrator& o) { Probe::installCountdown(o, gone, s.runtime.now() + std::chrono::hours(1)); });
    s.run(Probe::reconcile(s.orch(), true));
    EXPECT_EQ(s.orch().phase(gone), DisplayPhase::waitingToIdle);
    EXPECT_TRUE(s.orch().idleDeadline(gone));
}

TEST_F(ReconcileTest, APresetChangeWhileReconcilingStopsTheOldPass) {
    // The list read takes a while; the user switches to manual meanwhile. The old focus pass must not go
    // on to start countdowns the manual preset does not want.
    const DisplayID panel = s.desk.addPanel(80);
    const DisplayID monitor = s.desk.addMonitor(70);
    s.setPreset(DimmingPreset::focus);
    s.build();
    s.onActor([&](DimOrchestrator& o) {
        Probe::setCurrentActiveDisplay(o, panel);
        Probe::setPhase(o, monitor, DisplayPhase::active);
    });
    s.desk.setListLatency(std::chrono::milliseconds(100));
    s.send(Probe::reconcile(s.orch(), false));
    s.advance(0.05);
    s.setPreset(DimmingPreset::manual);
    s.advance(1.0);
    EXPECT_EQ(s.orch().phase(monitor), DisplayPhase::active) << s.trace.dump();
    EXPECT_FALSE(s.orch().idleDeadline(monitor));
}

TEST_F(ReconcileTest, AnOverlayShownWhileReconcilingStopsThePass) {
    const DisplayID panel = s.desk.addPanel(80);
    const DisplayID left = s.desk.addMonitor(70);
    const DisplayID right = s.desk.addMonitor(70);
    s.setPreset(DimmingPreset::focus);
    s.build();
    s.onActor([&](DimOrchestrator& o) {
        Probe::setCurrentActiveDisplay(o, panel);
        Probe::setPhase(o, left, DisplayPhase::active);
        Probe::setPhase(o, right, DisplayPhase::active);
    });
    s.desk.setListLatency(std::chrono::milliseconds(100));
    s.send(Probe::reconcile(s.orch(), true));  // will dim left and right at once
    s.advance(0.05);
    s.send(s.orch().overlayChanged(true));
    s.advance(5.0);
    EXPECT_EQ(s.orch().phase(left), DisplayPhase::active) << s.trace.dump();
    EXPECT_EQ(s.orch().phase(right), DisplayPhase::active);
    EXPECT_EQ(s.desk.level(left), 70);
    EXPECT_EQ(s.desk.level(right), 70);
}

TEST_F(ReconcileTest, AnImmediateDimWaitingForItsReadStopsWhenTheOverviewAppears) {
    // The display is lit and active, so showing the overview has nothing to restore on it; the dim that
    // was already reading its level must still not darken it under the overview.
    const DisplayID panel = s.desk.addPanel(80);
    const DisplayID monitor = s.desk.addMonitor(70);
    s.setPreset(DimmingPreset::focus);
    s.build();
    s.onActor([&](DimOrchestrator& o) {
        Probe::setCurrentActiveDisplay(o, panel);
        Probe::setPhase(o, panel, DisplayPhase::active);
        Probe::setPhase(o, monitor, DisplayPhase::active);
    });
    s.desk.setReadLatency(std::chrono::milliseconds(500));
    s.send(Probe::reconcile(s.orch(), true));
    s.advance(0.2);
    s.send(s.orch().overlayChanged(true));
    s.advance(5.0);
    EXPECT_EQ(s.orch().phase(monitor), DisplayPhase::active) << s.trace.dump();
    EXPECT_TRUE(s.trace.ramps(monitor).empty());
}

TEST_F(ReconcileTest, AnExemptDisplayIsNotDimmedByItsCountdownWhileItIsRestored) {
    // A waiting display becomes exempt (made an anchor under focus). Its countdown is due while the
    // restore is on its way to the hardware; it must not dim the display the restore just lit.
    const DisplayID panel = s.desk.addPanel(80);
    const DisplayID monitor = s.desk.addMonitor(70);
    s.setPreset(DimmingPreset::focus);
    s.setFollowNative(false);  // the countdown's dim then has nothing to wait for
    s.build();
    s.onActor([&](DimOrchestrator& o) {
        Probe::setCurrentActiveDisplay(o, panel);
        Probe::setPhase(o, panel, DisplayPhase::active);
        Probe::setActiveBrightness(o, monitor, 70);
        Probe::setCurrentBrightness(o, monitor, 60);  // the restore has a ramp to request
        Probe::installCountdown(o, monitor, s.runtime.now() + std::chrono::milliseconds(50));
    });
    s.setAnchor(monitor, true);
    s.desk.setWriteLatency(std::chrono::milliseconds(200));
    s.send(Probe::reconcile(s.orch(), false));
    s.advance(2.0);
    EXPECT_EQ(s.orch().phase(monitor), DisplayPhase::active) << s.trace.dump();
    EXPECT_EQ(s.desk.level(monitor), 70);
}

}  // namespace
}  // namespace halvane::orchestration::testing
