// CPU cost of one brightness ramp step on the simulated desk, per path: DDC/CI (wire format encoded and
// answered by the simulated monitor), gamma (a 256-entry table computed and written) and the overlay of a
// virtual display (a job posted to the main strand). Everything runs on the virtual runtime, so the DDC
// pauses and the step intervals cost no real time: what remains is the controller's own work per step.
// Each iteration is one 15-step ramp (80 -> 20 or back over 1.5 s); "cpu_per_step" is the figure to read.

#include <benchmark/benchmark.h>

#include "platform/sim/SimMonitor.hpp"
#include "platform/sim/SimPanel.hpp"
#include "settings/SettingsKeys.hpp"
#include "support/ControllerDesk.hpp"

namespace {

using namespace halvane;
using namespace std::chrono_literals;

constexpr platform::DisplayID kMonitor = 1;
constexpr platform::DisplayID kVirtual = 4;
constexpr int kStepsPerRamp = 15;

struct Desk : bench::ControllerDesk {
    Desk() {
        server->addDisplaySilently(platform::sim::SimDisplayServer::externalMonitor(kMonitor, {0, 0, 2560, 1440}));
        server->addDisplaySilently(platform::sim::SimDisplayServer::virtualDisplay(kVirtual, {0, 1440, 1920, 1080}));
        lookup->add({kMonitor, "card0-DP-1", 0x10AC, 0xA0A0, monitor});
        ddc::Hardware::setPanel(std::make_shared<platform::sim::SimPanel>(99));
        gamma.addDisplay(kMonitor);
        startController();
    }

    std::shared_ptr<platform::sim::SimMonitor> monitor = std::make_shared<platform::sim::SimMonitor>(runtime.clock(), 80, 100);
};

// Ramps the display back and forth between 80 and 20, one full 15-step ramp per iteration.
void rampBackAndForth(benchmark::State& state, Desk& desk, platform::DisplayID display) {
    int target = 20;
    for (auto _ : state) {
        desk.runtime.run(desk.controller->rampBrightness(target, display, 1.5));
        desk.runtime.advance(1600ms);
        target = target == 20 ? 80 : 20;
    }
    state.counters["cpu_per_step"] = benchmark::Counter(static_cast<double>(state.iterations()) * kStepsPerRamp,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * kStepsPerRamp);
}

void BM_RampStepDDC(benchmark::State& state) {
    Desk desk;
    desk.runtime.run(desk.controller->writeBrightness(80, kMonitor));
    rampBackAndForth(state, desk, kMonitor);
}
BENCHMARK(BM_RampStepDDC);

void BM_RampStepGamma(benchmark::State& state) {
    Desk desk;
    desk.settings.setForceSoftwareDimming(true, kMonitor);
    desk.runtime.run(desk.controller->setForcedSoftware(true, kMonitor));
    desk.runtime.run(desk.controller->writeBrightness(80, kMonitor));
    rampBackAndForth(state, desk, kMonitor);
}
BENCHMARK(BM_RampStepGamma);

void BM_RampStepOverlay(benchmark::State& state) {
    Desk desk;
    desk.runtime.run(desk.controller->beginSoftwarePath(kVirtual, false));
    desk.runtime.run(desk.controller->writeBrightness(80, kVirtual));
    rampBackAndForth(state, desk, kVirtual);
}
BENCHMARK(BM_RampStepOverlay);

}  // namespace
