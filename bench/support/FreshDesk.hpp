#pragma once
// Benchmarks that need a new desk for every iteration: making and dropping the desk is not timed.

#include <benchmark/benchmark.h>

#include <memory>

namespace halvane::bench {

// Plays `scene` once per iteration on a `Desk` of its own (default-constructed).
template <class Desk, class Scene>
void onAFreshDeskEach(benchmark::State& state, Scene&& scene) {
    for (auto _ : state) {
        state.PauseTiming();
        auto owned = std::make_unique<Desk>();
        state.ResumeTiming();
        scene(*owned);
        state.PauseTiming();
        owned.reset();
        state.ResumeTiming();
    }
}

}  // namespace halvane::bench
