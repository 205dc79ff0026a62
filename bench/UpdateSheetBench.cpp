// The update sheet, offscreen, over the program's update pipeline (nothing downloaded: the phases are set
// as the pipeline publishes them):
//  - open with long notes: wall time from making the sheet for an offer whose release notes are 256 KiB
//    (short lines, headings, bullets and links) to the end of its first paint;
//  - preparing repaint: wall time of one progress step of a running download: the downloader publishes a
//    new progress, the sheet reads everything again, and the loop repaints what changed (the bar, brought
//    to the end of its animation, and the percentage).
// Making the update pipeline and the window under the sheet is not timed.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <stdlib.h>

#include <memory>
#include <string>

#include "platform/sim/SimHttp.hpp"
#include "runtime/DefaultsStore.hpp"
#include "runtime/Log.hpp"
#include "runtime/VirtualRuntime.hpp"
#include "settings/SettingsStore.hpp"
#include "support/PrivateTmpdir.hpp"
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
    int paints = 0;
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            if (auto* w = qobject_cast<QWidget*>(object); w && window && w->window() == window) ++paints;
        }
        return false;
    }
};

std::string longNotes() {
    std::string notes;
    int i = 0;
    while (notes.size() < 256 * 1024) {
        notes += "# Release " + std::to_string(i) + "\n";
        notes += "Halvane keeps the display you look at bright and dims the others, **now faster**.\n";
        notes += "## Fixes\n- A display unplugged while dimming comes back lit\n";
        notes += "- See [the notes](https://example.org/notes/" + std::to_string(i) + ") for `details`\n\n";
        ++i;
    }
    return notes;
}

struct Desk {
    Desk() {
        static bench::PrivateTmpdir tmpdir;
        updates = update::UpdateSystem::make({.runtime = runtime,
                                              .http = http,
                                              .settings = settings,
                                              .bundlePath = tmpdir.folder / "Halvane.app",
                                              .installedVersion = [] { return std::string("1.4.2"); },
                                              .manifestURL = [] { return std::string("https://example.org/version.json"); }});
        offer.manifest.version = "1.5.0";
        offer.installedVersion = "1.4.2";
        offer.releaseNotesMarkdown = longNotes();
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
        sheet->show();
        while (counter.paints == before) QCoreApplication::processEvents();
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

void BM_UpdateSheetOpenWithLongNotes(benchmark::State& state) {
    quietLogs();
    Desk desk;
    for (auto _ : state) state.SetIterationTime(desk.openToFirstPaint());
    state.counters["notes_kib"] = double(desk.offer.releaseNotesMarkdown->size()) / 1024.0;
}
BENCHMARK(BM_UpdateSheetOpenWithLongNotes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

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
