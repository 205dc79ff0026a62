// One DDC/CI luminance read and one write against a simulated monitor, the whole call (lookup, message
// building, double send, reply read and checks, log line). The fixed pauses cost no real time: the
// virtual runtime's blocking sleep only moves its clock forward.

#include <benchmark/benchmark.h>

#include "ddc/DDCBridge.h"
#include "ddc/Hardware.hpp"
#include "platform/sim/SimI2CLookup.hpp"
#include "platform/sim/SimMonitor.hpp"
#include "runtime/Log.hpp"
#include "runtime/VirtualRuntime.hpp"

using namespace halvane;

namespace {

constexpr std::uint32_t kDisplay = 3;

struct Desk {
    Desk() {
        rt::Log::setMinimumLevel(rt::LogLevel::error);  // format the lines, do not print them
        for (std::uint32_t id = 1; id <= 3; ++id) {
            lookup->add({id, "DP-" + std::to_string(id), 0x10AC, 0x4000 + id, monitor});
        }
        ddc::Hardware::setChannelLookup(lookup);
    }
    ~Desk() {
        ddc::Hardware::reset();
        rt::Log::setMinimumLevel(rt::LogLevel::info);
    }
    rt::VirtualRuntime runtime;
    std::shared_ptr<platform::sim::SimMonitor> monitor = std::make_shared<platform::sim::SimMonitor>(runtime.clock(), 42, 100);
    std::shared_ptr<platform::sim::SimI2CLookup> lookup = std::make_shared<platform::sim::SimI2CLookup>();
};

void BM_DDCReadBrightness(benchmark::State& state) {
    Desk desk;
    std::int32_t level = 0;
    for (auto _ : state) {
        if (DDCReadBrightness(kDisplay, &level) != 0) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(level);
    }
}
BENCHMARK(BM_DDCReadBrightness);

void BM_DDCWriteBrightness(benchmark::State& state) {
    Desk desk;
    std::int32_t value = 0;
    for (auto _ : state) {
        if (DDCWriteBrightness(kDisplay, value) != 0) state.SkipWithError("write failed");
        value = (value + 7) % 101;
    }
}
BENCHMARK(BM_DDCWriteBrightness);

}  // namespace
