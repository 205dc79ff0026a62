// CPU cost of raw pointer motion at a gaming mouse's rate: 1,000 motion events (one second of input at
// 1 kHz) made on a private Xvfb with XTEST, read by the XInput 2 input monitor, classified (our own
// window or another's) and delivered to the cursor tracker, which places the pointer on a display. The
// time reported is the process's CPU time per iteration, so it reads as CPU seconds per second of such
// input (the XTEST requests that make the motion are part of it; the X server's work is not).
#include <benchmark/benchmark.h>

#include <string>

#include "attention/CursorTracker.hpp"
#include "platform/linux/X11DisplayServer.hpp"
#include "platform/linux/X11InputMonitor.hpp"
#include "platform/support/XTest.hpp"
#include "platform/support/XvfbServer2Desk.hpp"
#include "runtime/VirtualRuntime.hpp"
#include "support/XvfbServer.hpp"

using namespace halvane;
using namespace std::chrono_literals;

static void BM_PointerMotion1000(benchmark::State& state) {
    constexpr int kMoves = 1000;
    std::string error;
    auto xvfb = fakes::XvfbServer::start(&error, "1920x1080x24");
    auto desk = xvfb ? fakes::XvfbServer2Desk::open(xvfb->displayName()) : nullptr;
    auto xtest = desk ? fakes::XTest::load(desk->display()) : nullptr;
    if (!xtest) {
        state.SkipWithError(("no Xvfb with XTEST: " + error).c_str());
        return;
    }
    // Another application's window under the pointer, as on a real desk.
    const ::Window other = desk->createWindow({0, 0, 1920, 1080});
    desk->setCardinals(other, "_NET_WM_PID", {4242});
    desk->sync();

    rt::VirtualRuntime rt;
    auto displays = platform::X11DisplayServer::open(rt.mainStrand(), xvfb->displayName(), &error);
    auto input = platform::X11InputMonitor::connect(rt.mainStrand(), xvfb->displayName(),
                                                    platform::X11InputMonitor::EventReading::manual);
    if (!displays || !input || !input->isSupported()) {
        state.SkipWithError("no display server or input monitor");
        return;
    }
    auto tracker = std::make_shared<attention::CursorTracker>(rt, *displays, *input);
    tracker->startTracking();
    std::size_t moves = 0;
    rt::Subscription counting = tracker->activitySubject().stream().sink([&](platform::DisplayID) { ++moves; });
    rt.runUntilIdle();

    for (auto _ : state) {
        const std::size_t target = moves + kMoves;
        for (int i = 0; i < kMoves; ++i) xtest->moveTo(desk->display(), 100 + (i % 2), 100 + (i % 7));
        XFlush(desk->display());
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (moves < target && std::chrono::steady_clock::now() < deadline) {
            input->readEvents(100ms);
            rt.runUntilIdle();
        }
        if (moves < target) {
            state.SkipWithError("not every move arrived");
            break;
        }
    }
    state.counters["moves"] = benchmark::Counter(static_cast<double>(kMoves));
    tracker->stopTracking();
}
BENCHMARK(BM_PointerMotion1000)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(20);
