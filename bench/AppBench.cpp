// The whole application on the simulated desk, every monitor running, on the virtual runtime:
//  - the idle program: CPU time to run one minute of virtual time with nothing happening, and the
//    distinct timer deadlines (the main loop's wake-ups) per second of that minute, reported as the
//    counter "wakeups_per_s";
//  - start-up: CPU time from constructing the application to the first published dim snapshot (the
//    250 ms settle wait is virtual), with the virtual time it took as "virtual_ms"; making the desk and
//    dropping the application are not timed.
#include <benchmark/benchmark.h>


#include <memory>

#include "app/OrlinApp.hpp"
#include "app/SimBackends.hpp"
#include "runtime/DefaultsStore.hpp"
#include "runtime/Log.hpp"
#include "runtime/VirtualRuntime.hpp"
#include "support/FreshDesk.hpp"
#include "support/PrivateTmpdir.hpp"

using namespace halvane;

namespace {

struct Fixture {
    Fixture() { static bench::PrivateTmpdir tmpdir; }

    rt::VirtualRuntime runtime;
    app::SimBackends sim{runtime};
    std::unique_ptr<rt::DefaultsStore> defaults = rt::DefaultsStore::inMemory();
    settings::SettingsStore settings{*defaults};
    settings::TelemetryHealth telemetry{*defaults};
    display::GammaBaselineStore baselines;
    rt::NotificationCenter notifications;
    diagnostics::DeviceIdentity identity{*defaults, {}};
    std::unique_ptr<app::OrlinApp> app;

    void make() {
        app = std::make_unique<app::OrlinApp>(runtime, sim.backends(),
                                              app::OrlinApp::Environment{.settings = settings,
                                                                         .telemetry = telemetry,
                                                                         .baselines = baselines,
                                                                         .notifications = notifications,
                                                                         .identity = identity,
                                                                         .getenv = {},
                                                                         .trace = {}});
    }
    ~Fixture() {
        runtime.shutdown();
        app.reset();
    }
};

void quietLogs() { rt::Log::setMinimumLevel(rt::LogLevel::error); }

void BM_IdleMinute(benchmark::State& state) {
    quietLogs();
    Fixture f;
    f.make();
    f.runtime.runUntil([&] { return f.app->isStarted(); }, std::chrono::seconds(10));
    f.runtime.advance(std::chrono::seconds(30));  // let start-up ramps and first polls settle
    double jobs = 0;
    double minutes = 0;
    for (auto _ : state) {
        std::size_t ran = 0;
        const auto end = f.runtime.now() + std::chrono::minutes(1);
        while (f.runtime.now() < end) {
            auto next = f.runtime.nextTimerDeadline();
            if (!next || *next > end) {
                f.runtime.advanceTo(end);
                break;
            }
            // Timers due at one instant are one wake-up of the real main loop.
            f.runtime.advanceTo(*next);
            f.runtime.runUntilIdle();
            ++ran;
        }
        jobs += static_cast<double>(ran);
        minutes += 1;
    }
    state.counters["wakeups_per_s"] = jobs / (minutes * 60.0);
}
BENCHMARK(BM_IdleMinute)->Unit(benchmark::kMillisecond);

void BM_StartupToFirstSnapshot(benchmark::State& state) {
    quietLogs();
    double virtualMs = 0;
    bench::onAFreshDeskEach<Fixture>(state, [&](Fixture& f) {
        const auto start = f.runtime.now();
        f.make();
        f.runtime.runUntil([&] { return !f.app->displayManagerViewModel().dimStates.get().empty(); },
                           std::chrono::seconds(30));
        virtualMs = std::chrono::duration<double, std::milli>(f.runtime.now() - start).count();
    });
    state.counters["virtual_ms"] = virtualMs;
}
BENCHMARK(BM_StartupToFirstSnapshot)->Unit(benchmark::kMillisecond);

}  // namespace
