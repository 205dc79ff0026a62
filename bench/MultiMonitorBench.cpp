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
#include <string>
#include <vector>

#include "platform/sim/SimMonitor.hpp"
#include "runtime/Task.hpp"
#include "support/ControllerDesk.hpp"
#include "support/FreshDesk.hpp"

namespace {

using namespace halvane;
using namespace std::chrono_literals;

constexpr int kMonitors = 8;
constexpr platform::DisplayID kLookedAt = 1;  // dimmed before the scene starts; restored during it
constexpr platform::DisplayID kFirstDimming = 2;
constexpr platform::DisplayID kLastDimming = 7;  // monitor 8 stays as it is

struct Desk : bench::ControllerDesk {
    Desk() {
        for (int i = 1; i <= kMonitors; ++i) {
            const auto id = static_cast<platform::DisplayID>(i);
            server->addDisplaySilently(platform::sim::SimDisplayServer::externalMonitor(
                id, {2560.0 * i, 0, 2560, 1440}, static_cast<std::uint16_t>(0xA000 + i)));
            monitors.push_back(std::make_shared<platform::sim::SimMonitor>(runtime.clock(), 80, 100));
            lookup->add({id, "card0-DP-" + std::to_string(i), 0x10AC, 0xA000u + id, monitors.back()});
            gamma.addDisplay(id);
        }
        startController();
        for (int i = 1; i <= kMonitors; ++i) {
            runtime.run(controller->writeBrightness(i == kLookedAt ? 20 : 80, static_cast<platform::DisplayID>(i)));
        }
        runtime.advance(3s);  // past every read-back check
        for (auto& monitor : monitors) monitor->clearTransactions();
    }

    // Virtual seconds from `origin` to the monitor's last luminance write on the wire.
    double lastWriteAfter(platform::DisplayID display, rt::TimePoint origin) const {
        rt::TimePoint last = origin;
        for (const auto& t : monitors[display - 1]->transactions()) {
            if (t.kind == platform::sim::SimMonitor::Transaction::Kind::write) last = std::max(last, t.time);
        }
        return rt::toSeconds(last - origin);
    }

    std::vector<std::shared_ptr<platform::sim::SimMonitor>> monitors;
};

void BM_SixDimmingAndARestore(benchmark::State& state) {
    double dim = 0;
    double restore = 0;
    bench::onAFreshDeskEach<Desk>(state, [&](Desk& desk) {
        const rt::TimePoint start = desk.runtime.now();
        for (platform::DisplayID id = kFirstDimming; id <= kLastDimming; ++id) {
            rt::spawn(desk.runtime.mainStrand(), desk.controller->rampBrightness(20, id, 1.5));
        }
        desk.runtime.advanceTo(start + 500ms);
        const rt::TimePoint restoreStart = desk.runtime.now();
        rt::spawn(desk.runtime.mainStrand(), desk.controller->rampBrightness(80, kLookedAt, 0.35));
        desk.runtime.advance(4s);
        dim = 0;
        for (platform::DisplayID id = kFirstDimming; id <= kLastDimming; ++id) {
            dim = std::max(dim, desk.lastWriteAfter(id, start));
        }
        restore = desk.lastWriteAfter(kLookedAt, restoreStart);
    });
    state.counters["dim_s"] = dim;
    state.counters["restore_s"] = restore;
}
BENCHMARK(BM_SixDimmingAndARestore)->Unit(benchmark::kMillisecond);

void BM_RestoreAlone(benchmark::State& state) {
    double restore = 0;
    bench::onAFreshDeskEach<Desk>(state, [&](Desk& desk) {
        const rt::TimePoint start = desk.runtime.now();
        rt::spawn(desk.runtime.mainStrand(), desk.controller->rampBrightness(80, kLookedAt, 0.35));
        desk.runtime.advance(2s);
        restore = desk.lastWriteAfter(kLookedAt, start);
    });
    state.counters["restore_s"] = restore;
}
BENCHMARK(BM_RestoreAlone)->Unit(benchmark::kMillisecond);

}  // namespace
