// The whole dimming road on the simulated desk: monitors' values feed the coordinator, which drives the
// real orchestrator over the program's own display control (DDC/CI wire format included), with the
// hot-plug monitor wired to the coordinator as the application wires it.

#include <gtest/gtest.h>

#include <memory>

#include "display/DisplayHotplugMonitor.hpp"
#include "display/DisplayManagerViewModel.hpp"
#include "orchestration/DimOrchestratorCoordinator.hpp"
#include "orchestration/DimOrchestratorOperations.hpp"
#include "orchestration/support/RealStack.hpp"
#include "orchestration/support/SignalFeed.hpp"
#include "platform/sim/SimPowerEvents.hpp"
#include "settings/SettingsKeys.hpp"

namespace halvane::orchestration::testing {
namespace {

using namespace std::chrono_literals;

class CoordinatedStack : public ::testing::Test {
protected:
    RealStack s;
    SignalFeed feed;
    platform::sim::SimPowerEvents power{s.runtime};
    std::shared_ptr<display::DisplayManagerViewModel> vm;
    std::unique_ptr<display::DisplayHotplugMonitor> hotplug;
    std::shared_ptr<DimOrchestratorCoordinator> coordinator;
    int reconfigurations = 0;

    ~CoordinatedStack() override {
        hotplug.reset();
        coordinator.reset();
        vm.reset();
        s.runtime.runUntilIdle();
    }

    // What the application's start-up does: the view model, the coordinator over the real orchestrator,
    // the hot-plug monitor; then the monitors publish for 250 ms before the orchestrator bootstraps.
    void launch(const std::function<void()>& whileMonitorsPublish = {}) {
        vm = display::DisplayManagerViewModel::create(s.runtime.mainStrand(), *s.manager, *s.settings);
        s.runtime.runUntilIdle();
        DimOrchestratorCoordinator::Signals signals = feed.signals();
        signals.activePreset = vm->activePresetID.stream();
        signals.displayManager = vm;
        auto operations = std::make_shared<DimOrchestratorOperations>(s.orchestrator, s.controller);
        coordinator = DimOrchestratorCoordinator::create(s.runtime, operations, std::move(signals), power,
                                                         *s.settings, s.notifications);
        hotplug = std::make_unique<display::DisplayHotplugMonitor>(s.runtime.mainStrand(), *s.server);
        hotplug->onReconfigure = [this] {
            ++reconfigurations;
            coordinator->notifyDisplaysReconfigured(vm);
        };
        hotplug->start();
        s.runtime.runUntilIdle();
        if (whileMonitorsPublish) whileMonitorsPublish();
        s.runtime.advance(250ms);
        coordinator->bootstrap();
        s.runtime.runUntilIdle();
    }

    // Phase changes away from `active` of one display up to `until` seconds.
    int dimsBefore(DisplayID display, double until) const {
        int n = 0;
        for (const TraceEvent& e : s.trace.events(TraceEvent::Kind::phase, display)) {
            if (e.time < until && e.phaseTo != DisplayPhase::active && e.phaseTo != DisplayPhase::waitingToIdle) ++n;
        }
        return n;
    }
};

TEST_F(CoordinatedStack, AttentionBeforeBootstrapMakesNoDisplayFlashAtLaunch) {
    s.setPreset(settings::DimmingPreset::focus);
    feed.cursorDisplay.set(RealStack::kLeft);
    launch([&] {
        // The monitors publish while the orchestrator waits: the pointer moves, a window takes focus.
        for (int i = 0; i < 5; ++i) {
            feed.cursorActivity.send(RealStack::kLeft);
            feed.keyActivity.send({});
            feed.focusedDisplay.set(RealStack::kRight);
            s.runtime.advance(40ms);
        }
    });

    s.advanceTo(7.5);
    for (DisplayID d : {RealStack::kPanel, RealStack::kLeft, RealStack::kRight}) {
        SCOPED_TRACE(d);
        EXPECT_EQ(dimsBefore(d, 7.5), 0) << s.trace.dump();
    }
    EXPECT_TRUE(s.wireWrites(RealStack::kLeft).empty());
    EXPECT_TRUE(s.wireWrites(RealStack::kRight).empty());
    EXPECT_EQ(s.level(RealStack::kPanel), 80);

    // The countdowns then run out for the displays the pointer is not on; the attended one is never
    // written to.
    s.advanceTo(12);
    EXPECT_EQ(s.level(RealStack::kPanel), 5);
    EXPECT_EQ(s.level(RealStack::kRight), 5);
    EXPECT_EQ(s.level(RealStack::kLeft), 70);
    EXPECT_TRUE(s.wireWrites(RealStack::kLeft).empty());
    // The snapshots reached the view model through the coordinator's sink.
    EXPECT_EQ(vm->dimStates.get().at(RealStack::kRight), (display::DimSnapshot{true, 60, 5}));
}

TEST_F(CoordinatedStack, UnderInstantDimmingThePointerMovingBeforeBootstrapDimsEachDisplayOnceAtMost) {
    s.setPreset(settings::DimmingPreset::instant);
    feed.cursorDisplay.set(RealStack::kPanel);
    launch([&] {
        // The pointer crosses the monitors while the orchestrator waits, and ends on the panel.
        for (DisplayID d : {RealStack::kLeft, RealStack::kRight, RealStack::kPanel}) {
            feed.cursorDisplay.set(d);
            feed.cursorActivity.send(d);
            s.runtime.advance(60ms);
        }
    });
    s.advanceTo(5);
    EXPECT_EQ(s.level(RealStack::kPanel), 80);
    EXPECT_EQ(s.level(RealStack::kLeft), 5);
    EXPECT_EQ(s.level(RealStack::kRight), 5);
    for (DisplayID d : {RealStack::kPanel, RealStack::kLeft, RealStack::kRight}) {
        SCOPED_TRACE(d);
        int dims = 0, restores = 0;
        for (const TraceEvent& e : s.trace.events(TraceEvent::Kind::phase, d)) {
            if (e.phaseTo == DisplayPhase::dimmed) ++dims;
            if (e.phaseTo == DisplayPhase::active && e.phaseFrom && *e.phaseFrom != DisplayPhase::waitingToIdle) ++restores;
        }
        EXPECT_EQ(dims, d == RealStack::kPanel ? 0 : 1) << s.trace.dump();
        EXPECT_EQ(restores, 0) << s.trace.dump();
    }
    // The launch levels were taken as the lit levels, not a dim of ours.
    EXPECT_EQ(vm->dimStates.get().at(RealStack::kLeft), (display::DimSnapshot{true, 70, 5}));
    EXPECT_EQ(vm->dimStates.get().at(RealStack::kRight), (display::DimSnapshot{true, 60, 5}));
}

TEST_F(CoordinatedStack, SpotlightActivityKeepsRearmingTheAttendedDisplaysOwnCountdown) {
    s.setPreset(settings::DimmingPreset::spotlight);
    s.defaults->set(std::string(settings::keys::dimActiveDisplayPrefix) + "spotlight", true);
    feed.cursorDisplay.set(RealStack::kLeft);
    launch();

    // The user works on the left monitor: the pointer moves every 50 ms for a minute.
    for (int i = 0; i < 1200; ++i) {
        feed.cursorActivity.send(RealStack::kLeft);
        s.runtime.advance(50ms);
    }
    const double stopped = s.t();
    EXPECT_EQ(dimsBefore(RealStack::kLeft, stopped), 0) << s.trace.dump();
    EXPECT_TRUE(s.wireWrites(RealStack::kLeft).empty());
    EXPECT_EQ(s.level(RealStack::kRight), 5) << "the monitor nobody works on dimmed meanwhile";

    // The user stops: the attended monitor dims itself once its own countdown runs out.
    s.advanceTo(stopped + 120);
    EXPECT_LT(s.level(RealStack::kLeft), 70) << s.trace.dump();
    EXPECT_EQ(dimsBefore(RealStack::kLeft, stopped + 120), 1);
}

TEST_F(CoordinatedStack, AHotplugBurstGivesOneReconfiguration) {
    s.setPreset(settings::DimmingPreset::focus);
    feed.cursorDisplay.set(RealStack::kPanel);
    launch();
    s.advanceTo(12);
    ASSERT_EQ(s.level(RealStack::kRight), 5);

    // The right monitor is unplugged; the server reports the change in a burst of events.
    const double unplugged = s.t();
    s.server->removeDisplay(RealStack::kRight);
    for (int i = 0; i < 6; ++i) {
        s.runtime.advance(30ms);
        s.server->emitScreenParametersChanged();
        s.server->emitReconfiguration(RealStack::kLeft, platform::DisplayChange::enabled);
    }
    s.advanceTo(s.t() + 2);
    EXPECT_EQ(reconfigurations, 1);
    EXPECT_EQ(s.trace.logTimes("hotplug remove display=3").size(), 1u) << s.trace.dump();
    EXPECT_EQ(vm->displays.get().size(), 2u);
    EXPECT_FALSE(vm->dimStates.get().contains(RealStack::kRight));
    // A neutral resume: every display starts over as just used, once.
    int litAgain = 0;
    for (const TraceEvent& e : s.trace.events(TraceEvent::Kind::phase, RealStack::kLeft)) {
        if (e.time >= unplugged && e.phaseTo == DisplayPhase::active) ++litAgain;
    }
    EXPECT_EQ(litAgain, 1) << s.trace.dump();
    EXPECT_EQ(s.level(RealStack::kLeft), 70);
    EXPECT_EQ(s.level(RealStack::kPanel), 80);
    // The pointer is still on the panel: the monitor's fresh countdown runs out again.
    s.advanceTo(s.t() + 10);
    EXPECT_EQ(s.level(RealStack::kLeft), 5);
    EXPECT_EQ(s.level(RealStack::kPanel), 80);
}

}  // namespace
}  // namespace halvane::orchestration::testing
