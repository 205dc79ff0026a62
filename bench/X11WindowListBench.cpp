// Cost of one read of the on-screen window list from an X server with 40 client windows (a private Xvfb
// on which the benchmark plays the window manager, as the tests do). The first read of a window reads its
// owner facts; later reads take them from the cache and only ask for the layouts.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/linux/X11Client.hpp"
#include "platform/linux/X11WindowServer.hpp"
#include "platform/support/XvfbServer2Desk.hpp"
#include "runtime/VirtualRuntime.hpp"
#include "support/XvfbServer.hpp"

using namespace halvane;

namespace {

constexpr int kWindows = 40;

// The desk: 40 mapped client windows with the properties a real window manager and toolkit set.
struct Desk {
    std::unique_ptr<fakes::XvfbServer> xvfb;
    std::unique_ptr<fakes::XvfbServer2Desk> desk;

    bool start(benchmark::State& state) {
        std::string error;
        xvfb = fakes::XvfbServer::start(&error, "3840x1080x24");
        if (xvfb) desk = fakes::XvfbServer2Desk::open(xvfb->displayName());
        if (!desk) {
            state.SkipWithError(("no Xvfb: " + error).c_str());
            return false;
        }
        desk->announceWindowManager();
        desk->setCardinals(desk->root(), "_NET_CURRENT_DESKTOP", {0});
        std::vector<unsigned long> stacking;
        for (int i = 0; i < kWindows; ++i) {
            const ::Window window = desk->createWindow({double(40 * i), double(10 * i), 800, 600});
            desk->setCardinals(window, "_NET_WM_PID", {static_cast<unsigned long>(5000 + i / 4)});
            desk->setWmClass(window, "app" + std::to_string(i / 4), "App" + std::to_string(i / 4));
            desk->setText(window, "_NET_WM_NAME", "UTF8_STRING", "Document " + std::to_string(i));
            desk->setAtoms(window, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_NORMAL"});
            desk->setCardinals(window, "_NET_WM_DESKTOP", {0});
            desk->setCardinals(window, "_NET_FRAME_EXTENTS", {2, 2, 30, 2});
            stacking.push_back(window);
        }
        desk->setWindows(desk->root(), "_NET_CLIENT_LIST", stacking);
        desk->setWindows(desk->root(), "_NET_CLIENT_LIST_STACKING", stacking);
        desk->sync();
        return true;
    }
};

void expectAll(benchmark::State& state, const std::optional<std::vector<platform::WindowListEntry>>& list) {
    if (!list || list->size() != kWindows) state.SkipWithError("the list is not complete");
}

}  // namespace

// What a poll costs in steady state: layouts read, owners from the cache.
static void BM_WindowListRead_Cached(benchmark::State& state, platform::WindowListDetail detail) {
    Desk desk;
    if (!desk.start(state)) return;
    rt::VirtualRuntime rt;
    auto server = platform::X11WindowServer::connect(rt.mainStrand(), desk.xvfb->displayName(),
                                                     platform::X11WindowServer::EventReading::manual);
    expectAll(state, server->onScreenWindows(detail));
    for (auto _ : state) benchmark::DoNotOptimize(server->onScreenWindows(detail));
}
BENCHMARK_CAPTURE(BM_WindowListRead_Cached, layout, platform::WindowListDetail::layout)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WindowListRead_Cached, full, platform::WindowListDetail::full)->Unit(benchmark::kMicrosecond);

// A read that knows no window yet (the first poll, or every window new): owner facts read too.
static void BM_WindowListRead_Uncached(benchmark::State& state) {
    Desk desk;
    if (!desk.start(state)) return;
    auto client = platform::X11Client::open(desk.xvfb->displayName());
    platform::X11ClientProperties properties(*client);
    expectAll(state, platform::x11::readOnScreenWindows(properties, platform::WindowListDetail::full));
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::x11::readOnScreenWindows(properties, platform::WindowListDetail::full));
}
BENCHMARK(BM_WindowListRead_Uncached)->Unit(benchmark::kMicrosecond);

namespace {

// The same reads one request at a time (the batches' plain defaults), as the list was read before the
// requests were pipelined and the owner facts kept: the baseline of the two above.
class OneRequestAtATime final : public platform::X11WindowProperties {
  public:
    explicit OneRequestAtATime(const platform::X11ClientProperties& real) : real_(real) {}
    platform::WindowNumber rootWindow() const override { return real_.rootWindow(); }
    std::optional<std::vector<std::uint32_t>> numbers(platform::WindowNumber window, std::string_view property,
                                                      std::size_t maxItems) const override {
        return real_.numbers(window, property, maxItems);
    }
    std::optional<std::vector<std::string>> atomNames(platform::WindowNumber window, std::string_view property,
                                                      std::size_t maxItems) const override {
        return real_.atomNames(window, property, maxItems);
    }
    std::optional<Text> text(platform::WindowNumber window, std::string_view property,
                             std::size_t maxBytes) const override {
        return real_.text(window, property, maxBytes);
    }
    std::optional<Geometry> geometry(platform::WindowNumber window) const override { return real_.geometry(window); }
    std::optional<platform::ProcessID> clientProcess(platform::WindowNumber window) const override {
        return real_.clientProcess(window);
    }
    std::string executablePath(platform::ProcessID pid) const override { return real_.executablePath(pid); }
    std::string localHostName() const override { return real_.localHostName(); }

  private:
    const platform::X11ClientProperties& real_;
};

}  // namespace

static void BM_WindowListRead_OneRequestAtATime(benchmark::State& state) {
    Desk desk;
    if (!desk.start(state)) return;
    auto client = platform::X11Client::open(desk.xvfb->displayName());
    platform::X11ClientProperties real(*client);
    OneRequestAtATime properties(real);
    expectAll(state, platform::x11::readOnScreenWindows(properties, platform::WindowListDetail::full));
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::x11::readOnScreenWindows(properties, platform::WindowListDetail::full));
}
BENCHMARK(BM_WindowListRead_OneRequestAtATime)->Unit(benchmark::kMicrosecond);
