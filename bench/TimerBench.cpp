// Wake-ups of the idle program: every periodic timer the program runs (the pollers of the attention
// signals, the ambient-light and head-motion watchdogs, the orchestrator's drift audit), each with its
// interval and tolerance, started at unaligned moments, over one simulated minute. Reported as wake-ups
// per second, with timers firing at their exact deadlines (grouping off) and grouped by their windows
// as the real runtime does (grouping on). The CPU time is that of simulating the minute.

#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/Scheduler.hpp"
#include "runtime/VirtualRuntime.hpp"

using namespace halvane;
using namespace std::chrono_literals;

namespace {

struct Periodic {
    const char* name;
    rt::Duration interval;
    rt::Duration tolerance;
};

const std::vector<Periodic> kIdleProgram{
    {"focused-window poll", 500ms, 100ms}, {"mission-control poll", 500ms, 100ms},
    {"fullscreen poll", 1s, 200ms},        {"recency emit", 1s, 200ms},
    {"recency window poll", 2s, 300ms},    {"ambient light", 1s, 200ms},
    {"head-motion watchdog", 1s, 200ms},   {"drift audit", 30s, 3s},
};

void BM_IdleWakeUps(benchmark::State& state) {
    const bool grouped = state.range(0) != 0;
    double perSecond = 0;
    for (auto _ : state) {
        rt::VirtualRuntime runtime;
        runtime.groupTimers(grouped);
        std::vector<rt::Timer> timers;
        for (const Periodic& timer : kIdleProgram) {
            runtime.advance(37ms);  // started at different moments
            timers.push_back(rt::Scheduler::repeating(runtime.mainStrand(), timer.interval, [] {}, timer.tolerance));
        }
        const auto before = runtime.wakeUps();
        runtime.advance(60s);
        perSecond = static_cast<double>(runtime.wakeUps() - before) / 60.0;
    }
    state.counters["wakeUpsPerSecond"] = perSecond;
}
BENCHMARK(BM_IdleWakeUps)->Arg(0)->Arg(1)->ArgName("grouped");

}  // namespace
