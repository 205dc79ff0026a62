// The coordinator between the attention signals and the orchestrator: which signal reaches which
// orchestrator operation, when, and through which filter; away and gaze arbitration; bootstrap, the drift
// audit, sleep and wake; the notify operations. The orchestrator here only records what reaches it.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "orchestration/DimOrchestratorCoordinator.hpp"
#include "orchestration/support/RecordingOrchestrator.hpp"
#include "orchestration/support/SignalFeed.hpp"
#include "platform/sim/SimPowerEvents.hpp"
#include "runtime/DefaultsStore.hpp"
#include "runtime/Log.hpp"
#include "runtime/NotificationCenter.hpp"
#include "runtime/Published.hpp"
#include "runtime/Subject.hpp"
#include "runtime/VirtualRuntime.hpp"
#include "settings/SettingsKeys.hpp"
#include "settings/SettingsStore.hpp"

namespace halvane::orchestration {
namespace {

using namespace std::chrono_literals;
using platform::DisplayID;
using testing::RecordingOrchestrator;
using Names = std::vector<std::string>;
using Displays = std::set<DisplayID>;

class Coordinator : public ::testing::Test, protected testing::SignalFeed {
protected:
    // Virtual time: nothing scheduled runs until a test calls runUntilIdle or advance, so every
    // timing check below reads exact virtual seconds.
    rt::VirtualRuntime rt;
    // The defaults must be declared before `settings`, which is built on them. Tests write
    // straight into them, and the running coordinator sees the change.
    std::unique_ptr<rt::DefaultsStore> defaults = rt::DefaultsStore::inMemory();
    settings::SettingsStore settings{*defaults};
    rt::NotificationCenter notifications;
    // Tests drive sleep and wake here, then inspect whether sleep is held, when it was released
    // and whether anyone still observes it.
    platform::sim::SimPowerEvents power{rt};
    // Shared with the coordinator. It keeps each call's operation name and arrival time in `calls`
    // until take() or clear() drops them.
    std::shared_ptr<RecordingOrchestrator> orchestrator = std::make_shared<RecordingOrchestrator>(rt);

    // Empty until build(). Resetting it releases the coordinator, which ends its forwarding, its
    // timers and its power observation.
    std::shared_ptr<DimOrchestratorCoordinator> coordinator;
    // The display list (view model) the snapshots go to; none unless a test sets it.
    std::weak_ptr<display::DisplayManagerViewModel> displayList;

    void set(const char* key, bool value) { defaults->set(key, value); }
    // The string overload needs a std::string value. A bare literal would convert to bool as a
    // standard conversion and pick the other overload.
    void set(const std::string& key, const std::string& value) { defaults->set(key, value); }

    // The signals come from the feed; only the display list is added here.
    void build() {
        DimOrchestratorCoordinator::Signals s = signals();
        s.displayManager = displayList;
        coordinator = DimOrchestratorCoordinator::create(rt, orchestrator, std::move(s), power, settings, notifications);
        // Running until idle lets the construction-time forwards reach the orchestrator before the
        // test's first take().
        rt.runUntilIdle();
    }

    // The calls starting with `prefix` recorded since the last look; they are forgotten, the others kept.
    Names take(const std::string& prefix = "") {
        Names out = orchestrator->names(prefix);
        auto& calls = orchestrator->calls;
        // `rfind(prefix, 0) == 0` is a starts-with test. The default empty prefix matches every
        // call, so take() empties the record.
        std::erase_if(calls, [&](const RecordingOrchestrator::Call& c) { return c.operation.rfind(prefix, 0) == 0; });
        return out;
    }

    // The virtual seconds at which the calls starting with `prefix` arrived.
    std::vector<double> times(const std::string& prefix) const {
        std::vector<double> out;
        for (const auto& call : orchestrator->calls) {
            if (call.operation.rfind(prefix, 0) == 0) {
                // Seconds are measured from `start`, which tests reset after build() so that 0.0
                // means "when the test began sending".
                out.push_back(std::chrono::duration<double>(call.at - start).count());
            }
        }
        return out;
    }

    // Declared after `rt` and initialised in declaration order, so the runtime already exists when
    // its clock is read.
    rt::TimePoint start = rt.now();
};

TEST_F(Coordinator, ConstructionForwardsTheCurrentValuesButNoPresetChange) {
    // Set before build(), so the values forwarded at construction are these rather than the feed's
    // initial ones.
    lux.set(12.0);
    night.set(true);
    build();
    // Rows in construction order; the presence, attention and head-motion defaults change nothing.
    EXPECT_EQ(take(), (Names{"activeDisplayChanged(none)", "luxUpdated(12)", "circadianUpdated(none)",
                             "dayNightChanged(true)", "overlayChanged(false)", "fullscreenDisplaysChanged({})",
                             "mediaActiveDisplaysChanged({})", "recencyUpdated", "installSnapshotSink",
                             "gazeHeldDisplaysChanged({})"}));

    preset.set(settings::DimmingPreset::focus);
    rt.runUntilIdle();
    // Only one presetChanged is expected: the coordinator drops a repeated preset instead of
    // forwarding it.
    preset.set(settings::DimmingPreset::focus);  // the same preset again
    rt.runUntilIdle();
    EXPECT_EQ(take("preset"), Names{"presetChanged"});
}

// The snapshot sink keeps the display list weakly, with exactly one reference: a sink whose reference was
// dropped twice (a closure made inside an awaited expression is destroyed twice by GCC 12) lets the list's
// count block go while the sink still points at it; the orchestrator then reaches freed memory when it
// calls or destroys its sink (ASan).
TEST_F(Coordinator, TheSnapshotSinkHoldsTheDisplayListWeaklyAndOnce) {
    // The aliasing constructor gives `list` the owner's control block while its pointer stays
    // null.
    auto owner = std::make_shared<int>(0);
    // Shares the owner's counts; points at no list, so the sink delivers nothing.
    std::shared_ptr<display::DisplayManagerViewModel> list(owner, nullptr);
    displayList = list;
    build();
    ASSERT_TRUE(orchestrator->sink);
    std::weak_ptr<int> probe = owner;
    list.reset();
    owner.reset();
    displayList.reset();
    // The owner died even though the sink exists, so the sink holds no strong reference.
    EXPECT_TRUE(probe.expired());
    probe.reset();  // the last reference but the sink's
    // The sink must lock an expired weak pointer here. If its weak count had been released early,
    // the block would already be freed.
    orchestrator->sink(display::DimSnapshotMap{});
    // Destroying the sink releases the last weak reference, so the control block is freed now,
    // exactly once.
    orchestrator->sink = nullptr;
}

TEST_F(Coordinator, ActiveDisplaySourceDecidesWhichDisplayCounts) {
    struct Row {
        const char* source;  // nullptr: absent
        Names afterPointerOn1;
        Names afterFocusOn2;
        Names afterFocusOnNone;
    };
    // An absent or unknown source behaves like "cursor". "window" follows focus alone, a focus on
    // no display included. "either" takes the latest of pointer and focus, and a focus on none
    // changes nothing.
    const std::vector<Row> rows = {
        {nullptr, {"activeDisplayChanged(1)"}, {}, {}},
        {"cursor", {"activeDisplayChanged(1)"}, {}, {}},
        {"window", {}, {"activeDisplayChanged(2)"}, {"activeDisplayChanged(none)"}},
        {"either", {"activeDisplayChanged(1)"}, {"activeDisplayChanged(2)"}, {}},
        {"bogus", {"activeDisplayChanged(1)"}, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.source ? row.source : "absent");
        if (row.source) set(settings::keys::activeDisplaySource, std::string(row.source));
        else defaults->remove(settings::keys::activeDisplaySource);
        // Both sources are cleared before each build, so every row starts with no active display.
        cursorDisplay.set(std::nullopt);
        focusedDisplay.set(std::nullopt);
        build();
        take();

        cursorDisplay.set(1);
        rt.runUntilIdle();
        EXPECT_EQ(take("activeDisplay"), row.afterPointerOn1);
        focusedDisplay.set(2);
        rt.runUntilIdle();
        EXPECT_EQ(take("activeDisplay"), row.afterFocusOn2);
        focusedDisplay.set(std::nullopt);
        rt.runUntilIdle();
        EXPECT_EQ(take("activeDisplay"), row.afterFocusOnNone);
        // The row's coordinator is released before the next row builds its own; otherwise two
        // coordinators would forward the same signals.
        coordinator.reset();
        rt.runUntilIdle();
    }
}

TEST_F(Coordinator, ActivityIsThrottledToOnceASecondAndGatedByThePresetsFlag) {
    set(settings::keys::activePreset, std::string("spotlight"));
    defaults->set(std::string(settings::keys::dimActiveDisplayPrefix) + "spotlight", true);
    build();
    start = rt.now();
    orchestrator->clear();
    // Pointer moves every 50 ms and a key press every 100 ms for 2.5 s.
    for (int i = 0; i < 50; ++i) {
        cursorActivity.send(2);
        if (i % 2 == 0) keyActivity.send({});
        // 50 steps of 50 ms: pointer sends run from 0 to 2.45 s, key presses from 0 to 2.4 s.
        rt.advance(50ms);
    }
    rt.advance(2s);
    // Leading value at once, then the latest value at each full second after the last delivery.
    EXPECT_EQ(times("cursorActivity"), (std::vector<double>{0.0, 1.0, 2.0, 3.0}));
    EXPECT_EQ(times("keyboardActivity"), (std::vector<double>{0.0, 1.0, 2.0, 3.0}));

    // The flag is read live: with it off, neither kind of activity is forwarded, even across a
    // full throttle window.
    defaults->set(std::string(settings::keys::dimActiveDisplayPrefix) + "spotlight", false);
    orchestrator->clear();
    cursorActivity.send(2);
    keyActivity.send({});
    rt.advance(3s);
    EXPECT_TRUE(take().empty());
}

TEST_F(Coordinator, FullscreenDisplaysCountOnlyWithTheSettingOn) {
    build();
    take();
    fullscreen.set({2});
    rt.runUntilIdle();
    // With the setting off, each fullscreen change is still forwarded, but filtered to the empty
    // set.
    EXPECT_EQ(take("fullscreen"), Names{"fullscreenDisplaysChanged({})"});

    defaults->set(settings::keys::dimOthersDuringFullscreen, true);
    rt.runUntilIdle();
    // The setting is applied on the next fullscreen change, not when it flips.
    EXPECT_TRUE(take("fullscreen").empty()) << "the setting alone changes nothing";
    fullscreen.set({1, 2});
    rt.runUntilIdle();
    EXPECT_EQ(take("fullscreen"), Names{"fullscreenDisplaysChanged({1,2})"});
}

TEST_F(Coordinator, PathReclassificationRefreshesNothingWithoutTheDisplayList) {
    build();
    take();
    // With no display list set, the posted notification has nothing to refresh and reaches no
    // orchestrator operation.
    notifications.post("OrlinDDCPathReclassified", {});
    rt.runUntilIdle();
    EXPECT_TRUE(take().empty());
}

// ---- Away arbitration ------------------------------------------------------------------------------------

TEST_F(Coordinator, PresenceAndAttentionMergeIntoOneAwayStateWithTheReturnModeOfTheLastChange) {
    struct Step {
        const char* what;  // "lock", "unlock", "inattentive", "attentive"
        Names expected;
    };
    struct Row {
        const char* name;
        bool attentionDim;
        bool dimWhenAway;
        std::vector<Step> steps;
    };
    // Away turns true on the first enabled source and false only once both have cleared. Changes
    // in between forward nothing. The mode is cursorAware for a lock and wakeAll for attention.
    const std::vector<Row> rows = {
        {"lock and unlock", false, true,
         {{"lock", {"awayChanged(true,cursorAware)"}}, {"unlock", {"awayChanged(false,cursorAware)"}}}},
        {"dimWhenAway off", false, false, {{"lock", {}}, {"unlock", {}}}},
        {"attention away and back", true, true,
         {{"inattentive", {"awayChanged(true,wakeAll)"}}, {"attentive", {"awayChanged(false,wakeAll)"}}}},
        {"attention off", false, true, {{"inattentive", {}}, {"attentive", {}}}},
        {"locked while inattentive, attention returns last", true, true,
         {{"inattentive", {"awayChanged(true,wakeAll)"}},
          {"lock", {}},
          {"unlock", {}},
          {"attentive", {"awayChanged(false,wakeAll)"}}}},
        {"inattentive while locked, unlock last", true, true,
         {{"lock", {"awayChanged(true,cursorAware)"}},
          {"inattentive", {}},
          {"attentive", {}},
          {"unlock", {"awayChanged(false,cursorAware)"}}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        defaults->set(settings::keys::attentionDimEnabled, row.attentionDim);
        defaults->set(settings::keys::dimWhenAway, row.dimWhenAway);
        // Each row starts present and attentive, so its first step is a real change.
        present.set(true);
        inattentive.set(false);
        build();
        take();
        for (const Step& step : row.steps) {
            SCOPED_TRACE(step.what);
            // Copied into a std::string so that == compares text rather than pointers.
            const std::string what = step.what;
            if (what == "lock") present.set(false);
            if (what == "unlock") present.set(true);
            if (what == "inattentive") inattentive.set(true);
            if (what == "attentive") inattentive.set(false);
            rt.runUntilIdle();
            EXPECT_EQ(take("away"), step.expected);
        }
        coordinator.reset();
        rt.runUntilIdle();
    }
}

// ---- Gaze ------------------------------------------------------------------------------------------------

class CoordinatorGaze : public Coordinator {
protected:
    void SetUp() override {
        // Gaze must be on before build(). Construction calls and gaze-side calls are dropped so
        // each test starts from an empty record.
        defaults->set(settings::keys::gazeEnabled, true);
        build();
        start = rt.now();
        take();
        gazeCalls.clear();
    }
};

// Gaze is throttled with a 150 ms interval: 1 at 0 s goes out at once. 2 at 20 ms is replaced by 3
// at 50 ms, and 3 goes out at 0.15 s.
TEST_F(CoordinatorGaze, ABurstOfGazedDisplaysForwardsTheLastOneWhenTheIntervalEnds) {
    gazed.set(1);
    rt.runUntilIdle();
    rt.advance(20ms);
    gazed.set(2);
    rt.advance(30ms);
    gazed.set(3);
    rt.advance(500ms);
    EXPECT_EQ(take("activeDisplay"), (Names{"activeDisplayChanged(1)", "activeDisplayChanged(3)"}));

    // A display followed by none within the interval: the pending delivery is dropped.
    gazed.set(2);
    rt.runUntilIdle();
    rt.advance(50ms);
    gazed.set(1);
    rt.advance(50ms);
    // None within the interval cancels the pending 1, and none itself is not forwarded as an
    // active display.
    gazed.set(std::nullopt);
    rt.advance(1s);
    EXPECT_EQ(take("activeDisplay"), Names{"activeDisplayChanged(2)"});
}

TEST_F(CoordinatorGaze, TheLastValueOfABurstArrivesOneIntervalAfterTheForwardedOne) {
    gazed.set(1);
    rt.runUntilIdle();
    rt.advance(50ms);
    gazed.set(2);
    rt.advance(50ms);
    gazed.set(3);
    rt.advance(1s);
    // 3 was set at 0.10 s but arrives at 0.15 s, one interval after the 0.0 delivery rather than
    // 150 ms after its own change.
    EXPECT_EQ(times("activeDisplay"), (std::vector<double>{0.0, 0.15}));
}

TEST_F(CoordinatorGaze, AfterAReconnectGazeIsDroppedForSixSecondsAndTheClassifierIsReset) {
    coGazed.set({1, 2});
    rt.runUntilIdle();
    take();
    // Head tracking turning active counts as a reconnect. It resets the gaze classifier and starts
    // the six-second drop window.
    headActive.set(true);
    rt.runUntilIdle();
    EXPECT_EQ(gazeCalls, Names{"reset"});
    gazed.set(2);
    coGazed.set({2, 3});
    rt.advance(5900ms);
    EXPECT_TRUE(take("activeDisplay").empty()) << "dropped, not delayed";
    // Inside the window the co-gazed set is forwarded as empty rather than as {2,3}.
    EXPECT_EQ(take("gazeHeld"), Names{"gazeHeldDisplaysChanged({})"});

    // 5.9 s plus 0.1 s: the window ends at exactly 6.0 s, and a value set at that instant already
    // passes.
    rt.advance(100ms);  // 6.0 s after the reconnect
    gazed.set(3);
    coGazed.set({1, 3});
    rt.runUntilIdle();
    EXPECT_EQ(take("activeDisplay"), Names{"activeDisplayChanged(3)"});
    EXPECT_EQ(take("gazeHeld"), Names{"gazeHeldDisplaysChanged({1,3})"});
}

TEST_F(CoordinatorGaze, WhenHeadTrackingStopsThePointersDisplayTakesOverAndNothingIsHeld) {
    headActive.set(true);
    rt.runUntilIdle();
    cursorDisplay.set(2);
    rt.runUntilIdle();
    take();
    headActive.set(false);
    rt.runUntilIdle();
    // When tracking stops, the pointer's display is forwarded first, then the held set is cleared.
    EXPECT_EQ(take(), (Names{"activeDisplayChanged(2)", "gazeHeldDisplaysChanged({})"}));

    // With the pointer on no display only the held set is cleared.
    headActive.set(true);
    cursorDisplay.set(std::nullopt);
    rt.runUntilIdle();
    take();
    headActive.set(false);
    rt.runUntilIdle();
    EXPECT_EQ(take(), Names{"gazeHeldDisplaysChanged({})"});
}

TEST_F(CoordinatorGaze, GazeRecentresOnThePointersDisplayAfterFiveQuietSeconds) {
    gazeCalls.clear();
    cursorDisplay.set(1);
    rt.advance(3s);
    // The pointer went to 1 at 0 s; moving to 2 at 3 s restarts the five-second wait, so
    // recentring is due at 8 s, not 5 s.
    cursorDisplay.set(2);  // moving to another display restarts the wait
    rt.advance(4900ms);
    EXPECT_TRUE(gazeCalls.empty());
    rt.advance(100ms);
    EXPECT_EQ(gazeCalls, Names{"recenter(2)"});
}

TEST_F(CoordinatorGaze, RecencyLearnsEveryGazedDisplayAndNothingWithGazeOff) {
    gazeCalls.clear();
    gazed.set(1);
    rt.runUntilIdle();
    gazed.set(std::nullopt);
    rt.runUntilIdle();
    // Recency is told of every gazed value at once, none included, without the active-display
    // throttle.
    EXPECT_EQ(gazeCalls, (Names{"recencyGazed(1)", "recencyGazed(none)"}));

    // Gaze is switched off without a rebuild; the coordinator follows the live setting.
    defaults->set(settings::keys::gazeEnabled, false);
    gazeCalls.clear();
    take();
    gazed.set(2);
    coGazed.set({1, 2});
    rt.advance(1s);
    EXPECT_TRUE(gazeCalls.empty());
    EXPECT_TRUE(take("activeDisplay").empty());
    // With gaze off, the held set is forwarded as empty rather than dropped.
    EXPECT_EQ(take("gazeHeld"), Names{"gazeHeldDisplaysChanged({})"});
}

TEST_F(CoordinatorGaze, DualHoldOffAlwaysHoldsNothing) {
    defaults->set(settings::keys::dualGazeHoldEnabled, false);
    coGazed.set({1, 2});
    rt.runUntilIdle();
    EXPECT_EQ(take("gazeHeld"), Names{"gazeHeldDisplaysChanged({})"});
}

// ---- Bootstrap, drift audit, sleep and wake ------------------------------------------------------------

TEST_F(Coordinator, BootstrapRunsOnceAndTheDriftAuditEveryThirtySeconds) {
    build();
    start = rt.now();
    take();
    coordinator->bootstrap();
    // Both calls are forwarded. Running the work only once is the orchestrator's own concern.
    coordinator->bootstrap();
    rt.advance(95s);
    EXPECT_EQ(orchestrator->names("bootstrap").size(), 2u) << "the orchestrator itself runs its work once";
    // Within 95 s the audit runs at 30, 60 and 90 s, each time without reassertion.
    EXPECT_EQ(times("auditDrift"), (std::vector<double>{30.0, 60.0, 90.0}));
    EXPECT_EQ(take("auditDrift"), Names(3, "auditDrift(false)"));
}

TEST_F(Coordinator, SleepWaitsForTheUndimAtMostTwoSeconds) {
    rt::LogCapture log(&rt.clock());
    build();
    coordinator->bootstrap();
    rt.runUntilIdle();

    // The undim takes 500 ms, within the 2 s budget, so sleep is released when it finishes, at 0.5
    // s.
    orchestrator->willSleepDuration = 500ms;
    start = rt.now();
    power.sleep();
    rt.advance(5s);
    ASSERT_TRUE(power.lastReleaseAt());
    EXPECT_EQ(std::chrono::duration<double>(*power.lastReleaseAt() - start).count(), 0.5);
    EXPECT_FALSE(log.contains("sleep: pre-sleep undim exceeded 2.0s budget, letting sleep proceed"));

    orchestrator->willSleepDuration = 3s;
    start = rt.now();
    power.sleep();
    // A 3 s undim: sleep is still held at 1.999 s and released at the 2.0 s budget, with one log
    // line.
    rt.advance(1999ms);
    EXPECT_TRUE(power.isSleepHeld());
    rt.advance(1ms);
    EXPECT_FALSE(power.isSleepHeld()) << "sleep goes on after the budget";
    EXPECT_EQ(log.count("sleep: pre-sleep undim exceeded 2.0s budget, letting sleep proceed"), 1u);
    rt.advance(2s);
    // Releasing sleep does not cancel the undim; its completion is still recorded at 3.0 s. It
    // does not log the budget message again.
    EXPECT_EQ(times("systemWillSleep done").back(), 3.0) << "the slow writes still finish";
    EXPECT_EQ(log.count("sleep: pre-sleep undim exceeded 2.0s budget, letting sleep proceed"), 1u);
}

TEST_F(Coordinator, WakeWaitsThenResumesAndAuditsWithReassertion) {
    build();
    coordinator->bootstrap();
    rt.runUntilIdle();
    start = rt.now();
    take();
    power.wake();  // a wake with no sleep before it
    // Wake handling waits 1.5 s; nothing reaches the orchestrator at 1.499 s.
    rt.advance(1499ms);
    EXPECT_TRUE(take().empty());
    rt.advance(1ms);
    // After the wait, the resume comes first and then an audit with reassertion.
    EXPECT_EQ(take(), (Names{"systemDidWake", "auditDrift(true)"}));
}

TEST_F(Coordinator, AReleasedCoordinatorStopsItsTimerAndItsSleepHandling) {
    build();
    coordinator->bootstrap();
    rt.runUntilIdle();
    take();
    coordinator.reset();
    rt.advance(31s);
    EXPECT_TRUE(take("auditDrift").empty());
    // Releasing the coordinator also stops its observation of power events, so a later sleep is
    // not held.
    EXPECT_FALSE(power.isObserved());
    power.sleep();
    rt.runUntilIdle();
    EXPECT_FALSE(power.isSleepHeld()) << "nobody holds sleep back";
}

// ---- Notify operations -----------------------------------------------------------------------------------

TEST_F(Coordinator, AnAuditAskedForWhileTheLastOneRunsIsNotQueuedAgain) {
    build();
    take();
    // Each audit now takes 2 s, so a request made while one runs can be seen to be dropped.
    orchestrator->auditDuration = 2s;  // each audit reads every monitor
    for (int i = 0; i < 5; ++i) coordinator->notifyAuditDrift();  // the popover opened and closed quickly
    rt.runUntilIdle();
    // Five requests in a row start exactly one audit. The name is recorded when the audit starts.
    EXPECT_EQ(take("auditDrift"), Names{"auditDrift(false)"});
    rt.advance(1s);
    // This request, 1 s into a 2 s audit, is dropped, not deferred to its end.
    coordinator->notifyAuditDrift();  // still running
    rt.runUntilIdle();
    EXPECT_TRUE(take("auditDrift").empty());
    rt.advance(1s);
    // At 2 s the previous audit has finished, so a new one starts.
    coordinator->notifyAuditDrift();  // the last one is over
    rt.runUntilIdle();
    EXPECT_EQ(take("auditDrift"), Names{"auditDrift(false)"});
}

TEST_F(Coordinator, NotifyOperationsReachTheirOperations) {
    build();
    take();
    coordinator->notifyAuditDrift();
    coordinator->notifyUserSetBrightness(60, 2);
    coordinator->notifyUserSetBrightness(40, std::vector<DisplayID>{1, 2});
    coordinator->forceAllActive();
    coordinator->notifyFloorsChanged();
    coordinator->notifyDisplayConfigChanged();
    // The forced-software change sets the flag on the display, then reconfigures without whatever
    // the true argument of the other calls stands for.
    coordinator->notifyForceSoftwareChanged(true, 2, nullptr);
    rt.runUntilIdle();
    EXPECT_EQ(take(), (Names{"auditDrift(false)", "userSetBrightness(60,2)", "userSetBrightness(40,{1,2})",
                             "forceAllActive", "reapplyFloorsToDimmedDisplays", "displayConfigChanged",
                             "setForcedSoftware(true,2)", "displaysReconfigured(false)"}));

    // With software dimming on, only a reconfigure follows.
    coordinator->notifySoftwareDimmingChanged(nullptr);  // software dimming on (the default)
    rt.runUntilIdle();
    EXPECT_EQ(take(), Names{"displaysReconfigured(true)"});
    defaults->set(settings::keys::softwareDimmingEnabled, false);
    // With it off, the software paths are cleared before the reconfigure.
    coordinator->notifySoftwareDimmingChanged(nullptr);
    rt.runUntilIdle();
    EXPECT_EQ(take(), (Names{"clearSoftwarePaths", "displaysReconfigured(true)"}));
    coordinator->notifyDisplaysReconfigured(nullptr);
    rt.runUntilIdle();
    EXPECT_EQ(take(), Names{"displaysReconfigured(true)"});
}

}  // namespace
}  // namespace halvane::orchestration
