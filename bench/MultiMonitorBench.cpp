// Eight external monitors on the simulated desk, each on its own DDC/CI bus, driven by one brightness
// controller on virtual time (the DDC pauses cost virtual time only). Six monitors start dimming at once
// (80 -> 20 over 1.5 s, as when the user looks away); half a second later the user looks at a monitor that
// was dimmed before, and it is restored (20 -> 80 over 0.35 s). Reported in virtual seconds:
//   dim_s       when the last of the six reaches its floor (its last luminance write on the wire)
//   restore_s   how long the restored monitor takes to reach its level
// and, in BM_RestoreAlone, the restore with nothing else going on. The CPU time is that of simulating the
// whole scene.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "ddc/Hardware.hpp"
#include "display/DDCController.hpp"
#include "platform/sim/SimDisplayServer.hpp"
#include "platform/sim/SimGammaTables.hpp"
#include "platform/sim/SimI2CLookup.hpp"
#include "platform/sim/SimMonitor.hpp"
#include "platform/sim/SimOverlaySurface.hpp"
#include "runtime/DefaultsStore.hpp"
#include "runtime/Log.hpp"
#include "runtime/Task.hpp"
#include "runtime/VirtualRuntime.hpp"

namespace {

using namespace halvane;
using namespace std::chrono_literals;

constexpr int kMonitors = 8;
constexpr platform::DisplayID kLookedAt = 1;  // dimmed before the scene starts; restored during it
constexpr platform::DisplayID kFirstDimming = 2;
constexpr platform::DisplayID kLastDimming = 7;  // monitor 8 stays as it is

struct Desk {
    Desk() {
        rt::Log::setMinimumLevel(rt::LogLevel::error);
        for (int i = 1; i <= kMonitors; ++i) {
            const auto id = static_cast<platform::DisplayID>(i);
            server->addDisplaySilently(platform::sim::SimDisplayServer::externalMonitor(
                id, {2560.0 * i, 0, 2560, 1440}, static_cast<std::uint16_t>(0xA000 + i)));
            monitors.push_back(std::make_shared<platform::sim::SimMonitor>(runtime.clock(), 80, 100));
            lookup->add({id, "card0-DP-" + std::to_string(i), 0x10AC, 0xA000u + id, monitors.back()});
            gamma.addDisplay(id);
        }
        ddc::Hardware::setChannelLookup(lookup);
        controller = display::DDCController::create(runtime, {.displays = *server,
                                                              .gamma = gamma,
                                                              .overlays = overlays,
                                                              .baselines = baselines,
                                                              .settings = settings,
                                                              .telemetry = telemetry,
                                                              .notifications = notifications});
        for (int i = 1; i <= kMonitors; ++i) {
            runtime.run(controller->writeBrightness(i == kLookedAt ? 20 : 80, static_cast<platform::DisplayID>(i)));
        }
        runtime.advance(3s);  // past every read-back check
        for (auto& monitor : monitors) monitor->clearTransactions();
    }
    ~Desk() {
        controller.reset();
        runtime.runUntilIdle();
        ddc::Hardware::reset();
        rt::Log::setMinimumLevel(rt::LogLevel::info);
    }

    // Virtual seconds from `origin` to the monitor's last luminance write on the wire.
    double lastWriteAfter(platform::DisplayID display, rt::TimePoint origin) const {
        rt::TimePoint last = origin;
        for (const auto& t : monitors[display - 1]->transactions()) {
            if (t.kind == platform::sim::SimMonitor::Transaction::Kind::write) last = std::max(last, t.time);
        }
        return rt::toSeconds(last - origin);
    }

    rt::VirtualRuntime runtime;
    std::shared_ptr<platform::sim::SimDisplayServer> server =
        std::make_shared<platform::sim::SimDisplayServer>(runtime.mainStrand());
    std::vector<std::shared_ptr<platform::sim::SimMonitor>> monitors;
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

void BM_SixDimmingAndARestore(benchmark::State& state) {
    double dim = 0;
    double restore = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto owned = std::make_unique<Desk>();
        Desk& desk = *owned;
        state.ResumeTiming();
        const rt::TimePoint start = desk.runtime.now();
        std::vector<rt::TaskHandle> dims;
        for (platform::DisplayID id = kFirstDimming; id <= kLastDimming; ++id) {
            dims.push_back(rt::spawn(desk.runtime.mainStrand(), desk.controller->rampBrightness(20, id, 1.5)));
        }
        desk.runtime.advanceTo(start + 500ms);
        const rt::TimePoint restoreStart = desk.runtime.now();
        rt::TaskHandle restoring =
            rt::spawn(desk.runtime.mainStrand(), desk.controller->rampBrightness(80, kLookedAt, 0.35));
        desk.runtime.advance(4s);
        dim = 0;
        for (platform::DisplayID id = kFirstDimming; id <= kLastDimming; ++id) {
            dim = std::max(dim, desk.lastWriteAfter(id, start));
        }
        restore = desk.lastWriteAfter(kLookedAt, restoreStart);
        state.PauseTiming();
        owned.reset();
        state.ResumeTiming();
    }
    state.counters["dim_s"] = dim;
    state.counters["restore_s"] = restore;
}
BENCHMARK(BM_SixDimmingAndARestore)->Unit(benchmark::kMillisecond);

void BM_RestoreAlone(benchmark::State& state) {
    double restore = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto owned = std::make_unique<Desk>();
        Desk& desk = *owned;
        state.ResumeTiming();
        const rt::TimePoint start = desk.runtime.now();
        rt::TaskHandle restoring =
            rt::spawn(desk.runtime.mainStrand(), desk.controller->rampBrightness(80, kLookedAt, 0.35));
        desk.runtime.advance(2s);
        restore = desk.lastWriteAfter(kLookedAt, start);
        state.PauseTiming();
        owned.reset();
        state.ResumeTiming();
    }
    state.counters["restore_s"] = restore;
}
BENCHMARK(BM_RestoreAlone)->Unit(benchmark::kMillisecond);

}  // namespace
