#pragma once
// The simulated desk the brightness-controller benchmarks drive: a virtual runtime, a simulated display
// server, DDC/CI bus lookup, gamma tables and overlays, and one DDCController over them. A benchmark
// derives its own desk, adds its displays and monitors in its constructor, then calls startController().
// Logging is kept to errors while the desk lives: the per-write lines are not what is measured.

#include <memory>

#include "ddc/Hardware.hpp"
#include "display/DDCController.hpp"
#include "platform/sim/SimDisplayServer.hpp"
#include "platform/sim/SimGammaTables.hpp"
#include "platform/sim/SimI2CLookup.hpp"
#include "platform/sim/SimOverlaySurface.hpp"
#include "runtime/DefaultsStore.hpp"
#include "runtime/Log.hpp"
#include "runtime/VirtualRuntime.hpp"

namespace halvane::bench {

struct ControllerDesk {
    ControllerDesk() { rt::Log::setMinimumLevel(rt::LogLevel::error); }
    // Tasks still suspended (a ramp, a read-back check) hold the controller: they end first, while the
    // services the controller was given exist, then the controller goes.
    ~ControllerDesk() {
        runtime.shutdown();
        controller.reset();
        ddc::Hardware::reset();
        rt::Log::setMinimumLevel(rt::LogLevel::info);
    }
    ControllerDesk(const ControllerDesk&) = delete;
    ControllerDesk& operator=(const ControllerDesk&) = delete;

    // Serves `lookup`'s buses to the DDC/CI layer and creates the controller over the desk.
    void startController() {
        ddc::Hardware::setChannelLookup(lookup);
        controller = display::DDCController::create(runtime, {.displays = *server,
                                                              .gamma = gamma,
                                                              .overlays = overlays,
                                                              .baselines = baselines,
                                                              .settings = settings,
                                                              .telemetry = telemetry,
                                                              .notifications = notifications});
    }

    rt::VirtualRuntime runtime;
    std::shared_ptr<platform::sim::SimDisplayServer> server =
        std::make_shared<platform::sim::SimDisplayServer>(runtime.mainStrand());
    std::shared_ptr<platform::sim::SimI2CLookup> lookup = std::make_shared<platform::sim::SimI2CLookup>();
    platform::sim::SimGammaTables gamma;
    platform::sim::SimOverlaySurface::Factory surfaces;
    std::shared_ptr<display::OverlayDimController> overlays =
        display::OverlayDimController::create(runtime.mainStrand(), *server, surfaces);
    display::GammaBaselineStore baselines;
    std::unique_ptr<rt::DefaultsStore> defaults = rt::DefaultsStore::inMemory();
    settings::SettingsStore settings{*defaults, server};
    settings::TelemetryHealth telemetry{*defaults};
    rt::NotificationCenter notifications;
    std::shared_ptr<display::DDCController> controller;
};

}  // namespace halvane::bench
