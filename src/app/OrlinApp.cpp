/*
 * Builds and runs the application. The constructor wires every service from the Backends and the
 * Environment in dependency order, then spawns startUp() on the main strand. startUp() starts the
 * monitors, waits for them to settle and bootstraps the coordinator. It then goes on to
 * onboarding, hot-plug, updates, crash reports and the usage snapshot. started_ holds back outside
 * preference edits until that sequence ends, and terminateArmed_ gates willTerminate(). A shared
 * alive_ flag, cleared in the destructor, lets the start-up task and the onboarding observer stop
 * using the object once it is going away.
 */
#include "app/OrlinApp.hpp"

#include <algorithm>
#include <utility>

#include "ddc/Hardware.hpp"
#include "diagnostics/AppInfo.hpp"
#include "diagnostics/CrashReporter.hpp"
#include "diagnostics/TelemetryDisclosure.hpp"
#include "attention/OverlayDimmingInputs.hpp"
#include "attention/RichPoseNotification.hpp"
#include "orchestration/DimOrchestratorOperations.hpp"
#include "runtime/Log.hpp"
#include "settings/HotkeyAction.hpp"
#include "settings/SettingsKeys.hpp"

namespace halvane::app {

namespace {
const rt::Log& log() {
    static const rt::Log instance("app");
    return instance;
}

// A desk without overlay windows: every surface asked for is unavailable, and the overlay dimmers go
// without (as they do where translucent windows cannot be drawn).
class NoOverlaySurfaces final : public platform::OverlaySurface::Factory {
public:
    std::unique_ptr<platform::OverlaySurface> create(const platform::OverlaySurface::Style&,
                                                     const platform::Rect&) override {
        return nullptr;
    }
    bool canShow() const override { return false; }
};

}  // namespace

OrlinApp::OrlinApp(rt::Runtime& runtime, Backends backends, Environment environment)
    : runtime_(runtime), backends_(std::move(backends)), env_(std::move(environment)) {
    rt::Strand& main = runtime_.mainStrand();
    auto& settings = env_.settings;
    // Per-display settings are keyed by what the display server says a display is.
    settings.setDisplayServer(backends_.displays);
    // These are set on ddc::Hardware as a whole, not on this object; the destructor's
    // ddc::Hardware::reset() is their counterpart.
    ddc::Hardware::setChannelLookup(backends_.i2c);
    ddc::Hardware::setPanel(backends_.panel);
    ddc::Hardware::setLightSensor(backends_.lightSensor);
    // The hot key manager is made early because the gaze trigger and the toggle binding both take
    // it.
    hotkeyManager_ = std::make_unique<attention::HotkeyManager>(runtime_, *backends_.hotkeys);

    auto& displays = *backends_.displays;
    auto& windows = *backends_.windows;
    auto& input = *backends_.input;
    // Without an overlays backend, overlays_ stays null and the NoOverlaySurfaces factory serves
    // the focus and section dimmers, so those are still built.
    if (backends_.overlays) {
        overlaySurfaces_ = backends_.overlays;
        overlays_ = display::OverlayDimController::create(main, displays, *backends_.overlays);
    } else {
        overlaySurfaces_ = std::make_shared<NoOverlaySurfaces>();
    }

    // The DDC controller comes first because the display manager, the driver and the coordinator's
    // operations all take it. overlays_ may be null here.
    ddcController_ = display::DDCController::create(runtime_, display::DDCController::Services{
                                                                  .displays = displays,
                                                                  .gamma = *backends_.gamma,
                                                                  .overlays = overlays_,
                                                                  .baselines = env_.baselines,
                                                                  .settings = settings,
                                                                  .telemetry = env_.telemetry,
                                                                  .notifications = env_.notifications,
                                                              });
    displayManager_ = std::make_unique<display::DisplayManager>(runtime_, *ddcController_, displays, settings);
    // The view model is the object that later services and the toggle hot key act on. It is held
    // by a shared pointer so that callbacks can keep weak pointers to it.
    displayManagerViewModel_ = display::DisplayManagerViewModel::create(main, *displayManager_, settings);
    cursorTracker_ = std::make_shared<attention::CursorTracker>(runtime_, displays, input);
    windowFocusTracker_ =
        std::make_shared<attention::WindowFocusTracker>(runtime_, windows, displays, *backends_.accessibility);
    fullscreenWatcher_ = std::make_shared<attention::FullscreenWatcher>(runtime_, windows, displays);
    missionControlMonitor_ = std::make_shared<attention::MissionControlMonitor>(runtime_, windows);
    presenceMonitor_ = std::make_shared<attention::PresenceMonitor>(runtime_, *backends_.session, *backends_.audio);
    headMotionTracker_ = attention::HeadMotionTracker::create(runtime_, *backends_.headMotion);
    // The gaze classifier and the attention monitor both read the head motion tracker, so it is
    // created before them.
    gazeClassifier_ = std::make_shared<attention::GazeDisplayClassifier>(runtime_, *headMotionTracker_, settings);
    attentionMonitor_ = std::make_shared<attention::AttentionMonitor>(runtime_, *headMotionTracker_, *gazeClassifier_,
                                                                      input, settings);
    // Interaction recency takes the cursor and focus trackers as shared pointers, not references.
    interactionRecency_ = std::make_shared<attention::InteractionRecency>(runtime_, cursorTracker_,
                                                                          windowFocusTracker_, windows, displays, input);
    alsSensor_ = std::make_shared<attention::ALSSensor>(runtime_);
    circadianClock_ = std::make_shared<attention::CircadianClock>(runtime_, settings);
    dayNightMonitor_ = std::make_shared<attention::DayNightMonitor>(runtime_, settings, *backends_.appearance);
    directory_ = std::make_unique<orchestration::DisplayManagerDirectory>(*displayManager_);
    driver_ = std::make_unique<orchestration::BrightnessControllerDriver>(*ddcController_);
    // The orchestrator reaches displays only through the directory and the driver. Both are owned
    // here and built from the display manager and the DDC controller.
    orchestrator_ = orchestration::DimOrchestrator::create(runtime_, *directory_, *driver_, settings);
    mediaActivityMonitor_ = std::make_shared<attention::MediaActivityMonitor>(
        runtime_, attention::MediaActivityMonitor::Services{
                      .settings = settings,
                      .assertions = *backends_.powerAssertions,
                      .windows = windows,
                      .displays = displays,
                      .notifications = env_.notifications,
                      .ownPID = attention::currentProcessID(),
                  });
    using Coordinator = orchestration::DimOrchestratorCoordinator;
    // The coordinator takes its signals from these fourteen monitors, each a shared pointer built
    // above.
    const Coordinator::Monitors monitors{
        .cursorTracker = cursorTracker_,
        .windowFocusTracker = windowFocusTracker_,
        .headMotionTracker = headMotionTracker_,
        .fullscreenWatcher = fullscreenWatcher_,
        .mediaActivityMonitor = mediaActivityMonitor_,
        .missionControlMonitor = missionControlMonitor_,
        .presenceMonitor = presenceMonitor_,
        .gazeClassifier = gazeClassifier_,
        .attentionMonitor = attentionMonitor_,
        .interactionRecency = interactionRecency_,
        .displayManager = displayManagerViewModel_,
        .alsSensor = alsSensor_,
        .circadianClock = circadianClock_,
        .dayNightMonitor = dayNightMonitor_,
    };
    // The coordinator acts through DimOrchestratorOperations, which holds the orchestrator and the
    // DDC controller. It also receives the power events backend.
    coordinator_ = Coordinator::create(
        runtime_, std::make_shared<orchestration::DimOrchestratorOperations>(orchestrator_, ddcController_),
        Coordinator::Signals::of(monitors), *backends_.powerEvents, settings, env_.notifications);
    outsideEdits_ = std::make_unique<orchestration::OutsideEdits>(settings);
    appPresetEngine_ = std::make_shared<orchestration::AppPresetEngine>(
        runtime_, windowFocusTracker_->frontmostBundleID(), *displayManagerViewModel_, settings);
    // The hot-plug monitor is built here but wired and started only in startUp(), after the
    // coordinator's bootstrap.
    hotplugMonitor_ = std::make_unique<display::DisplayHotplugMonitor>(main, displays);
    buildUpdates();
    windowEnumerator_ = std::make_unique<attention::WindowEnumerator>(windows, displays);
    windowActivator_ = std::make_unique<attention::WindowActivator>(windows, *backends_.accessibility);
    gazeTrigger_ = std::make_shared<attention::GazeTrigger>(runtime_,
                                                            attention::GazeTrigger::Services{
                                                                .gazeClassifier = *gazeClassifier_,
                                                                .cursorTracker = *cursorTracker_,
                                                                .enumerator = *windowEnumerator_,
                                                                .activator = *windowActivator_,
                                                                .displays = displays,
                                                                .hotkeys = *hotkeyManager_,
                                                                .settings = settings,
                                                            },
                                                            env_.notifications);
    // buildOverlayDimming() calls gazeTrigger_->setZoneClassifier, so it has to follow the gaze
    // trigger's creation.
    buildOverlayDimming();
    brightnessKeyMonitor_ = std::make_shared<attention::BrightnessKeyMonitor>(runtime_, *displayManagerViewModel_,
                                                                              *coordinator_, input, displays);
    // When the environment gives no getenv, the reporter reads the process environment.
    telemetryReporter_ = std::make_unique<diagnostics::TelemetryReporter>(diagnostics::TelemetryReporter::Dependencies{
        .runtime = runtime_,
        .settings = settings,
        .health = env_.telemetry,
        .displays = backends_.displays,
        .http = *backends_.http,
        .identity = env_.identity,
        .environment = env_.getenv ? env_.getenv : diagnostics::TelemetryReporter::Environment(
                                                       diagnostics::TelemetryReporter::processEnvironment),
    });
    launchAtLogin_ = std::make_unique<diagnostics::LaunchAtLogin>(*backends_.loginItem);

    // Start-up runs as a task on the main strand. Its handle is kept so the destructor can cancel
    // it.
    startup_ = rt::spawn(main, startUp());
}

void OrlinApp::buildUpdates() {
    // Sweeps the leftovers of earlier updates from the private temporary folder as it is made.
    update::UpdateSystem::Options options{
        .runtime = runtime_,
        .http = *backends_.http,
        .settings = env_.settings,
        .bundlePath = env_.bundlePath,
    };
    // exitProcess is replaced only when the environment supplies one; otherwise the Options
    // default stays.
    if (env_.exitProcess) options.exitProcess = env_.exitProcess;
    updates_ = update::UpdateSystem::make(std::move(options));
}

// Focus dimming (with a window enumerator of its own), the gaze zones (the gaze trigger's weak zone
// classifier), then section dimming.
void OrlinApp::buildOverlayDimming() {
    rt::Strand& main = runtime_.mainStrand();
    auto& displays = *backends_.displays;
    focusDimWindows_ = std::make_unique<attention::WindowEnumerator>(*backends_.windows, displays);
    focusDimController_ = display::FocusDimController::create(
        main, display::FocusDimController::Inputs{
                  .frontmostBundleID = windowFocusTracker_->frontmostBundleID(),
                  .dimStates = displayManagerViewModel_->dimStates,
                  .isNight = dayNightMonitor_->isNight(),
                  .mediaActiveDisplays = mediaActivityMonitor_->activeDisplays(),
                  .frontmostWindow = attention::focusDimFrontWindow(*focusDimWindows_),
                  .displays = displays,
                  .surfaces = *overlaySurfaces_,
                  .settings = env_.settings,
                  .notifications = env_.notifications,
              });
    // Gaze zones come from the head motion tracker and the gaze classifier, both made in the
    // constructor before this call.
    gazeZoneClassifier_ = std::make_shared<attention::GazeZoneClassifier>(
        runtime_, *headMotionTracker_, *gazeClassifier_, displays, env_.settings, env_.notifications);
    // The gaze trigger was made without a zone classifier; this attaches one afterwards.
    gazeTrigger_->setZoneClassifier(gazeZoneClassifier_);
    // Section dimming reads the pointer, the view model's display list, preset and dim states,
    // media activity and gaze, all built before this point.
    sectionDimController_ = display::SectionDimController::create(
        main, display::SectionDimController::Inputs{
                  .pointerPositions = cursorTracker_->positionSubject(),
                  .pointerDisplayID = cursorTracker_->currentDisplayID(),
                  .displayList = displayManagerViewModel_->displays,
                  .activePreset = displayManagerViewModel_->activePresetID,
                  .dimStates = displayManagerViewModel_->dimStates,
                  .mediaActiveDisplays = mediaActivityMonitor_->activeDisplays(),
                  .gaze = attention::sectionGazeInputs(*headMotionTracker_, *gazeClassifier_),
                  .displays = displays,
                  .surfaces = *overlaySurfaces_,
                  .settings = env_.settings,
                  .notifications = env_.notifications,
              });
}

// Outside the start-up coroutine: lambdas made inside coroutine frames have been miscompiled by GCC 12
// (a capture destroyed twice).
void OrlinApp::bindToggleHotkey() {
    // Only a weak pointer is captured, so a hot key pressed after the view model is gone does
    // nothing.
    std::weak_ptr<display::DisplayManagerViewModel> viewModel = displayManagerViewModel_;
    // This is also called again when the stored toggle hot key changes outside the program, with
    // the current stored value.
    hotkeyManager_->setBinding(settings::HotkeyAction::togglePresetManual,
                               env_.settings.hotkey(settings::HotkeyAction::togglePresetManual), [viewModel] {
                                   if (auto model = viewModel.lock()) model->toggleManualPreset();
                               });
}

void OrlinApp::preferencesChangedOutside(const std::vector<std::string>& keys) {
    // Edits that arrive before start-up finishes are dropped, not queued; startUp() reads the
    // settings directly.
    if (!started_) return;
    // Each key takes the road of the same change made in the program: the view model, the popover and
    // the settings window show it, the orchestrator decides with it.
    outsideEdits_->takeIn(keys, orchestration::OutsideEditTargets{
                                               .mainStrand = runtime_.mainStrand(),
                                               .viewModel = displayManagerViewModel_,
                                               .coordinator = coordinator_,
                                               .notifications = env_.notifications,
                                           });
    // The toggle's key is the hot-key prefix followed by the action's name. The binding is redone
    // only when that key is among the changed ones.
    const std::string toggleKey =
        settings::keys::hotkeyPrefix + std::string(settings::toString(settings::HotkeyAction::togglePresetManual));
    if (std::find(keys.begin(), keys.end(), toggleKey) != keys.end()) bindToggleHotkey();
    // The notification is posted after the edits are taken in, so observers read the new values.
    env_.notifications.post(settings::kPreferencesChangedOutside);
}

void OrlinApp::wireHotplug() {
    // Both pointers are weak, so a hot-plug event after the coordinator or the view model is gone
    // is ignored; both must still exist for the call to go through.
    std::weak_ptr<orchestration::DimOrchestratorCoordinator> coordinator = coordinator_;
    std::weak_ptr<display::DisplayManagerViewModel> viewModel = displayManagerViewModel_;
    hotplugMonitor_->onReconfigure = [coordinator, viewModel] {
        auto c = coordinator.lock();
        auto model = viewModel.lock();
        if (c && model) c->notifyDisplaysReconfigured(model);
    };
}

void OrlinApp::presentOnboarding() {
    // presentOnboarding_ is optional; with none set, onboarding is skipped.
    if (presentOnboarding_) presentOnboarding_();
}

void OrlinApp::observeRunOnboarding() {
    // The callback uses this only while alive_ itself still exists, so a notification that arrives
    // after destruction does nothing.
    std::weak_ptr<bool> alive = alive_;
    runOnboarding_ = env_.notifications.observe(kRunOnboarding, &runtime_.mainStrand(),
                                                [this, alive](const rt::Notification&) {
                                                    if (alive.lock()) presentOnboarding();
                                                });
}

OrlinApp::~OrlinApp() {
    // A start-up task still waiting ends at its next step instead of going on with services that are gone.
    *alive_ = false;
    // The flag is cleared before cancelling, so a task that resumes in between sees false and
    // returns.
    startup_.cancel();
    ddc::Hardware::reset();
}

void OrlinApp::step(std::string_view name) const {
    // trace is optional. Each step name goes to it, giving an ordered record of start-up and quit.
    if (env_.trace) env_.trace(name);
}

// Returns the first of the two variables whose value is exactly "1", or null. Any other value,
// such as "true", does not disable gaze.
const char* OrlinApp::gazeDisablingVariable() const {
    if (!env_.getenv) return nullptr;
    for (const char* name : {kDisableGazeVariable, kDisableGazeVariableAlias}) {
        if (auto value = env_.getenv(name); value && *value == "1") return name;
    }
    return nullptr;
}

rt::Task<void> OrlinApp::startUp() {
    // After each suspension: nothing of `this` is touched before `alive` says the application is there.
    const std::shared_ptr<bool> alive = alive_;
    rt::Strand& main = runtime_.mainStrand();  // the runtime outlives the application
    auto& settings = env_.settings;
    // 1. Gamma tables an earlier run left dimmed go back first.
    if (settings.softwareDimmingEnabled()) {
        step("restoreGammaTables");
        // The hop brings the task back to the main strand after the await. The alive check then
        // guards every later use of this.
        co_await ddcController_->restoreSavedGammaTables();
        co_await main.hop();
        if (!*alive) co_return;
    }
    // 2. The monitors.
    step("cursorTracker.startTracking");
    cursorTracker_->startTracking();
    step("windowFocusTracker.startTracking");
    windowFocusTracker_->startTracking();
    step("fullscreenWatcher.startMonitoring");
    fullscreenWatcher_->startMonitoring();
    step("mediaActivityMonitor.startMonitoring");
    mediaActivityMonitor_->startMonitoring();
    step("brightnessKeyMonitor.startMonitoring");
    brightnessKeyMonitor_->startMonitoring();
    step("missionControlMonitor.startMonitoring");
    missionControlMonitor_->startMonitoring();
    step("presenceMonitor.startMonitoring");
    presenceMonitor_->startMonitoring();
    // 3. Head tracking. The variable switches gaze off for good, not only for this run.
    if (const char* variable = gazeDisablingVariable()) {
        if (settings.gazeEnabled()) {
            settings.defaults().set(settings::keys::gazeEnabled, false);
            log().notice("gaze tracking switched off by %{public}s", variable);
        }
        step("headTracking.disabled");
    } else if (settings.gazeEnabled() || settings.attentionDimEnabled()) {
        step("headMotionTracker.startTracking");
        headMotionTracker_->startTracking();
    }
    // 4. Derived signals and environment.
    step("gazeClassifier.start");
    gazeClassifier_->start();
    step("attentionMonitor.start");
    attentionMonitor_->start();
    step("interactionRecency.start");
    interactionRecency_->start();
    step("alsSensor.startMonitoring");
    alsSensor_->startMonitoring();
    step("circadianClock.startMonitoring");
    circadianClock_->startMonitoring();
    step("dayNightMonitor.startMonitoring");
    dayNightMonitor_->startMonitoring();
    // 5. Rules, gaze features and the overlay dimmers.
    step("appPresetEngine.start");
    appPresetEngine_->start();
    step("gazeTrigger.start");
    gazeTrigger_->start();
    step("gazeZoneClassifier.start");
    gazeZoneClassifier_->start();
    step("focusDimController.start");
    focusDimController_->start();
    step("sectionDimController.start");
    sectionDimController_->start();
    // 6. The stored toggle hot key; none stored, nothing is registered.
    if (settings.hotkey(settings::HotkeyAction::togglePresetManual)) {
        step("hotkey.togglePresetManual");
        bindToggleHotkey();
    }
    // 7. Let the monitors' first values arrive. A cancelled wait goes on all the same.
    step("settle");
    co_await rt::sleepFor(kStartupSettle);
    co_await main.hop();
    // A cancelled sleep still resumes here, so the alive check is what ends the task when the
    // object is gone.
    if (!*alive) co_return;
    // 8. The coordinator's bootstrap: the orchestrator's bootstrap, the drift audit, sleep and wake.
    step("coordinator.bootstrap");
    coordinator_->bootstrap();
    // 9. The first-run window, until the user has finished or closed it once.
    if (!settings.hasCompletedOnboarding()) {
        step("onboarding.present");
        presentOnboarding();
    }
    // 10. "Re-run setup" shows it again.
    step("onboarding.observe");
    observeRunOnboarding();
    // 11. Hot-plug.
    wireHotplug();
    step("hotplugMonitor.start");
    hotplugMonitor_->start();
    // 12. The will-terminate handler.
    terminateArmed_ = true;
    step("willTerminate.armed");
    // 13. Update checks.
    step("updateChecker.start");
    // Update checks start before the disclosure prompt, so they are not held up waiting for the
    // user.
    updates_->checker().start();
    // 14. The usage-snapshot disclosure, answered before the next two steps.
    if (backends_.alerts) {
        step("telemetryDisclosure.presentIfNeeded");
        // The disclosure may wait on the user, so the same hop and alive check follow it as after
        // the other awaits.
        co_await diagnostics::TelemetryDisclosure::presentIfNeeded(settings, *backends_.alerts);
        co_await main.hop();
        if (!*alive) co_return;
    } else {
        log().info("no alert window on this desktop: the usage-snapshot disclosure waits for a later start");
    }
    // A missing key counts as not disclosed, as does a false one. Without an alert window it stays
    // that way, so crash reports and the snapshot wait.
    const bool disclosed = settings.defaults().contains(settings::keys::telemetryDisclosureSeen) &&
                           settings.defaults().boolValue(settings::keys::telemetryDisclosureSeen);
    // 15. Crash reports.
    step("crashReporter.startIfEnabled");
    // Crash reporting starts only after disclosure, and then only if the settings enable it.
    if (disclosed) diagnostics::CrashReporter::startIfEnabled(settings, diagnostics::AppInfo::current(),
                                                              *backends_.crashReporting);
    // 16. The usage snapshot, never before the user was told about it.
    step("telemetryReporter.reportIfDue");
    if (disclosed) telemetryReporter_->reportIfDue();
    // Set last, so outside preference edits are taken in only after every step above has run.
    started_ = true;
    log().notice("started");
}

rt::Task<void> OrlinApp::willTerminate() {
    // The flag is cleared before any work, so a second call returns at once.
    if (!terminateArmed_) co_return;
    terminateArmed_ = false;
    if (env_.settings.softwareDimmingEnabled()) {
        step("terminate.restoreGammaTables");
        // The task returns to the main strand after the restore before the overlays are removed.
        co_await ddcController_->restoreGammaTablesForQuit();
        co_await runtime_.mainStrand().hop();
    }
    step("terminate.removeOverlays");
    if (overlays_) overlays_->removeAllNow();  // the loop may end right after this handler
    // An update kept for the quit hands over to its helper; this run's crash-report session ends as exited.
    step("terminate.updates");
    updates_->coordinator().handleWillTerminate();
    backends_.crashReporting->endSession();
}

}  // namespace halvane::app
