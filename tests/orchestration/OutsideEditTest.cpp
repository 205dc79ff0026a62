// An edit of the preferences file made outside the program, key by key: the store already holds the file's
// values (as the file watch leaves it) when the changed keys are taken in. Each key must reach the display
// view model and the orchestrator as the same change made in the program does. The whole road runs on the
// simulated desk: the real view model, display manager, coordinator and orchestrator.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "display/DisplayManagerViewModel.hpp"
#include "orchestration/DimOrchestratorCoordinator.hpp"
#include "orchestration/DimOrchestratorOperations.hpp"
#include "orchestration/OutsideEdits.hpp"
#include "orchestration/support/RealStack.hpp"
#include "orchestration/support/SignalFeed.hpp"
#include "platform/sim/SimPowerEvents.hpp"
#include "settings/SettingsKeys.hpp"

namespace halvane::orchestration::testing {
namespace {

using namespace std::chrono_literals;
using settings::DimmingPreset;
namespace keys = settings::keys;

// Focus, attention on the panel: both monitors dimmed to their floor (5) by t = 10.
struct Desk {
    RealStack s;
    SignalFeed feed;
    // Members are built in declaration order, so `power` can take `s.runtime` only because `s` is
    // declared above it.
    platform::sim::SimPowerEvents power{s.runtime};
    std::shared_ptr<display::DisplayManagerViewModel> vm;
    std::shared_ptr<DimOrchestratorCoordinator> coordinator;
    std::unique_ptr<OutsideEdits> edits;
    // The sink set up in the constructor captures `this`, so the destructor cancels this
    // subscription before anything else is torn down.
    rt::Subscription willChange;
    int willChangeSent = 0;

    Desk() {
        // Set before the view model and the orchestrator start, so both begin under focus.
        s.setPreset(DimmingPreset::focus);
        edits = std::make_unique<OutsideEdits>(*s.settings);
        // The pointer is on the panel, so the panel is attended and the two monitors are not.
        feed.cursorDisplay.set(RealStack::kPanel);
        vm = display::DisplayManagerViewModel::create(s.runtime.mainStrand(), *s.manager, *s.settings);
        // Drains whatever creating the view model queued before its streams are handed to the
        // coordinator.
        s.runtime.runUntilIdle();
        DimOrchestratorCoordinator::Signals signals = feed.signals();
        // The coordinator follows the view model's preset stream and the view model itself. An
        // edit reaching the view model therefore reaches the orchestrator by the same road a
        // change made in the program takes.
        signals.activePreset = vm->activePresetID.stream();
        signals.displayManager = vm;
        auto operations = std::make_shared<DimOrchestratorOperations>(s.orchestrator, s.controller);
        coordinator = DimOrchestratorCoordinator::create(s.runtime, operations, std::move(signals), power,
                                                         *s.settings, s.notifications);
        s.runtime.advance(250ms);
        coordinator->bootstrap();
        s.advanceTo(10);
        willChange = vm->objectWillChange.stream().sink([this](const std::monostate&) { ++willChangeSent; });
    }
    ~Desk() {
        willChange.cancel();
        // The coordinator goes before the view model it was given. `runUntilIdle` then runs any
        // work posted while they were released.
        coordinator.reset();
        vm.reset();
        s.runtime.runUntilIdle();
    }

    // As the application does once the store took the edit in: on the main strand.
    void takeIn(const std::vector<std::string>& changed) {
        // Captures `changed` by value because the posted task runs after this call returns. The
        // targets are gathered inside the task, on the main strand.
        s.runtime.mainStrand().post([this, changed] {
            edits->takeIn(changed, OutsideEditTargets{.mainStrand = s.runtime.mainStrand(),
                                                     .viewModel = vm,
                                                     .coordinator = coordinator,
                                                     .notifications = s.notifications});
        });
        s.runtime.runUntilIdle();
        // Levels are checked only once ramps are over, so the rows see final values and not values
        // partway through a ramp.
        s.runtime.advance(3s);  // ramps end
    }

    // Linear search of the view model's list. A missing display throws, which gtest reports as a
    // failed test rather than a wrong value.
    const display::DisplayState& listed(DisplayID id) const {
        for (const auto& d : vm->displays.value()) {
            if (d.id == id) return d;
        }
        throw std::logic_error("not listed");
    }
    // A display the orchestrator does not track reads as active.
    DisplayPhase phase(DisplayID id) { return s.orch().phase(id).value_or(DisplayPhase::active); }
};

struct Row {
    const char* name;
    std::function<void(Desk&)> before;  // what happened in the program before the edit (optional)
    std::function<void(Desk&)> edit;    // the file's new values, as the store holds them
    // The keys the file watch reports as changed. Only these are passed to `takeIn`, even when the
    // store holds more.
    std::vector<std::string> changed;
    std::function<void(Desk&)> check;
};

TEST(OutsideEdit, EachKeyTakesTheRoadOfTheSameChangeMadeInTheProgram) {
    const std::string leftAnchor = keys::anchorPrefix + std::to_string(RealStack::kLeft);
    const std::string focusSelfDim = std::string(keys::dimActiveDisplayPrefix) + "focus";
    const std::vector<Row> rows{
        {"presetKeepingEveryDisplayLit", {},
         [](Desk& d) { d.s.setPreset(DimmingPreset::manual); }, {keys::activePreset},
         [](Desk& d) {
             // 70 and 60 are the two monitors' lit levels on this desk, the same levels the final
             // snapshot in RealStackScenario holds.
             EXPECT_EQ(d.vm->activePresetID.value(), DimmingPreset::manual) << "the popover shows it";
             EXPECT_EQ(d.phase(RealStack::kLeft), DisplayPhase::active) << "the orchestrator lit it";
             EXPECT_EQ(d.s.level(RealStack::kLeft), 70);
             EXPECT_EQ(d.s.level(RealStack::kRight), 60);
         }},
        {"presetNamingNone", {},
         [](Desk& d) { d.s.defaults->set(keys::activePreset, std::string("sunset")); }, {keys::activePreset},
         [](Desk& d) {
             // An unknown preset name shows as manual in the view model, while the raw string
             // stays in the store untouched.
             EXPECT_EQ(d.vm->activePresetID.value(), DimmingPreset::manual);
             EXPECT_EQ(d.s.defaults->stringValue(keys::activePreset), "sunset") << "nothing written back";
         }},
        {"anchor", {},
         [](Desk& d) { d.s.settings->setAnchor(true, RealStack::kLeft); }, {leftAnchor},
         [](Desk& d) {
             EXPECT_TRUE(d.listed(RealStack::kLeft).isAnchor) << "the options panel shows it";
             EXPECT_EQ(d.phase(RealStack::kLeft), DisplayPhase::active) << "an anchor stays lit under focus";
             // Only the display whose anchor key changed leaves the dimmed state.
             EXPECT_EQ(d.phase(RealStack::kRight), DisplayPhase::dimmed);
         }},
        {"displayFloor", {},
         [](Desk& d) { d.s.settings->writeDimFloor(20, d.s.settings->stableKey(RealStack::kLeft)); },
         {keys::dimFloorByDisplay},
         [](Desk& d) {
             EXPECT_EQ(d.listed(RealStack::kLeft).dimFloor, 20);
             // The right monitor keeps the floor of 5 that the desk started with.
             EXPECT_EQ(d.listed(RealStack::kRight).dimFloor, 5);
         }},
        {"activeDisplayDimsItself", {},
         [&](Desk& d) { d.s.defaults->set(focusSelfDim, true); }, {focusSelfDim},
         [](Desk& d) {
             // The attended panel was lit. Turning on self-dim for focus starts its own countdown.
             EXPECT_EQ(d.phase(RealStack::kPanel), DisplayPhase::waitingToIdle) << "its own countdown runs";
         }},
        {"dayAndNightFloors", {},
         [](Desk& d) {
             // Both keys change in one edit and reach one `takeIn` together.
             d.s.defaults->set(keys::useDayNightFloor, true);
             d.s.defaults->set(keys::dayDimFloor, std::int64_t{30});
         },
         {keys::useDayNightFloor, keys::dayDimFloor},
         [](Desk& d) {
             EXPECT_EQ(d.s.level(RealStack::kLeft), 30) << "the dimmed displays moved to the day floor";
             EXPECT_EQ(d.s.level(RealStack::kRight), 30);
         }},
        {"forcedSoftwarePath", {},
         [](Desk& d) { d.s.settings->setForceSoftwareDimming(true, RealStack::kLeft); },
         {keys::forceSoftwareByDisplay},
         [](Desk& d) {
             EXPECT_EQ(d.listed(RealStack::kLeft).support, display::BrightnessSupport::software);
             EXPECT_EQ(d.listed(RealStack::kRight).support, display::BrightnessSupport::supported)
                 << "a display whose flag did not turn is not told";
         }},
        {"presetTimeout",
         [](Desk& d) {
             // Moving the pointer away starts the panel's idle countdown one second before the
             // edit.
             d.feed.cursorDisplay.set(RealStack::kLeft);  // the panel starts counting down
             d.s.runtime.advance(1s);
         },
         [](Desk& d) { d.s.defaults->set(std::string(keys::idleTimeoutPrefix) + "focus", 60.0); },
         {std::string(keys::idleTimeoutPrefix) + "focus"},
         [](Desk& d) {
             EXPECT_EQ(d.phase(RealStack::kPanel), DisplayPhase::waitingToIdle)
                 << "no decision is made again: its countdown runs on";
             // Still at 80: the new time-out neither dims the panel nor restarts its countdown.
             EXPECT_EQ(d.s.level(RealStack::kPanel), 80);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh desk for each row, so no edit leaks into the next.
        Desk d;
        ASSERT_EQ(d.phase(RealStack::kLeft), DisplayPhase::dimmed);
        if (row.before) row.before(d);
        std::vector<std::string> posted;
        std::vector<rt::Subscription> observers;
        for (const char* name : {"richPoseConfigChanged", "OrlinSectionConfigChanged", "OrlinMediaReactConfigChanged"}) {
            observers.push_back(d.s.notifications.observe(
                name, nullptr, [&posted](const rt::Notification& n) { posted.push_back(n.name); }));
        }
        row.edit(d);
        d.takeIn(row.changed);
        row.check(d);
        EXPECT_GE(d.willChangeSent, 1) << "the views read their stored values again";
        EXPECT_EQ(posted.size(), 3u);
    }
}

}  // namespace
}  // namespace halvane::orchestration::testing
