// The popover on the simulated desk (three displays, one without a brightness path), offscreen, with every
// child of its column that can show at once: the accessibility banner (window-follow on an untrusted
// desktop), the preset card, the display list, the preset time-out card (focus), the lux chip (a sensor with
// a reading), the focus-dimming section with its spread and the attention-dimming section:
//  - cold open: wall time from asking a freshly built popover to show (its first showing after the
//    program started) to the end of its first paint;
//  - warm open: the same for a popover that was shown and hidden before;
//  - "rss_mb": the resident memory of this process with the application and the open popover (read from
//    /proc/self/status after the warm runs; the benchmark program links nothing the program does not).
// Building the application and the popover is not timed.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "app/OrlinApp.hpp"
#include "app/SimBackends.hpp"
#include "runtime/DefaultsStore.hpp"
#include "runtime/Log.hpp"
#include "runtime/VirtualRuntime.hpp"
#include "settings/SettingsKeys.hpp"
#include "support/PrivateTmpdir.hpp"
#include "support/ResidentMemory.hpp"
#include "ui/popover/Popover.hpp"

using namespace halvane;

namespace {

QApplication& application() {
    static int argc = 1;
    static char name[] = "bench_PopoverBench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);  // never the desktop of the person running it
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Counts paints of the popover's widgets (one backing-store pass paints the whole window; a re-shown window
// need not send one to the top-level widget itself).
class PaintCounter : public QObject {
public:
    QWidget* window = nullptr;
    int paints = 0;
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            if (auto* w = qobject_cast<QWidget*>(object); w && w->window() == window) ++paints;
        }
        return false;
    }
};

struct Desk {
    Desk() {
        static bench::PrivateTmpdir tmpdir;
        application();
        defaults->set(settings::keys::softwareDimmingEnabled, false);
        defaults->set(settings::keys::activePreset, std::string("focus"));
        defaults->set(settings::keys::activeDisplaySource, std::string("window"));
        defaults->set(settings::keys::richPoseEnabled, true);
        defaults->set(settings::keys::focusDimEnabled, true);
        defaults->set(settings::keys::attentionDimEnabled, true);
        sim.accessibility->setTrusted(false);
        sim.desk->right->setLuminanceSupported(false);
        app = std::make_unique<app::OrlinApp>(runtime, sim.backends(),
                                              app::OrlinApp::Environment{.settings = settings,
                                                                         .telemetry = telemetry,
                                                                         .baselines = baselines,
                                                                         .notifications = notifications,
                                                                         .identity = identity,
                                                                         .getenv = {},
                                                                         .trace = {}});
        runtime.runUntil([&] { return app->isStarted(); }, std::chrono::seconds(10));
        runtime.runUntil([&] { return app->displayManagerViewModel().displays.value().size() == 3; }, std::chrono::seconds(10));
        sensor = std::make_shared<attention::ALSSensor>(runtime, attention::ALSSensor::Readers{[] { return true; }, [](double* lux) {
                                                                                                  *lux = 312.8;
                                                                                                  return true;
                                                                                              }});
        sensor->startMonitoring();
        runtime.advance(std::chrono::milliseconds(10));
        popover = ui::makePopover(ui::PopoverServices{.runtime = runtime,
                                                      .displayManager = app->displayManagerViewModel().shared_from_this(),
                                                      .coordinator = app->coordinator(),
                                                      .cursorTracker = app->cursorTracker(),
                                                      .displayServer = *sim.desk->server,
                                                      .notifications = notifications,
                                                      .headMotionTracker = &app->headMotionTracker(),
                                                      .attentionMonitor = &app->attentionMonitor(),
                                                      .alsSensor = sensor.get(),
                                                      .windowFocusTracker = &app->windowFocusTracker(),
                                                      .accessibility = sim.accessibility.get()},
                                  {});
        counter.window = popover.get();
        qApp->installEventFilter(&counter);
    }
    ~Desk() {
        qApp->removeEventFilter(&counter);
        popover.reset();
        sensor.reset();
        runtime.shutdown();
        app.reset();
    }
    // Seconds from asking it to show to the end of its first paint.
    double openToFirstPaint() {
        const int before = counter.paints;
        QElapsedTimer t;
        t.start();
        popover->present(QRect(800, 0, 24, 24));
        while (counter.paints == before) QCoreApplication::processEvents();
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
    std::unique_ptr<app::OrlinApp> app;
    std::shared_ptr<attention::ALSSensor> sensor;
    std::unique_ptr<ui::PopoverWindow> popover;
    PaintCounter counter;
};

void quietLogs() { rt::Log::setMinimumLevel(rt::LogLevel::error); }

void BM_PopoverColdOpen(benchmark::State& state) {
    quietLogs();
    for (auto _ : state) {
        auto desk = std::make_unique<Desk>();
        state.SetIterationTime(desk->openToFirstPaint());
    }
}
BENCHMARK(BM_PopoverColdOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_PopoverWarmOpen(benchmark::State& state) {
    quietLogs();
    Desk desk;
    desk.openToFirstPaint();
    for (auto _ : state) {
        desk.popover->hide();
        QCoreApplication::processEvents();
        state.SetIterationTime(desk.openToFirstPaint());
    }
    state.counters["rss_mb"] = bench::residentMiB();
    state.counters["column_children"] = double(desk.popover->shownChildren().size());
}
BENCHMARK(BM_PopoverWarmOpen)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
