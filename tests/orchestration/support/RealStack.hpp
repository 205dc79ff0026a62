#pragma once
// RealStack: the orchestrator on the program's own display control, on the simulated desk: the real
// DDCController and DisplayManager behind the orchestrator's adapters, talking DDC/CI wire format to
// simulated monitors (SimMonitor) and to a simulated built-in panel (SimPanel) through the ddc layer.
//
//   kPanel      built-in panel, level 0.80 (80 %)
//   kLeft       external DDC/CI monitor, luminance 70
//   kRight      external DDC/CI monitor, luminance 60
//
// The hardware backends are installed in ddc::Hardware for the stack's lifetime. Phase changes and
// delivered snapshots go to the trace; hardware levels are read from the simulated devices.

#include <memory>

#include "ddc/Hardware.hpp"
#include "display/DDCController.hpp"
#include "display/DisplayManager.hpp"
#include "display/GammaBaselineStore.hpp"
#include "orchestration/BrightnessControllerDriver.hpp"
#include "orchestration/DimOrchestrator.hpp"
#include "orchestration/DisplayManagerDirectory.hpp"
#include "orchestration/support/ScenarioTrace.hpp"
#include "platform/sim/SimDesk.hpp"
#include "runtime/DefaultsStore.hpp"
#include "runtime/NotificationCenter.hpp"
#include "runtime/VirtualRuntime.hpp"
#include "settings/DimmingPreset.hpp"
#include "settings/SettingsStore.hpp"
#include "settings/TelemetryHealth.hpp"

namespace halvane::orchestration::testing {

class RealStack {
public:
    static constexpr DisplayID kPanel = platform::sim::SimDesk::kPanel;
    static constexpr DisplayID kLeft = platform::sim::SimDesk::kLeft;
    static constexpr DisplayID kRight = platform::sim::SimDesk::kRight;

    RealStack();
    ~RealStack();
    RealStack(const RealStack&) = delete;
    RealStack& operator=(const RealStack&) = delete;

    DimOrchestrator& orch() { return *orchestrator; }
    void setPreset(settings::DimmingPreset preset);
    double t() const { return trace.now(); }
    void send(rt::Task<void> task);
    void advanceTo(double secondsSinceStart);
    // The level the device shows now, in percent.
    int level(DisplayID display) const;
    // DDC/CI Set-luminance values seen on a monitor's wire, with their times.
    std::vector<std::pair<double, int>> wireWrites(DisplayID display) const;

    rt::VirtualRuntime runtime;
    ScenarioTrace trace;
    platform::sim::SimDesk desk;
    std::shared_ptr<platform::sim::SimDisplayServer>& server = desk.server;
    std::shared_ptr<platform::sim::SimMonitor>& left = desk.left;
    std::shared_ptr<platform::sim::SimMonitor>& right = desk.right;
    display::GammaBaselineStore baselines;
    std::unique_ptr<rt::DefaultsStore> defaults;
    std::unique_ptr<settings::SettingsStore> settings;
    std::unique_ptr<settings::TelemetryHealth> telemetry;
    rt::NotificationCenter notifications;
    std::shared_ptr<display::DDCController> controller;
    std::unique_ptr<display::DisplayManager> manager;
    std::unique_ptr<DisplayManagerDirectory> directory;
    std::unique_ptr<BrightnessControllerDriver> driver;
    std::shared_ptr<DimOrchestrator> orchestrator;
};

}  // namespace halvane::orchestration::testing
