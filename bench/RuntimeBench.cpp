// Cost of the runtime's basic moves on the virtual runtime (no real waiting involved).
#include <benchmark/benchmark.h>

#include "runtime/RealRuntime.hpp"
#include "runtime/Task.hpp"
#include "runtime/VirtualRuntime.hpp"

using namespace halvane::rt;

// One job posted to a strand and run.
static void BM_StrandHop(benchmark::State& state) {
    VirtualRuntime rt;
    auto strand = rt.makeStrand("actor");
    int counter = 0;
    for (auto _ : state) {
        strand->post([&] { ++counter; });
        rt.runUntilIdle();
    }
    benchmark::DoNotOptimize(counter);
}
BENCHMARK(BM_StrandHop);

// A task on the main strand awaiting an operation that hops onto an actor's strand and back.
static void BM_AwaitAcrossTwoStrands(benchmark::State& state) {
    VirtualRuntime rt;
    auto actor = rt.makeStrand("actor");
    auto operation = [&](int v) -> Task<int> {
        co_await actor->hop();
        co_return v + 1;
    };
    const int batch = 1000;
    auto driver = [&]() -> Task<int> {
        int sum = 0;
        for (int i = 0; i < batch; ++i) sum += co_await operation(i);
        co_return sum;
    };
    for (auto _ : state) benchmark::DoNotOptimize(rt.run(driver()));
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_AwaitAcrossTwoStrands);

// The same round trip on the real runtime, where the actor strand has its own thread.
static void BM_AwaitAcrossThreadsReal(benchmark::State& state) {
    RealRuntime rt;
    auto actor = rt.makeStrand("ddc", true);
    auto operation = [&](int v) -> Task<int> {
        co_await actor->hop();
        co_return v + 1;
    };
    const int batch = 1000;
    auto driver = [&]() -> Task<void> {
        int sum = 0;
        for (int i = 0; i < batch; ++i) sum += co_await operation(i);
        benchmark::DoNotOptimize(sum);
        rt.quit();
    };
    for (auto _ : state) {
        spawn(rt.mainStrand(), driver());
        rt.run();
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_AwaitAcrossThreadsReal);
