// The settings window on the simulated desk, offscreen:
//  - open: wall time from building the window (its first showing; it opens on General) to the end of its
//    first paint;
//  - tab switch: from selecting the Presets tab (General shown) to the end of the next paint, the tab built
//    afresh each time; then back to General, untimed;
//  - "rss_mb": the resident memory of this process with the application and the window open;
//  - Sensors readout: the Sensors tab with its live readout on while the head tracker sends 100 samples a
//    second (virtual time paced to the wall clock, 3 s): "cpu_pct" is the main thread's CPU time over
//    the wall time, in % of one core, and "redraws_per_s" how often the readout's rows were painted.
// Building the application is not timed.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "app/OrlinApp.hpp"
#include "app/SimBackends.hpp"
#include "runtime/DefaultsStore.hpp"
#include "runtime/Log.hpp"
#include "runtime/VirtualRuntime.hpp"
#include "settings/SettingsKeys.hpp"
#include "support/PrivateTmpdir.hpp"
#include "support/ResidentMemory.hpp"
#include "ui/settings/PrefKit.hpp"
#include "ui/settings/SensorsRows.hpp"
#include "ui/settings/SettingsWindow.hpp"

using namespace halvane;

namespace {

QApplication& application() {
    static int argc = 1;
    static char name[] = "bench_SettingsWindowBench";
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

class NoCoordinator final : public ui::SettingsCoordinator {
public:
    void notifyFloorsChanged() override {}
    void notifyDisplayConfigChanged() override {}
    void forceAllActive() override {}
    void notifySoftwareDimmingChanged() override {}
};

struct Desk {
    Desk() {
        static bench::PrivateTmpdir tmpdir;
        application();
        defaults->set(settings::keys::softwareDimmingEnabled, false);
        settings.setAppPresetRule(settings::DimmingPreset::theater, "org.example.editor");
        settings.setAppPresetRule(settings::DimmingPreset::focus, "firefox");
        app = std::make_unique<app::OrlinApp>(runtime, sim.backends(),
                                              app::OrlinApp::Environment{.settings = settings,
                                                                         .telemetry = telemetry,
                                                                         .baselines = baselines,
                                                                         .notifications = notifications,
                                                                         .identity = identity,
                                                                         .getenv = {},
                                                                         .trace = {}});
        runtime.runUntil([&] { return app->isStarted(); }, std::chrono::seconds(10));
        qApp->installEventFilter(&counter);
    }
    ~Desk() {
        qApp->removeEventFilter(&counter);
        window.reset();
        runtime.shutdown();
        app.reset();
    }
    ui::SettingsServices services() {
        return ui::SettingsServices{.runtime = runtime,
                                    .settings = settings,
                                    .notifications = notifications,
                                    .displayManager = app->displayManagerViewModel().shared_from_this(),
                                    .coordinator = coordinator,
                                    .hotkeys = app->hotkeyManager(),
                                    .keyNames = *sim.hotkeys,
                                    .headMotionTracker = &app->headMotionTracker(),
                                    .alsSensor = &app->alsSensor(),
                                    .cursorTracker = &app->cursorTracker(),
                                    .gazeClassifier = &app->gazeClassifier(),
                                    .attentionMonitor = &app->attentionMonitor()};
    }
    void waitForPaint(int before) {
        while (counter.paints == before) QCoreApplication::processEvents();
    }
    double openToFirstPaint() {
        const int before = counter.paints;
        QElapsedTimer t;
        t.start();
        window = std::make_unique<ui::SettingsWindow>(services());
        counter.window = window.get();
        window->show();
        waitForPaint(before);
        return double(t.nsecsElapsed()) / 1e9;
    }
    double switchTo(ui::SettingsTabID tab) {
        const int before = counter.paints;
        QElapsedTimer t;
        t.start();
        window->select(tab);
        waitForPaint(before);
        return double(t.nsecsElapsed()) / 1e9;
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
    std::unique_ptr<app::OrlinApp> app;
    std::unique_ptr<ui::SettingsWindow> window;
    PaintCounter counter;
};

void quietLogs() { rt::Log::setMinimumLevel(rt::LogLevel::error); }

void BM_SettingsWindowOpen(benchmark::State& state) {
    quietLogs();
    for (auto _ : state) {
        auto desk = std::make_unique<Desk>();
        state.SetIterationTime(desk->openToFirstPaint());
    }
}
BENCHMARK(BM_SettingsWindowOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_SettingsTabSwitch(benchmark::State& state) {
    quietLogs();
    Desk desk;
    desk.openToFirstPaint();
    for (auto _ : state) {
        state.SetIterationTime(desk.switchTo(ui::SettingsTabID::presets));
        desk.switchTo(ui::SettingsTabID::general);
    }
    state.counters["rss_mb"] = bench::residentMiB();
}
BENCHMARK(BM_SettingsTabSwitch)->UseManualTime()->Unit(benchmark::kMillisecond);

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Counts paints of the live readout's rows (one redraw paints several).
class ReadoutPaints : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            for (QObject* o = object; o; o = o->parent()) {
                if (dynamic_cast<ui::LiveReadout*>(o)) {
                    ++paints;
                    break;
                }
            }
        }
        return false;
    }
};

void BM_SensorsLiveReadout(benchmark::State& state) {
    quietLogs();
    Desk desk;
    desk.settings.setHeadPoseCalibrations({{2, {0.3, 0.0, 0.0}}, {3, {-0.3, 0.0, 0.0}}});
    desk.defaults->set(settings::keys::attentionDimEnabled, true);
    desk.openToFirstPaint();
    desk.switchTo(ui::SettingsTabID::sensors);
    ui::PrefSwitch* readoutSwitch = nullptr;
    for (auto* w : desk.window->findChildren<ui::PrefSwitch*>()) {
        if (w->accessibleName() == QStringLiteral("Show live readout")) readoutSwitch = w;
    }
    if (!readoutSwitch) {
        state.SkipWithError("no readout switch");
        return;
    }
    readoutSwitch->click();
    desk.app->headMotionTracker().startTracking();
    desk.runtime.advance(std::chrono::milliseconds(200));
    QCoreApplication::processEvents();
    // The readout in view (the pane paints only what it shows).
    for (auto* w : desk.window->findChildren<QWidget*>()) {
        if (dynamic_cast<ui::LiveReadout*>(w)) desk.window->currentTab()->content()->ensureWidgetVisible(w, 0, 0);
    }
    QCoreApplication::processEvents();
    desk.sim.headMotion->setRate(100);
    desk.sim.headMotion->setJitter(0);
    // The head sweeps left and right (a new pose in every sample).
    for (int i = 0; i < 20; ++i) desk.sim.headMotion->sweep({i % 2 ? 0.4 : -0.4, -0.1, 0.0}, std::chrono::seconds(1));
    ReadoutPaints paints;
    qApp->installEventFilter(&paints);
    for (auto _ : state) {
        paints.paints = 0;
        const auto wallStart = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuSeconds();
        auto next = wallStart;
        int redraws = 0;
        for (int tick = 0; tick < 300; ++tick) {  // 3 s in 10 ms ticks
            next += std::chrono::milliseconds(10);
            desk.runtime.advance(std::chrono::milliseconds(10));
            const int before = paints.paints;
            QCoreApplication::processEvents();
            if (paints.paints != before) ++redraws;
            std::this_thread::sleep_until(next);
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        const double cpu = threadCpuSeconds() - cpuStart;
        state.SetIterationTime(wall);
        state.counters["cpu_pct"] = 100.0 * cpu / wall;
        state.counters["redraws_per_s"] = redraws / wall;
    }
    qApp->removeEventFilter(&paints);
}
BENCHMARK(BM_SensorsLiveReadout)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
