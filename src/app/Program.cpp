#include "app/Program.hpp"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "app/DisplayLoss.hpp"
#include "app/HostLoop.hpp"
#include "app/InstanceChannel.hpp"
#include "app/InstanceLock.hpp"
#include "app/LevelPrinter.hpp"
#include "app/LinuxBackends.hpp"
#include "app/OrlinApp.hpp"
#include "app/Quitter.hpp"
#include "app/SimBackends.hpp"
#include "app/TerminationSignals.hpp"
#include "diagnostics/DeviceIdentity.hpp"
#include "platform/linux/X11Connection.hpp"
#include "runtime/DefaultsStore.hpp"
#include "runtime/RealRuntime.hpp"
#include "runtime/Scheduler.hpp"
#include "settings/SettingsKeys.hpp"
#include "update/UpdaterConfig.hpp"

namespace halvane::app {

namespace {

using platform::DisplayID;
using platform::sim::SimDesk;

constexpr int kExitUsage = 64;
constexpr int kExitAlreadyRunning = 75;

std::optional<std::string> processEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// Where the pointer goes on the simulated desk, and when (seconds from the start).
struct Stop {
    double at;
    DisplayID display;
    const char* name;
};
constexpr Stop kTour[] = {
    {0.5, SimDesk::kLeft, "left monitor"},   {6.0, SimDesk::kRight, "right monitor"},
    {12.0, SimDesk::kPanel, "built-in panel"}, {14.0, SimDesk::kLeft, "left monitor"},
    {19.0, SimDesk::kRight, "right monitor"},
};

const char* displayName(DisplayID display) {
    switch (display) {
        case SimDesk::kPanel: return "panel";
        case SimDesk::kLeft: return "left";
        case SimDesk::kRight: return "right";
        default: return "display";
    }
}

// `sim`: the simulated desk (its pointer tour and printed levels), or null on the real desktop, where
// `loss` ends the program when the X server goes away. `channel`: the instance channel's socket, when this
// instance holds the single-instance lock.
int runOn(rt::RealRuntime& runtime, HostLoop& host, Backends backends, settings::SettingsStore& settings,
          rt::DefaultsStore& defaults, display::GammaBaselineStore& baselines, const Options& options,
          SimBackends* sim, DisplayLoss* loss, std::optional<std::filesystem::path> channel = std::nullopt) {
    settings::TelemetryHealth telemetry(defaults);
    rt::NotificationCenter& notifications = rt::NotificationCenter::shared();
    diagnostics::DeviceIdentity identity(defaults, sim ? std::vector<std::filesystem::path>{}
                                                       : diagnostics::DeviceIdentity::systemMachineIdFiles());
    OrlinApp app(runtime, std::move(backends),
                 OrlinApp::Environment{.settings = settings,
                                       .telemetry = telemetry,
                                       .baselines = baselines,
                                       .notifications = notifications,
                                       .identity = identity,
                                       .getenv = processEnvironment,
                                       .bundlePath = update::InstallationKinds::mainBundlePath(),
                                       .exitProcess = {},
                                       .trace = {}});
    // Edits of the preferences file made while the program runs reach the services on the main strand;
    // `alive` keeps a queued one from running once the application is gone.
    auto alive = std::make_shared<bool>(true);
    defaults.setOutsideChangeHandler(
        [&runtime, &app, weak = std::weak_ptr<bool>(alive)](const std::vector<std::string>& keys) {
            runtime.mainStrand().post([&app, weak, keys] {
                if (weak.lock()) app.preferencesChangedOutside(keys);
            });
        });
    Quitter quitter(runtime, host, [&app] { return app.willTerminate(); });
    TerminationSignals signals([&quitter](int) { quitter.request(); });
    if (loss) {
        // What the orderly quit would have kept: the preferences, and this run's session as exited.
        loss->setLastWords([&app, &defaults] {
            app.backends().crashReporting->endSession();
            defaults.flush();
        });
    }
    // The tray icon, the popover and the settings window, where the loop has windows; they go before the
    // application.
    std::unique_ptr<Interface> interface = host.makeInterface(InterfaceContext{
        .runtime = runtime,
        .app = app,
        .quit = [&quitter] { quitter.request(); },
        .preferencesFile = defaults.path(),
        .channel = std::move(channel),
        .openSettings = options.settings,
    });

    std::vector<rt::Timer> timers;
    std::shared_ptr<LevelPrinter> levelPrinter;
    std::optional<double> seconds = options.seconds;
    if (sim) {
        if (!seconds) seconds = 24.0;
        // The scripted pointer tour, and each display's level and phase printed as they change.
        const auto start = runtime.now();
        auto elapsed = [&runtime, start] { return rt::toSeconds(runtime.now() - start); };
        for (const Stop& stop : kTour) {
            if (stop.at > *seconds) break;
            timers.push_back(rt::Scheduler::oneShot(runtime.mainStrand(), rt::seconds(stop.at), [sim, stop, elapsed] {
                const platform::Rect bounds = sim->desk->server->display(stop.display)->bounds;
                sim->desk->server->setPointerLocation(
                    platform::Point{bounds.x + bounds.width / 2, bounds.y + bounds.height / 2});
                sim->input->post(platform::InputEventKind::pointerMoved);
                std::printf("%6.1fs  pointer moves to the %s\n", elapsed(), stop.name);
                std::fflush(stdout);
            }));
        }
        // Levels are printed as they move: looked at while a ramp may run, after each phase change and
        // pointer move, not all the time.
        auto printer = std::make_shared<LevelPrinter>(
            runtime, std::vector<DisplayID>{SimDesk::kPanel, SimDesk::kLeft, SimDesk::kRight},
            [sim](DisplayID display) { return sim->desk->level(display); },
            [elapsed](DisplayID display, int level) {
                std::printf("%6.1fs  %-5s level %3d%%\n", elapsed(), displayName(display), level);
                std::fflush(stdout);
            });
        timers.push_back(rt::Scheduler::oneShot(runtime.mainStrand(), LevelPrinter::kInterval,
                                                [printer] { printer->wake(); }));
        app.orchestrator().setPhaseObserver([&runtime, elapsed, weak = std::weak_ptr<LevelPrinter>(printer)](
                                                DisplayID display, std::optional<orchestration::DisplayPhase>,
                                                orchestration::DisplayPhase to) {
            runtime.mainStrand().post([display, to, elapsed, weak] {
                std::printf("%6.1fs  %-5s phase %s\n", elapsed(), displayName(display),
                            std::string(orchestration::toString(to)).c_str());
                std::fflush(stdout);
                if (auto printer = weak.lock()) printer->wake();
            });
        });
        levelPrinter = printer;
    }
    if (seconds) {
        timers.push_back(rt::Scheduler::oneShot(runtime.mainStrand(), rt::seconds(*seconds),
                                                [&quitter] { quitter.request(); }));
    }
    quitter.run();
    interface.reset();
    // The orderly quit has run: gamma tables are back and overlays are gone. Tasks still suspended in the
    // services (a ramp, a countdown) end now, while the services they refer to exist; then the services
    // go, then the preferences are written out.
    defaults.setOutsideChangeHandler({});
    alive.reset();
    if (loss) loss->setLastWords({});
    runtime.shutdown();
    timers.clear();
    levelPrinter.reset();
    defaults.flush();
    std::fflush(stdout);
    return 0;
}

int runSimulated(const Options& options) {
    rt::RealRuntime runtime;
    SimBackends sim(runtime);
    // Preferences of the simulated desk live in memory only; gamma originals too.
    auto defaults = rt::DefaultsStore::inMemory();
    const std::string preset = options.preset.value_or("focus");
    defaults->set(settings::keys::activePreset, preset);
    defaults->set(std::string(settings::keys::idleTimeoutPrefix) + preset, options.idleTimeout.value_or(3.0));
    settings::SettingsStore settings(*defaults);
    display::GammaBaselineStore baselines;
    // The usage-snapshot disclosure is answered "Turn it off" on the simulated desk.
    sim.alerts->scriptAnswer(1);
    std::printf("Halvane on a simulated desk: built-in panel, left and right DDC/CI monitors.\n"
                "Preset \"%s\", idle time-out %.1f s. Levels are what the simulated devices show.\n",
                preset.c_str(), options.idleTimeout.value_or(3.0));
    std::fflush(stdout);
    const std::unique_ptr<HostLoop> host = plainHostLoop(runtime);
    return runOn(runtime, *host, sim.backends(), settings, *defaults, baselines, options, &sim, nullptr);
}

}  // namespace

int runProgram(const Options& options, const DeviceOverride& devices) {
    if (options.sim) return runSimulated(options);

    const std::string display = platform::X11Connection::displayNameFromEnvironment();
    const bool wayland = processEnvironment("WAYLAND_DISPLAY").has_value();
    if (display.empty()) {
        if (wayland) {
            std::fprintf(stderr,
                         "halvane: this is a Wayland session without X11 access (DISPLAY is not set): display "
                         "identity, gamma tables and pointer and window tracking need X11 (XWayland).\n");
        } else {
            std::fprintf(stderr, "halvane: no X display (DISPLAY is not set).\n");
        }
        std::fprintf(stderr, "halvane: running on the simulated desk instead.\n");
        return runSimulated(options);
    }
    if (options.preset || options.idleTimeout) {
        std::fprintf(stderr, "halvane: --preset and --idle apply to the simulated desk (--sim) only\n");
        return kExitUsage;
    }

    std::optional<InstanceLock> lock;
    std::optional<std::filesystem::path> channel;
    std::string lockError;
    if (auto path = InstanceLock::standardPath(lockError)) {
        bool held = false;
        lock = InstanceLock::acquire(*path, lockError, &held);
        if (lock) {
            channel = InstanceChannel::pathBeside(*path);
        } else if (held) {
            // The running instance shows its popover (or its settings window) instead.
            std::string askError;
            const auto request = options.settings ? InstanceRequest::showSettings : InstanceRequest::showPopover;
            if (InstanceChannel::ask(InstanceChannel::pathBeside(*path), request, askError)) return 0;
            std::fprintf(stderr, "halvane: %s\nhalvane: %s\n", lockError.c_str(), askError.c_str());
            return kExitAlreadyRunning;
        } else {
            std::fprintf(stderr, "halvane: %s\n", lockError.c_str());
        }
    } else {
        std::fprintf(stderr, "halvane: no single-instance lock (%s): a second instance cannot be detected\n",
                     lockError.c_str());
    }

    rt::RealRuntime runtime;
    std::string error;
    auto cannotUse = [&](const std::string& reason) {
        std::fprintf(stderr, "halvane: cannot use the X display %s: %s\n", display.c_str(), reason.c_str());
        if (wayland) {
            std::fprintf(stderr, "halvane: Wayland sessions are supported through XWayland only.\n");
        }
        std::fprintf(stderr, "halvane: running on the simulated desk instead.\n");
        return runSimulated(options);
    };
    // Qt's loop where this build has Qt: overlay windows for overlay dimming, alert boxes for the usage
    // disclosure. It is made while this is the process's only thread: making it sets the process's locale
    // and may unset variables of the environment, which no other thread may read meanwhile, and the
    // backends start threads (X event readers, the sound server's loop, the head-pose receiver). Qt ends
    // the process on a display it cannot open, so the display is tried first. The host goes after the
    // application (which holds its windows), before the runtime.
    if (auto probe = platform::X11Connection::open(display, &error); !probe || !probe->hasRandr(1, 2)) {
        return cannotUse(probe ? "X display \"" + display + "\" lacks RandR 1.2" : error);
    }
    // From here on a lost X server ends the program in one way (DisplayLoss); it goes after the host.
    DisplayLoss loss(runtime, display);
    std::unique_ptr<HostLoop> host = desktopHostLoop(runtime, display, loss);
    auto& settings = settings::SettingsStore::shared();
    LinuxBackendOptions backendOptions{.headTrackerPort = settings.headTrackerUdpPort()};
    backendOptions.deviceRoot = devices.root;
    backendOptions.syscalls = devices.syscalls;
    auto backends = openLinuxBackends(runtime, display, backendOptions, error);
    if (!backends) {
        host.reset();
        return cannotUse(error);
    }
    auto& defaults = rt::DefaultsStore::standard();
    std::unique_ptr<display::GammaBaselineStore> baselines;
    if (auto path = display::GammaBaselineStore::standardPath()) {
        baselines = std::make_unique<display::GammaBaselineStore>(*path);
    } else {
        baselines = std::make_unique<display::GammaBaselineStore>();
    }
    backends->overlays = host->overlays();
    backends->alerts = host->alerts();
    return runOn(runtime, *host, std::move(*backends), settings, defaults, *baselines, options, nullptr, &loss,
                 std::move(channel));
}

int programMain(int argc, char** argv, const DeviceOverride& devices) {
    // Before any thread starts, so every thread leaves these signals to the watcher.
    TerminationSignals::block();
    std::string error;
    auto options = parseOptions(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "halvane: %s\n%s", error.c_str(), usageText());
        return kExitUsage;
    }
    if (options->help) {
        std::fputs(usageText(), stdout);
        return 0;
    }
    if (options->version) {
        // The running copy's version, and who updates it (the package manager, itself, or nobody).
        std::printf("Halvane %s (%s)\ninstallation: %s\n", update::InstalledVersion::shortVersion().c_str(),
                    update::InstalledVersion::build().c_str(), update::describe(update::InstallationKinds::current()));
        return 0;
    }
    return runProgram(*options, devices);
}

}  // namespace halvane::app
