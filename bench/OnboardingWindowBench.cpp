// The first-run window on the simulated desk, offscreen:
//  - open: wall time from present() (the window made at the welcome step) to the end of its first paint;
//  - step: from "Continue" to the end of the next paint, on the way through every step (the new page built,
//    the cross-fade's first frame); then back to the welcome step, untimed;
//  - memory, with the window opened and walked once through its steps: "heap_added_mb", the heap the open
//    window holds over the running application (glibc's count of bytes in use, mapped blocks included:
//    the backing store, the pages, the symbol paths), "rss_added_mb", what the resident set grew by (often
//    0: the allocator reuses what the start-up freed), and "rss_mb", the whole process then.
// Building the application is not timed.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPushButton>

#include <malloc.h>
#include <stdlib.h>

#include <chrono>
#include <memory>

#include "app/OrlinApp.hpp"
#include "app/SimBackends.hpp"
#include "runtime/DefaultsStore.hpp"
#include "runtime/Log.hpp"
#include "runtime/VirtualRuntime.hpp"
#include "settings/SettingsKeys.hpp"
#include "support/PrivateTmpdir.hpp"
#include "support/ResidentMemory.hpp"
#include "ui/onboarding/OnboardingChrome.hpp"
#include "ui/onboarding/OnboardingView.hpp"
#include "ui/onboarding/OnboardingWindowController.hpp"

using namespace halvane;

namespace {

QApplication& application() {
    static int argc = 1;
    static char name[] = "bench_OnboardingWindowBench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);  // never the desktop of the person running it
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Counts paints of the window's widgets.
class PaintCounter : public QObject {
public:
    QWidget* window = nullptr;
    int paints = 0;
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint && window) {
            if (auto* w = qobject_cast<QWidget*>(object); w && w->window() == window) ++paints;
        }
        return false;
    }
};

class NoCoordinator final : public ui::OnboardingCoordinator {
public:
    void notifyFloorsChanged() override {}
    void notifyDisplayConfigChanged() override {}
    void forceAllActive() override {}
    void notifyDisplaysReconfigured() override {}
};

struct Desk {
    Desk() {
        static bench::PrivateTmpdir tmpdir;
        application();
        defaults->set(settings::keys::softwareDimmingEnabled, false);
        defaults->set(settings::keys::hasCompletedOnboarding, true);  // the start-up opens no window
        app = std::make_unique<app::OrlinApp>(runtime, sim.backends(),
                                              app::OrlinApp::Environment{.settings = settings,
                                                                         .telemetry = telemetry,
                                                                         .baselines = baselines,
                                                                         .notifications = notifications,
                                                                         .identity = identity,
                                                                         .getenv = {},
                                                                         .trace = {}});
        runtime.runUntil([&] { return app->isStarted(); }, std::chrono::seconds(10));
        controller = std::make_unique<ui::OnboardingWindowController>(
            ui::OnboardingServices{.runtime = runtime,
                                   .settings = settings,
                                   .notifications = notifications,
                                   .displayManager = app->displayManagerViewModel().shared_from_this(),
                                   .coordinator = coordinator,
                                   .windowFocusTracker = &app->windowFocusTracker(),
                                   .headMotionTracker = &app->headMotionTracker(),
                                   .displayServer = sim.backends().displays.get()},
            ui::OnboardingWindowController::Activation{
                .policy = [this] { return policy; },
                .setPolicy = [this](ui::ActivationPolicy p) { policy = p; },
            });
        qApp->installEventFilter(&counter);
    }
    ~Desk() {
        qApp->removeEventFilter(&counter);
        controller.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        runtime.shutdown();
        app.reset();
    }
    void waitForPaint(int before) {
        while (counter.paints == before) QCoreApplication::processEvents();
    }
    double openToFirstPaint() {
        const int before = counter.paints;
        QElapsedTimer t;
        t.start();
        controller->present();
        counter.window = controller->window();
        waitForPaint(before);
        return double(t.nsecsElapsed()) / 1e9;
    }
    double press(QPushButton* button) {
        const int before = counter.paints;
        QElapsedTimer t;
        t.start();
        button->click();
        waitForPaint(before);
        return double(t.nsecsElapsed()) / 1e9;
    }
    // Lets the cross-fade end.
    void settle() {
        runtime.advance(std::chrono::milliseconds(300));
        QCoreApplication::processEvents();
    }

    rt::VirtualRuntime runtime;
    app::SimBackends sim{runtime};
    std::unique_ptr<rt::DefaultsStore> defaults = rt::DefaultsStore::inMemory();
    settings::SettingsStore settings{*defaults};
    settings::TelemetryHealth telemetry{*defaults};
    display::GammaBaselineStore baselines;
    rt::NotificationCenter notifications;
    diagnostics::DeviceIdentity identity{*defaults, {}};
    NoCoordinator coordinator;
    ui::ActivationPolicy policy = ui::ActivationPolicy::accessory;
    std::unique_ptr<app::OrlinApp> app;
    std::unique_ptr<ui::OnboardingWindowController> controller;
    PaintCounter counter;
};

// Bytes in use on the heap, in MiB (mapped blocks included).
double heapInUseMiB() {
    const struct mallinfo2 info = ::mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

void quietLogs() { rt::Log::setMinimumLevel(rt::LogLevel::error); }

void BM_OnboardingWindowOpen(benchmark::State& state) {
    quietLogs();
    for (auto _ : state) {
        auto desk = std::make_unique<Desk>();
        state.SetIterationTime(desk->openToFirstPaint());
    }
}
BENCHMARK(BM_OnboardingWindowOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_OnboardingStepChange(benchmark::State& state) {
    quietLogs();
    Desk desk;
    desk.openToFirstPaint();
    ui::OnboardingView* view = desk.controller->view();
    for (auto _ : state) {
        double total = 0;
        for (int i = 0; i < 4; ++i) {
            total += desk.press(view->primaryButton());
            desk.settle();
        }
        state.SetIterationTime(total / 4);
        state.PauseTiming();
        for (int i = 0; i < 4; ++i) view->backButton()->click();
        desk.settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OnboardingStepChange)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OnboardingWindowMemory(benchmark::State& state) {
    quietLogs();
    Desk desk;
    double added = 0;
    double heapAdded = 0;
    double whole = 0;
    for (auto _ : state) {
        const double before = bench::residentMiB();
        const double heapBefore = heapInUseMiB();
        desk.openToFirstPaint();
        ui::OnboardingView* view = desk.controller->view();
        for (int i = 0; i < 4; ++i) {
            desk.press(view->primaryButton());
            desk.settle();
        }
        whole = bench::residentMiB();
        added = whole - before;
        heapAdded = heapInUseMiB() - heapBefore;
        view->skipButton()->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        desk.settings.defaults().set(settings::keys::hasCompletedOnboarding, true);
    }
    state.counters["heap_added_mb"] = heapAdded;
    state.counters["rss_added_mb"] = added;
    state.counters["rss_mb"] = whole;
}
BENCHMARK(BM_OnboardingWindowMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
