/*
 * Parses the demo's command line and runs the real dimming orchestrator against a simulated desk
 * for a fixed time. runSimDemo wires the desk into the shared settings store and the static DDC
 * hardware hooks, then builds the controller, manager and orchestrator over in-memory preferences.
 * It schedules one-shot timers that move the pointer along kTour, a status line every second, and
 * a final timer that stops the loop. The cursor tracker's display stream feeds the orchestrator,
 * and the orchestrator's phase observer feeds the status line.
 */
#include "app/SimDemo.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "attention/CursorTracker.hpp"
#include "ddc/Hardware.hpp"
#include "display/DDCController.hpp"
#include "display/DisplayManager.hpp"
#include "display/GammaBaselineStore.hpp"
#include "orchestration/BrightnessControllerDriver.hpp"
#include "orchestration/DimOrchestrator.hpp"
#include "orchestration/DisplayManagerDirectory.hpp"
#include "platform/sim/SimDesk.hpp"
#include "platform/sim/SimInputMonitor.hpp"
#include "runtime/DefaultsStore.hpp"
#include "runtime/Log.hpp"
#include "runtime/NotificationCenter.hpp"
#include "runtime/RealRuntime.hpp"
#include "runtime/Scheduler.hpp"
#include "settings/DimmingPreset.hpp"
#include "settings/SettingsKeys.hpp"
#include "settings/SettingsStore.hpp"
#include "settings/TelemetryHealth.hpp"

namespace halvane::app {

namespace {

using platform::DisplayID;
using platform::Point;
using platform::Rect;

constexpr DisplayID kPanel = platform::sim::SimDesk::kPanel;
constexpr DisplayID kLeft = platform::sim::SimDesk::kLeft;
constexpr DisplayID kRight = platform::sim::SimDesk::kRight;

// Where the pointer goes, and when (seconds from the start).
struct Stop {
    double at;
    DisplayID display;
    const char* name;
};
// Times must rise: runSimDemo stops scheduling at the first stop later than --seconds, so with
// --seconds 10 only the 0.5 s and 6.0 s stops run.
constexpr Stop kTour[] = {
    {0.5, kLeft, "left monitor"}, {6.0, kRight, "right monitor"}, {12.0, kPanel, "built-in panel"},
    {14.0, kLeft, "left monitor"}, {19.0, kRight, "right monitor"},
};

// Accepts only text that strtod consumes whole and that gives a finite value of at least zero:
// "2.5" passes, while "2s", "-1" and "inf" fail.
bool parseNumber(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end && *end == '\0' && std::isfinite(out) && out >= 0;
}

}  // namespace

std::optional<SimDemoOptions> parseSimDemoOptions(int argc, char** argv, std::string& error) {
    SimDemoOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // --demo is the only flag without a value. Every other argument, known or not, consumes
        // the next one, so a trailing unknown flag reports a missing value rather than an unknown
        // argument.
        if (arg == "--demo") continue;
        if (i + 1 >= argc) {
            error = "missing value after " + arg;
            return std::nullopt;
        }
        const char* value = argv[++i];
        if (arg == "--seconds") {
            if (!parseNumber(value, options.seconds) || options.seconds > 3600) {
                error = "--seconds takes a number of seconds from 0 to 3600";
                return std::nullopt;
            }
        } else if (arg == "--idle") {
            if (!parseNumber(value, options.idleTimeout) || options.idleTimeout > 3600) {
                error = "--idle takes a number of seconds from 0 to 3600";
                return std::nullopt;
            }
        } else if (arg == "--preset") {
            // The name is checked against the DimmingPreset values but kept as raw text, which is
            // what the defaults and the printout use. A repeated option overrides the earlier one.
            if (!settings::fromString<settings::DimmingPreset>(value)) {
                error = std::string("unknown preset: ") + value;
                return std::nullopt;
            }
            options.preset = value;
        } else {
            error = "unknown argument: " + arg;
            return std::nullopt;
        }
    }
    return options;
}

int runSimDemo(const SimDemoOptions& options) {
    static const rt::Log log("launch");
    rt::RealRuntime runtime;

    platform::sim::SimDesk desk(runtime);
    auto& server = desk.server;
    // Before any service starts: per-display settings of the shared store know the displays.
    settings::SettingsStore::sharedFor(server);
    // The DDC layer's static hooks now reach the simulated buses and panel. ddc::Hardware::reset()
    // after the loop undoes this before the desk is destroyed.
    ddc::Hardware::setChannelLookup(desk.lookup);
    ddc::Hardware::setPanel(desk.panel);
    platform::sim::SimInputMonitor input(runtime.mainStrand());

    // Preferences of the demo live in memory only.
    auto defaults = rt::DefaultsStore::inMemory();
    defaults->set(settings::keys::activePreset, options.preset);
    // The idle time-out is stored per preset: with the default it goes under idleTimeoutPrefix
    // followed by "focus", the same preset made active on the line before.
    defaults->set(std::string(settings::keys::idleTimeoutPrefix) + options.preset, options.idleTimeout);
    settings::SettingsStore settingsStore(*defaults, server);
    settings::TelemetryHealth telemetry(*defaults);
    rt::NotificationCenter notifications;
    display::GammaBaselineStore baselines;  // in memory: the demo leaves no state behind

    auto controller = display::DDCController::create(runtime, display::DDCController::Services{
                                                                   .displays = *server,
                                                                   .gamma = desk.gamma,
                                                                   .overlays = nullptr,
                                                                   .baselines = baselines,
                                                                   .settings = settingsStore,
                                                                   .telemetry = telemetry,
                                                                   .notifications = notifications,
                                                               });
    display::DisplayManager manager(runtime, *controller, *server, settingsStore);
    orchestration::DisplayManagerDirectory directory(manager);
    orchestration::BrightnessControllerDriver driver(*controller);
    auto orchestrator = orchestration::DimOrchestrator::create(runtime, directory, driver, settingsStore);
    auto cursor = std::make_shared<attention::CursorTracker>(runtime, *server, input);

    // The pointer's display is the active display.
    rt::Subscription attention = cursor->currentDisplayID().stream().sink(
        [&](const std::optional<DisplayID>& display) { rt::spawn(runtime.mainStrand(), orchestrator->activeDisplayChanged(display)); });

    auto levelOf = [&](DisplayID display) { return desk.level(display); };
    const auto start = runtime.now();
    auto elapsed = [&] { return rt::toSeconds(runtime.now() - start); };
    // The phases are the orchestrator's state: they are copied over by its phase observer.
    std::map<DisplayID, std::string> phases;
    orchestrator->setPhaseObserver([&](DisplayID display, std::optional<orchestration::DisplayPhase>,
                                       orchestration::DisplayPhase to) {
        // The write is posted to the main strand, where the status timer also reads phases, so
        // both touch the map from one strand.
        runtime.mainStrand().post([&phases, display, to] { phases[display] = std::string(orchestration::toString(to)); });
    });
    // A display that has had no phase change yet shows "-".
    auto phaseOf = [&](DisplayID display) -> const char* {
        auto it = phases.find(display);
        return it == phases.end() ? "-" : it->second.c_str();
    };

    std::printf("Halvane demo on a simulated desk: built-in panel, left and right DDC/CI monitors.\n"
                "Preset \"%s\", idle time-out %.1f s. Levels are what the simulated devices show.\n",
                options.preset.c_str(), options.idleTimeout);

    std::vector<rt::Timer> timers;
    for (const Stop& stop : kTour) {
        if (stop.at > options.seconds) break;
        // stop is captured by value because the loop variable is gone before the timer fires. The
        // rest is captured by reference and lives until runtime.run() returns.
        timers.push_back(rt::Scheduler::oneShot(runtime.mainStrand(), rt::seconds(stop.at), [&, stop] {
            const Rect bounds = server->display(stop.display)->bounds;
            // The pointer goes to the display's centre: for example, bounds x 1920 and width 2560
            // give x 3200. A pointerMoved event is then posted on the input monitor the cursor
            // tracker was built with.
            server->setPointerLocation(Point{bounds.x + bounds.width / 2, bounds.y + bounds.height / 2});
            input.post(platform::InputEventKind::pointerMoved);
            std::printf("%6.1fs  pointer moves to the %s\n", elapsed(), stop.name);
        }));
    }
    rt::Timer status = rt::Scheduler::repeating(runtime.mainStrand(), std::chrono::seconds(1), [&] {
        // Once a second, this prints each display's level as its simulated device reports it,
        // together with its last phase.
        std::printf("%6.1fs  panel %3d%% %-14s left %3d%% %-14s right %3d%% %s\n", elapsed(), levelOf(kPanel),
                    phaseOf(kPanel), levelOf(kLeft), phaseOf(kLeft), levelOf(kRight), phaseOf(kRight));
        // Flushed each time so the lines appear promptly even when stdout is not a terminal.
        std::fflush(stdout);
    });
    // Ends the run after --seconds. With --seconds 0 no tour stop is scheduled, since the first is
    // at 0.5 s.
    rt::Timer end = rt::Scheduler::oneShot(runtime.mainStrand(), rt::seconds(options.seconds), [&] { runtime.quit(); });

    // Tracking starts only after bootstrap has completed, so the first attention change reaches an
    // already bootstrapped orchestrator.
    auto startUp = [&]() -> rt::Task<void> {
        co_await orchestrator->bootstrap();
        cursor->startTracking();
    };
    rt::spawn(runtime.mainStrand(), startUp());
    log.notice("demo started");
    // Blocks until the end timer calls runtime.quit().
    runtime.run();
    log.notice("demo finished");
    ddc::Hardware::reset();
    return 0;
}

}  // namespace halvane::app
