// The update sheet, offscreen, over the program's update pipeline (nothing downloaded: the phases are set
// as the pipeline publishes them):
//  - open with notes: wall time from making the sheet for an offer whose release notes are 256 KiB of one
//    shape (NotesShapes.hpp) to the end of its first paint;
//  - notes view: wall time from handing the open sheet's notes view 256 KiB of one shape (read, laid out
//    at the card's width) to the end of the view's next paint;
//  - preparing repaint: wall time of one progress step of a running download: the downloader publishes a
//    new progress, the sheet reads everything again, and the loop repaints what changed (the bar, brought
//    to the end of its animation, and the percentage).
// Making the update pipeline and the window under the sheet is not timed. "cpu_ms" is the process's CPU
// time for one iteration, which the machine's load sways less than the wall time.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <stdlib.h>
#include <time.h>

#include <memory>
#include <string>

#include "NotesShapes.hpp"
#include "platform/sim/SimHttp.hpp"
#include "runtime/DefaultsStore.hpp"
#include "runtime/Log.hpp"
#include "runtime/VirtualRuntime.hpp"
#include "settings/SettingsStore.hpp"
#include "support/PrivateTmpdir.hpp"
#include "ui/update/ReleaseNotesView.hpp"
#include "ui/update/UpdateSheet.hpp"
#include "ui/update/UpdateSheetParts.hpp"
#include "update/UpdateSystem.hpp"

using namespace halvane;

namespace {

QApplication& application() {
    static int argc = 1;
    static char name[] = "bench_UpdateSheetBench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);  // never the desktop of the person running it
        return new QApplication(argc, argv);
    }();
    return *app;
}

class PaintCounter : public QObject {
public:
    QWidget* window = nullptr;
    QObject* view = nullptr;
    int paints = 0;
    int viewPaints = 0;
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            if (auto* w = qobject_cast<QWidget*>(object); w && window && w->window() == window) ++paints;
            if (object == view) ++viewPaints;
        }
        return false;
    }
};

double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

struct Desk {
    explicit Desk(std::string notes = bench::notes::sheetOrdinary()) {
        static bench::PrivateTmpdir tmpdir;
        updates = update::UpdateSystem::make({.runtime = runtime,
                                              .http = http,
                                              .settings = settings,
                                              .bundlePath = tmpdir.folder / "Halvane.app",
                                              .installedVersion = [] { return std::string("1.4.2"); },
                                              .manifestURL = [] { return std::string("https://example.org/version.json"); }});
        offer.manifest.version = "1.5.0";
        offer.installedVersion = "1.4.2";
        offer.releaseNotesMarkdown = std::move(notes);
        updates->checker().available.set(offer);
        runtime.runUntilIdle();
        window.resize(720, 560);
        window.show();
        QCoreApplication::processEvents();
        qApp->installEventFilter(&counter);
    }
    ~Desk() {
        qApp->removeEventFilter(&counter);
        sheet.reset();
        updates.reset();
        runtime.shutdown();
    }
    ui::UpdateSheetServices services() {
        return {.runtime = runtime,
                .coordinator = updates->sharedCoordinator(),
                .downloader = updates->downloader(),
                .installationKind = update::InstallationKind::appBundle,
                .installedVersion = [] { return std::string("1.4.2"); }};
    }
    // Seconds from making the sheet to the end of its first paint.
    double openToFirstPaint() {
        sheet.reset();
        QCoreApplication::processEvents();
        const int before = counter.paints;
        QElapsedTimer t;
        t.start();
        sheet = std::make_unique<ui::UpdateSheet>(services(), &window);
        counter.window = sheet.get();
        counter.view = sheet->notesView();
        sheet->show();
        while (counter.paints == before) QCoreApplication::processEvents();
        return double(t.nsecsElapsed()) / 1e9;
    }
    // Seconds from handing the open sheet's notes view `notes` to the end of the view's next paint.
    double notesToPaint(const std::string& notes) {
        QCoreApplication::processEvents();
        const int before = counter.viewPaints;
        QElapsedTimer t;
        t.start();
        sheet->notesView()->setNotes(notes);
        while (counter.viewPaints == before) QCoreApplication::processEvents();
        return double(t.nsecsElapsed()) / 1e9;
    }

    QApplication& app = application();  // before any widget
    rt::VirtualRuntime runtime;
    platform::sim::SimHttp http{runtime};
    std::unique_ptr<rt::DefaultsStore> defaults = rt::DefaultsStore::inMemory();
    settings::SettingsStore settings{*defaults};
    std::unique_ptr<update::UpdateSystem> updates;
    update::AvailableUpdate offer;
    QWidget window;
    std::unique_ptr<ui::UpdateSheet> sheet;
    PaintCounter counter;
};

void quietLogs() { rt::Log::setMinimumLevel(rt::LogLevel::error); }

void openWithNotes(benchmark::State& state, const std::string& notes) {
    quietLogs();
    Desk desk(notes);
    double cpu = 0;
    for (auto _ : state) {
        const double cpuBefore = cpuSeconds();
        state.SetIterationTime(desk.openToFirstPaint());
        cpu += cpuSeconds() - cpuBefore;
    }
    state.counters["cpu_ms"] = 1000 * cpu / double(state.iterations());
    state.counters["notes_kib"] = double(notes.size()) / 1024.0;
}

void notesView(benchmark::State& state, const std::string& notes) {
    quietLogs();
    Desk desk;
    desk.openToFirstPaint();
    double cpu = 0;
    for (auto _ : state) {
        const double cpuBefore = cpuSeconds();
        state.SetIterationTime(desk.notesToPaint(notes));
        cpu += cpuSeconds() - cpuBefore;
    }
    const auto counts = desk.sheet->notesView()->layoutCounts();
    state.counters["cpu_ms"] = 1000 * cpu / double(state.iterations());
    state.counters["view_width"] = desk.sheet->notesView()->width();
    state.counters["flowed_blocks"] = double(counts.flowedBlocks);
    state.counters["exact_blocks"] = double(counts.exactBlocks);
}

const bool registered = [] {
    for (const auto& shape : bench::notes::shapes()) {
        benchmark::RegisterBenchmark((std::string("BM_UpdateSheetOpen/") + shape.name).c_str(),
                                     [make = shape.make](benchmark::State& state) { openWithNotes(state, make()); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(10);
    }
    for (const auto& shape : bench::notes::shapes()) {
        benchmark::RegisterBenchmark((std::string("BM_NotesView/") + shape.name).c_str(),
                                     [make = shape.make](benchmark::State& state) { notesView(state, make()); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(10);
    }
    return true;
}();

void BM_UpdateSheetPreparingRepaint(benchmark::State& state) {
    quietLogs();
    Desk desk;
    desk.updates->coordinator().phase.set(update::UpdatePhase::preparing(desk.offer));
    desk.updates->downloader().phase.set(update::UpdateDownloader::Phase::downloading);
    desk.openToFirstPaint();
    double progress = 0;
    for (auto _ : state) {
        progress += 0.005;  // the downloader's publishing step
        if (progress > 1) progress = 0;
        QElapsedTimer t;
        t.start();
        desk.updates->downloader().progress.set(progress);
        desk.sheet->progressBar()->animation().setCurrentTime(ui::GradientProgressBar::kAnimationMs);
        QCoreApplication::processEvents();
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_UpdateSheetPreparingRepaint)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
