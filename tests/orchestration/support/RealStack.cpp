/*
 * Builds the orchestrator on top of the real display controller and manager, wired to the
 * simulated desk, and gives tests a few helpers to drive it in virtual time. The constructor
 * installs the desk's channel lookup and panel in the ddc hardware layer, then builds settings,
 * controller, manager and adapters, and finally the orchestrator. `send` and `advanceTo` move work
 * and time forward. `level` and `wireWrites` read back what the devices received. The destructor
 * tears the objects down in a fixed order before removing the hardware backends.
 */
#include "orchestration/support/RealStack.hpp"

#include <cmath>
#include <stdexcept>

#include "settings/SettingsKeys.hpp"

namespace halvane::orchestration::testing {

using platform::sim::SimMonitor;

RealStack::RealStack() : trace(runtime.clock()), desk(runtime) {
    // The backends are installed before the controller is created, so anything it does in setup
    // already reaches the simulated devices.
    ddc::Hardware::setChannelLookup(desk.lookup);
    ddc::Hardware::setPanel(desk.panel);

    defaults = rt::DefaultsStore::inMemory();
    settings = std::make_unique<settings::SettingsStore>(*defaults, server);
    telemetry = std::make_unique<settings::TelemetryHealth>(*defaults);
    controller = display::DDCController::create(runtime, display::DDCController::Services{
                                                             .displays = *server,
                                                             .gamma = desk.gamma,
                                                             .overlays = nullptr,
                                                             .baselines = baselines,
                                                             .settings = *settings,
                                                             .telemetry = *telemetry,
                                                             .notifications = notifications,
                                                         });
    manager = std::make_unique<display::DisplayManager>(runtime, *controller, *server, *settings);
    directory = std::make_unique<DisplayManagerDirectory>(*manager);
    driver = std::make_unique<BrightnessControllerDriver>(*controller);
    orchestrator = DimOrchestrator::create(runtime, *directory, *driver, *settings);
    trace.observe(*orchestrator, runtime);
}

RealStack::~RealStack() {
    // The orchestrator is released first because it was created over the directory and driver,
    // which in turn wrap the manager and controller. Work still queued is drained before the
    // hardware backends are removed.
    orchestrator.reset();
    manager.reset();
    controller.reset();
    runtime.runUntilIdle();
    ddc::Hardware::reset();
}

void RealStack::setPreset(settings::DimmingPreset preset) {
    // Writes straight to the defaults store that the settings store was built on, not through
    // SettingsStore.
    defaults->set(settings::keys::activePreset, std::string(settings::toString(preset)));
}

void RealStack::send(rt::Task<void> task) {
    // Runs every spawned task to completion without moving virtual time, so effects are settled
    // when this returns.
    rt::spawn(runtime.mainStrand(), std::move(task));
    runtime.runUntilIdle();
}

void RealStack::advanceTo(double secondsSinceStart) {
    double delta = secondsSinceStart - t();
    // A target equal to now advances by zero; an earlier one throws.
    if (delta < 0) throw std::logic_error("advanceTo: that time has passed");
    runtime.advance(rt::seconds(delta));
}

int RealStack::level(DisplayID display) const { return desk.level(display); }

std::vector<std::pair<double, int>> RealStack::wireWrites(DisplayID display) const {
    const SimMonitor& monitor = desk.monitor(display);
    std::vector<std::pair<double, int>> out;
    for (const SimMonitor::Transaction& t : monitor.transactions()) {
        // A Set VCP luminance message: data address 0x51, length 0x84, opcode 0x03, feature 0x10.
        if (t.kind != SimMonitor::Transaction::Kind::write || t.status != platform::kI2COk || t.bytes.size() < 6) continue;
        if (t.bytes[0] != 0x51 || t.bytes[1] != 0x84 || t.bytes[2] != 0x03 || t.bytes[3] != 0x10) continue;
        // The transaction time is mapped onto the trace clock by subtracting its age from the
        // trace's now. For example, at trace time 10 s, a write 1.8 s old is reported at 8.2. The
        // value is bytes 4 and 5 read big-endian: 0x00, 0x46 gives 70.
        out.emplace_back(trace.now() - rt::toSeconds(runtime.now() - t.time), (t.bytes[4] << 8) | t.bytes[5]);
    }
    return out;
}

}  // namespace halvane::orchestration::testing
