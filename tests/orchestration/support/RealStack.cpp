#include "orchestration/support/RealStack.hpp"

#include <cmath>
#include <stdexcept>

#include "settings/SettingsKeys.hpp"

namespace halvane::orchestration::testing {

using platform::Rect;
using platform::SimMonitor;
using platform::sim::SimDisplayServer;

RealStack::RealStack() : trace(runtime.clock()) {
    server = std::make_shared<SimDisplayServer>(runtime.mainStrand());
    server->addDisplaySilently(SimDisplayServer::builtinPanel(kPanel, Rect{-1512, 0, 1512, 982}));
    server->addDisplaySilently(SimDisplayServer::externalMonitor(kLeft, Rect{0, 0, 2560, 1440}, 0xA0A0, 1, "DP-1"));
    server->addDisplaySilently(
        SimDisplayServer::externalMonitor(kRight, Rect{2560, 0, 1920, 1080}, 0xA0A1, 2, "DP-2"));

    left = std::make_shared<SimMonitor>(runtime.clock(), 70, 100);
    right = std::make_shared<SimMonitor>(runtime.clock(), 60, 100);
    lookup = std::make_shared<platform::SimI2CLookup>();
    lookup->add({kPanel, "card0-eDP-1", 0x09E5, 0x0747, nullptr});
    lookup->add({kLeft, "card0-DP-1", 0x10AC, 0xA0A0, left});
    lookup->add({kRight, "card0-DP-2", 0x10AC, 0xA0A1, right});
    panel = std::make_shared<platform::SimPanel>(kPanel, 0.80f);
    ddc::Hardware::setChannelLookup(lookup);
    ddc::Hardware::setPanel(panel);
    for (DisplayID id : {kPanel, kLeft, kRight}) gamma.addDisplay(id);

    defaults = rt::DefaultsStore::inMemory();
    settings = std::make_unique<settings::SettingsStore>(*defaults, server);
    telemetry = std::make_unique<settings::TelemetryHealth>(*defaults);
    controller = display::DDCController::create(runtime, display::DDCController::Services{
                                                             .displays = *server,
                                                             .gamma = gamma,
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
    orchestrator->setPhaseObserver([this](DisplayID display, std::optional<DisplayPhase> from, DisplayPhase to) {
        TraceEvent event;
        event.kind = TraceEvent::Kind::phase;
        event.display = display;
        event.phaseFrom = from;
        event.phaseTo = to;
        trace.record(event);
    });
    runtime.run(orchestrator->installSnapshotSink([this](const display::DimSnapshotMap& map) {
        TraceEvent event;
        event.kind = TraceEvent::Kind::snapshot;
        event.snapshot = map;
        trace.record(event);
    }));
}

RealStack::~RealStack() {
    orchestrator.reset();
    manager.reset();
    controller.reset();
    runtime.runUntilIdle();
    ddc::Hardware::reset();
}

void RealStack::setPreset(settings::DimmingPreset preset) {
    defaults->set(settings::keys::activePreset, std::string(settings::toString(preset)));
}

void RealStack::send(rt::Task<void> task) {
    rt::spawn(runtime.mainStrand(), std::move(task));
    runtime.runUntilIdle();
}

void RealStack::advanceTo(double secondsSinceStart) {
    double delta = secondsSinceStart - t();
    if (delta < 0) throw std::logic_error("advanceTo: that time has passed");
    runtime.advance(rt::seconds(delta));
}

int RealStack::level(DisplayID display) const {
    if (display == kPanel) return static_cast<int>(std::lround(panel->level() * 100.0f));
    return (display == kLeft ? left : right)->luminance();
}

std::vector<std::pair<double, int>> RealStack::wireWrites(DisplayID display) const {
    const SimMonitor& monitor = display == kLeft ? *left : *right;
    std::vector<std::pair<double, int>> out;
    for (const SimMonitor::Transaction& t : monitor.transactions()) {
        // A Set VCP luminance message: data address 0x51, length 0x84, opcode 0x03, feature 0x10.
        if (t.kind != SimMonitor::Transaction::Kind::write || t.status != platform::kI2COk || t.bytes.size() < 6) continue;
        if (t.bytes[0] != 0x51 || t.bytes[1] != 0x84 || t.bytes[2] != 0x03 || t.bytes[3] != 0x10) continue;
        out.emplace_back(trace.now() - rt::toSeconds(runtime.now() - t.time), (t.bytes[4] << 8) | t.bytes[5]);
    }
    return out;
}

}  // namespace halvane::orchestration::testing
