// The dimming orchestrator on the virtual runtime:
//  - CPU time of one active-display change (its reconcile over 8 displays), on a desk that answers at once;
//  - virtual time from an attention change to the first brightness write it causes, on a desk with
//    latency between the actors and on the program's own display control (DDCController and
//    DisplayManager on simulated DDC/CI monitors). Reported as the counter "virtual_ms".
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "ddc/Hardware.hpp"
#include "display/DDCController.hpp"
#include "display/DisplayManager.hpp"
#include "display/GammaBaselineStore.hpp"
#include "orchestration/BrightnessControllerDriver.hpp"
#include "orchestration/DimOrchestrator.hpp"
#include "orchestration/DisplayManagerDirectory.hpp"
#include "platform/sim/SimDisplayServer.hpp"
#include "platform/sim/SimGammaTables.hpp"
#include "platform/sim/SimI2CLookup.hpp"
#include "platform/sim/SimMonitor.hpp"
#include "platform/sim/SimPanel.hpp"
#include "runtime/DefaultsStore.hpp"
#include "runtime/Log.hpp"
#include "runtime/NotificationCenter.hpp"
#include "runtime/VirtualRuntime.hpp"
#include "settings/SettingsKeys.hpp"
#include "settings/SettingsStore.hpp"
#include "settings/TelemetryHealth.hpp"

using namespace halvane;
using orchestration::DimOrchestrator;
using platform::DisplayID;

namespace {

// A desk that lists displays and takes ramp requests on a strand of its own, after a fixed latency.
class BenchDesk final : public orchestration::DisplayDirectory, public orchestration::BrightnessDriver {
public:
    // Builds displays with ids 1 through `displays`, each at brightness 70 and marked supported;
    // with 8 displays the ids are 1..8, the same ids the benchmarks pass to activeDisplayChanged.
    BenchDesk(rt::VirtualRuntime& runtime, int displays, rt::Duration latency)
        : runtime_(runtime), strand_(runtime.makeStrand("desk")), latency_(latency) {
        for (int i = 1; i <= displays; ++i) {
            display::DisplayState state;
            state.id = static_cast<DisplayID>(i);
            state.brightness = 70;
            state.support = display::BrightnessSupport::supported;
            list_.push_back(state);
        }
    }

    // Hops onto the desk's strand and waits one latency before answering, so a listing costs one
    // latency of virtual time.
    rt::Task<std::vector<display::DisplayState>> getDisplays() override {
        co_await strand_->hop();
        co_await pause();
        co_return list_;
    }
    // Updates the stored level on the strand without a pause, so it adds no latency; an id that is
    // not listed changes nothing.
    rt::Task<void> refreshBrightnessFromCache(DisplayID display, int level) override {
        co_await strand_->hop();
        for (auto& state : list_) {
            if (state.id == display) state.brightness = level;
        }
    }
    // The first ramp's time is taken after the hop and the pause, so the measured virtual time
    // includes this request's own latency.
    rt::Task<void> rampBrightness(int, DisplayID, double) override {
        co_await strand_->hop();
        co_await pause();
        if (!firstRamp) firstRamp = runtime_.now();
        ++ramps;
    }
    // Answers at once without hopping, so the orchestrator never finds a ramp in flight here.
    rt::Task<bool> hasInFlightRamp(DisplayID) override { co_return false; }
    // Always reports 70, whatever was written or ramped before.
    rt::Task<int> readBrightnessFromHardware(DisplayID) override {
        co_await strand_->hop();
        co_await pause();
        co_return 70;
    }
    // Costs one latency but is recorded nowhere, so a write neither sets firstRamp nor adds to
    // ramps.
    rt::Task<void> writeBrightness(int, DisplayID) override {
        co_await strand_->hop();
        co_await pause();
    }
    // Counts in ramps but does not set firstRamp, so the latency benchmark waits only for a plain
    // rampBrightness.
    rt::Task<void> rampWithOvershoot(int, DisplayID, int, double, double) override {
        co_await strand_->hop();
        co_await pause();
        ++ramps;
    }
    // These three finish at once, without hopping or pausing.
    rt::Task<void> setForcedSoftware(bool, DisplayID) override { co_return; }
    rt::Task<void> pruneDisplays(std::set<DisplayID>) override { co_return; }
    rt::Task<void> reassertSoftwareGamma() override { co_return; }

    // Set by the first rampBrightness only; BM_AttentionToFirstWriteRequest resets it just before
    // the change it measures.
    std::optional<rt::TimePoint> firstRamp;
    long ramps = 0;

private:
    // With zero latency no sleep is scheduled, so the zero-latency desk lets no virtual time pass.
    rt::Task<void> pause() {
        if (latency_ > rt::Duration::zero()) co_await rt::sleepFor(latency_);
    }
    rt::VirtualRuntime& runtime_;
    std::shared_ptr<rt::Strand> strand_;
    rt::Duration latency_;
    std::vector<display::DisplayState> list_;
};

// Members are built in declaration order, so server and defaults exist before store, which takes
// both.
struct Settings {
    explicit Settings(rt::VirtualRuntime& runtime)
        : server(std::make_shared<platform::sim::SimDisplayServer>(runtime.mainStrand())),
          defaults(rt::DefaultsStore::inMemory()),
          store(*defaults, server) {
        defaults->set(settings::keys::activePreset, "focus");
    }
    std::shared_ptr<platform::sim::SimDisplayServer> server;
    std::unique_ptr<rt::DefaultsStore> defaults;
    settings::SettingsStore store;
};

// One reconcile of 8 displays, caused by the pointer moving to another display.
void BM_ActiveDisplayChangedReconcile8(benchmark::State& state) {
    rt::LogCapture quiet;  // keep the log lines off stderr
    rt::VirtualRuntime runtime;
    Settings settings(runtime);
    // Zero latency, so each iteration measures CPU work alone.
    BenchDesk desk(runtime, 8, rt::Duration::zero());
    // The desk serves as both the display directory and the brightness driver.
    auto orch = DimOrchestrator::create(runtime, desk, desk, settings.store);
    // Bootstrapping happens once, outside the loop, so only the change is timed.
    runtime.run(orch->bootstrap());
    DisplayID next = 1;
    for (auto _ : state) {
        runtime.run(orch->activeDisplayChanged(next));
        // Cycles through ids 1..8: 3 gives 4, and 8 gives 8 % 8 + 1 = 1.
        next = next % 8 + 1;
        // The captured log is emptied outside the timed region, so it does not grow across
        // iterations.
        state.PauseTiming();
        quiet.clear();
        state.ResumeTiming();
    }
    // Both ramp kinds are counted, divided by the number of iterations.
    state.counters["ramps_per_change"] = benchmark::Counter(static_cast<double>(desk.ramps) / state.iterations());
}
BENCHMARK(BM_ActiveDisplayChangedReconcile8);

// Virtual time from an attention change to the first ramp request it causes (the newly attended display
// is dimmed and comes back), with `latency` ms on every hop to the desk.
void BM_AttentionToFirstWriteRequest(benchmark::State& state) {
    rt::LogCapture quiet;
    // One run per Arg: 0, 5 and 40 ms.
    const rt::Duration latency = std::chrono::milliseconds(state.range(0));
    double virtualMs = 0;
    for (auto _ : state) {
        // Everything is rebuilt each iteration, so the virtual clock and the dimming state start
        // the same way every time.
        rt::VirtualRuntime runtime;
        Settings settings(runtime);
        BenchDesk desk(runtime, 8, latency);
        auto orch = DimOrchestrator::create(runtime, desk, desk, settings.store);
        runtime.run(orch->bootstrap());
        runtime.run(orch->activeDisplayChanged(1));
        runtime.advance(std::chrono::seconds(20));  // every other display has dimmed
        // Ramps caused by the first change and by the dimming are forgotten, so only those after
        // the change below count.
        desk.firstRamp.reset();
        const rt::TimePoint start = runtime.now();
        runtime.run(orch->activeDisplayChanged(5));
        // The ramp can still be pending when the change returns, so the runtime keeps running
        // until the desk records it.
        runtime.runUntil([&] { return desk.firstRamp.has_value(); });
        // For example, a 0.045 s gap gives 45.
        virtualMs = rt::toSeconds(*desk.firstRamp - start) * 1000.0;
        quiet.clear();
    }
    // Only the last iteration's value is reported.
    state.counters["virtual_ms"] = virtualMs;
}
BENCHMARK(BM_AttentionToFirstWriteRequest)->Arg(0)->Arg(5)->Arg(40);

// The same on the program's own display control: from the attention change to the first DDC/CI
// Set-luminance message on the monitor's wire.
void BM_AttentionToFirstWireWriteRealStack(benchmark::State& state) {
    rt::LogCapture quiet;
    double virtualMs = 0;
    for (auto _ : state) {
        rt::VirtualRuntime runtime;
        auto server = std::make_shared<platform::sim::SimDisplayServer>(runtime.mainStrand());
        server->addDisplaySilently(platform::sim::SimDisplayServer::builtinPanel(1, {-1512, 0, 1512, 982}));
        server->addDisplaySilently(platform::sim::SimDisplayServer::externalMonitor(2, {0, 0, 2560, 1440}, 0xA0A0, 1, "DP-1"));
        auto monitor = std::make_shared<platform::sim::SimMonitor>(runtime.clock(), 70, 100);
        auto lookup = std::make_shared<platform::sim::SimI2CLookup>();
        // Only display 2 has a simulated monitor on its channel; display 1's entry has none, so
        // all DDC traffic watched here is on `monitor`.
        lookup->add({1, "card0-eDP-1", 0x09E5, 0x0747, nullptr});
        lookup->add({2, "card0-DP-1", 0x10AC, 0xA0A0, monitor});
        // The channel lookup and the panel are process-wide, so they are cleared with
        // ddc::Hardware::reset at the end of each iteration.
        ddc::Hardware::setChannelLookup(lookup);
        ddc::Hardware::setPanel(std::make_shared<platform::sim::SimPanel>(1, 0.8f));
        platform::sim::SimGammaTables gamma;
        display::GammaBaselineStore baselines;
        auto defaults = rt::DefaultsStore::inMemory();
        defaults->set(settings::keys::activePreset, "focus");
        settings::SettingsStore store(*defaults, server);
        settings::TelemetryHealth telemetry(*defaults);
        rt::NotificationCenter notifications;
        {
            auto controller = display::DDCController::create(
                runtime, {*server, gamma, nullptr, baselines, store, telemetry, notifications});
            display::DisplayManager manager(runtime, *controller, *server, store);
            orchestration::DisplayManagerDirectory directory(manager);
            orchestration::BrightnessControllerDriver driver(*controller);
            auto orch = DimOrchestrator::create(runtime, directory, driver, store);
            runtime.run(orch->bootstrap());
            runtime.run(orch->activeDisplayChanged(1));
            runtime.advance(std::chrono::seconds(20));  // the monitor has dimmed
            // Transactions from bootstrap and from the dimming are skipped by starting the scan at
            // this count.
            const std::size_t before = monitor->transactions().size();
            const rt::TimePoint start = runtime.now();
            runtime.run(orch->activeDisplayChanged(2));
            std::optional<rt::TimePoint> firstWrite;
            // Each check rescans only the transactions that came after `before`, looking for a
            // write of at least 4 bytes so that offsets 2 and 3 are in range.
            runtime.runUntil([&] {
                const auto transactions = monitor->transactions();
                for (std::size_t i = before; i < transactions.size(); ++i) {
                    const auto& t = transactions[i];
                    if (t.kind == platform::sim::SimMonitor::Transaction::Kind::write && t.bytes.size() >= 4 &&
                        t.bytes[2] == 0x03 && t.bytes[3] == 0x10) {
                        firstWrite = t.time;
                        return true;
                    }
                }
                return false;
            });
            // If no matching write was seen, virtualMs keeps the previous iteration's value.
            if (firstWrite) virtualMs = rt::toSeconds(*firstWrite - start) * 1000.0;
            // The orchestrator is dropped and the runtime drained so pending tasks finish while
            // the parts they use still exist.
            orch.reset();
            runtime.runUntilIdle();
        }
        ddc::Hardware::reset();
        quiet.clear();
    }
    state.counters["virtual_ms"] = virtualMs;
}
// A fixed 20 iterations, since each one builds the whole display stack.
BENCHMARK(BM_AttentionToFirstWireWriteRealStack)->Iterations(20);

}  // namespace
