#pragma once
// Scenario: one orchestration scenario on virtual time. It owns the virtual runtime, in-memory settings,
// the simulated display server and desk, the trace, and a DimOrchestrator wired to the desk the way the
// program wires it (phase observer and snapshot sink recorded in the trace).
//
//   Scenario s;
//   auto panel = s.desk.addPanel(80);
//   auto left = s.desk.addMonitor(70);
//   s.setPreset(DimmingPreset::focus);
//   s.start();                       // builds the orchestrator and runs bootstrap
//   s.send(s.orch().activeDisplayChanged(left));
//   s.advanceTo(10.0);
//   EXPECT_EQ(s.desk.level(panel), 5) << s.trace.dump();

#include <functional>
#include <memory>
#include <optional>

#include "orchestration/DimOrchestrator.hpp"
#include "orchestration/support/DimOrchestratorProbe.hpp"
#include "orchestration/support/ScenarioTrace.hpp"
#include "orchestration/support/SimDesk.hpp"
#include "platform/sim/SimDisplayServer.hpp"
#include "runtime/DefaultsStore.hpp"
#include "runtime/VirtualRuntime.hpp"
#include "settings/DimmingPreset.hpp"
#include "settings/SettingsStore.hpp"

namespace halvane::orchestration::testing {

using Probe = DimOrchestratorProbe;
using settings::DimmingPreset;
using settings::DimPoolingMode;

class Scenario {
public:
    Scenario();
    ~Scenario();

    // Builds the orchestrator over `directory` and `driver` (the desk unless given), installs the snapshot
    // sink and the phase observer. Idempotent.
    void build(DisplayDirectory* directory = nullptr, BrightnessDriver* driver = nullptr);
    // build(), then bootstrap to completion.
    void start();
    DimOrchestrator& orch();

    // ---- time ----
    double t() const { return trace.now(); }
    void settle() { runtime.runUntilIdle(); }
    void advance(double seconds);
    void advanceTo(double secondsSinceStart);
    // Runs a task to completion (advancing virtual time as it needs) and returns its value.
    template <class T>
    T run(rt::Task<T> task) {
        return runtime.run(std::move(task));
    }
    // Starts a task on the main strand and does not wait, as the coordinator does.
    void send(rt::Task<void> task);
    // Runs a function on the orchestrator's strand, then everything due at this instant.
    void onActor(std::function<void(DimOrchestrator&)> fn);

    // ---- settings ----
    void setPreset(DimmingPreset preset);
    void setDimActiveDisplay(DimmingPreset preset, bool on);
    void setIdleTimeout(DimmingPreset preset, double seconds);
    void setIdleTimeoutOverride(DisplayID display, double seconds);
    void setPooling(DimPoolingMode mode, double window);
    void setAnchor(DisplayID display, bool on);
    void setFloor(DisplayID display, int floor);
    void setPreferred(DisplayID display, int level);
    std::optional<int> storedPreferred(DisplayID display) const;
    void setFollowNative(bool on);
    void setDurations(double dim, double restore);

    // Declared in destruction order: the orchestrator goes first, the runtime last.
    rt::VirtualRuntime runtime;
    ScenarioTrace trace;
    std::unique_ptr<rt::DefaultsStore> defaults;
    std::shared_ptr<platform::sim::SimDisplayServer> server;
    std::unique_ptr<settings::SettingsStore> settings;
    SimDesk desk;

private:
    std::shared_ptr<DimOrchestrator> orchestrator_;
};

}  // namespace halvane::orchestration::testing
