#include "app/OrlinApp.hpp"

#include <cstdlib>
#include <set>
#include <utility>

#include "ddc/Hardware.hpp"
#include "platform/RunningApplication.hpp"
#include "runtime/Log.hpp"
#include "settings/HotkeyAction.hpp"
#include "settings/SettingsKeys.hpp"

namespace halvane::app {

namespace {
const rt::Log& log() {
    static const rt::Log instance("app");
    return instance;
}
}  // namespace

// Stands in for the dimming coordinator until it lands: forwards the attention signals that exist to the
// orchestrator (fire-and-forget, on the main strand) and publishes the orchestrator's snapshots to the view
// model. Brightness keys are received and logged; the orchestrator learns the level at its next read.
class InterimCoordinator final : public attention::UserBrightnessSink {
public:
    InterimCoordinator(rt::Runtime& runtime, std::shared_ptr<orchestration::DimOrchestrator> orchestrator)
        : runtime_(runtime), orchestrator_(std::move(orchestrator)) {}

    void bind(const attention::CursorTracker& cursor, const attention::FullscreenWatcher& fullscreen,
              const attention::MediaActivityMonitor& media, const attention::MissionControlMonitor& overview,
              const attention::DayNightMonitor& dayNight) {
        std::weak_ptr<orchestration::DimOrchestrator> weak = orchestrator_;
        rt::Strand& main = runtime_.mainStrand();
        subscriptions_.push_back(cursor.currentDisplayID().sink([weak, &main](const auto& display) {
            if (auto o = weak.lock()) rt::spawn(main, o->activeDisplayChanged(display));
        }));
        subscriptions_.push_back(fullscreen.fullscreenDisplays().sink([weak, &main](const auto& displays) {
            if (auto o = weak.lock()) rt::spawn(main, o->setFullscreenDisplays(displays));
        }));
        subscriptions_.push_back(media.activeDisplays().sink([weak, &main](const auto& displays) {
            if (auto o = weak.lock()) rt::spawn(main, o->setMediaActiveDisplays(displays));
        }));
        subscriptions_.push_back(overview.isOverlayActive().sink([weak, &main](bool active) {
            if (auto o = weak.lock()) rt::spawn(main, o->overlayChanged(active));
        }));
        subscriptions_.push_back(dayNight.isNight().sink([weak, &main](bool night) {
            if (auto o = weak.lock()) rt::spawn(main, o->setNight(night));
        }));
    }

    rt::Task<void> bootstrap(std::weak_ptr<display::DisplayManagerViewModel> viewModel) {
        auto orchestrator = orchestrator_;
        co_await orchestrator->installSnapshotSink([viewModel](const display::DimSnapshotMap& snapshots) {
            if (auto vm = viewModel.lock()) vm->dimStates.set(snapshots);
        });
        co_await orchestrator->bootstrap();
    }

    void notifyDisplaysReconfigured(std::weak_ptr<display::DisplayManagerViewModel> viewModel) {
        std::weak_ptr<orchestration::DimOrchestrator> weak = orchestrator_;
        auto task = [](std::weak_ptr<display::DisplayManagerViewModel> vmWeak,
                       std::weak_ptr<orchestration::DimOrchestrator> oWeak) -> rt::Task<void> {
            auto vm = vmWeak.lock();
            if (!vm) co_return;
            co_await vm->manager().refreshDisplays();
            co_await vm->syncDisplaysFromManager();
            if (auto o = oWeak.lock()) co_await o->forceAllActive();
        };
        rt::spawn(runtime_.mainStrand(), task(std::move(viewModel), weak));
    }

    void notifyUserSetBrightness(int level, platform::DisplayID display) override {
        log().info("brightness key: display %{public}u to %{public}d", display, level);
    }

private:
    rt::Runtime& runtime_;
    std::shared_ptr<orchestration::DimOrchestrator> orchestrator_;
    std::vector<rt::Subscription> subscriptions_;
};

OrlinApp::OrlinApp(rt::Runtime& runtime, Backends backends, Environment environment)
    : runtime_(runtime), backends_(std::move(backends)), env_(std::move(environment)) {
    rt::Strand& main = runtime_.mainStrand();
    auto& settings = env_.settings;
    // Per-display settings are keyed by what the display server says a display is.
    settings.setDisplayServer(backends_.displays);
    ddc::Hardware::setChannelLookup(backends_.i2c);
    ddc::Hardware::setPanel(backends_.panel);
    ddc::Hardware::setLightSensor(backends_.lightSensor);

    auto& displays = *backends_.displays;
    auto& windows = *backends_.windows;
    auto& input = *backends_.input;
    if (backends_.overlays) overlays_ = display::OverlayDimController::create(main, displays, *backends_.overlays);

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
    displayManagerViewModel_ = display::DisplayManagerViewModel::create(main, *displayManager_, settings);
    cursorTracker_ = std::make_shared<attention::CursorTracker>(runtime_, displays, input);
    windowFocusTracker_ =
        std::make_shared<attention::WindowFocusTracker>(runtime_, windows, displays, *backends_.accessibility);
    fullscreenWatcher_ = std::make_shared<attention::FullscreenWatcher>(runtime_, windows, displays);
    missionControlMonitor_ = std::make_shared<attention::MissionControlMonitor>(runtime_, windows);
    presenceMonitor_ = std::make_shared<attention::PresenceMonitor>(runtime_, *backends_.session, *backends_.audio);
    // SLOT: HeadMotionTracker, GazeDisplayClassifier(motionTracker), AttentionMonitor(motionTracker, gaze).
    interactionRecency_ = std::make_shared<attention::InteractionRecency>(runtime_, cursorTracker_,
                                                                          windowFocusTracker_, windows, displays, input);
    alsSensor_ = std::make_shared<attention::ALSSensor>(runtime_);
    circadianClock_ = std::make_shared<attention::CircadianClock>(runtime_, settings);
    dayNightMonitor_ = std::make_shared<attention::DayNightMonitor>(runtime_, settings, *backends_.appearance);
    directory_ = std::make_unique<orchestration::DisplayManagerDirectory>(*displayManager_);
    driver_ = std::make_unique<orchestration::BrightnessControllerDriver>(*ddcController_);
    orchestrator_ = orchestration::DimOrchestrator::create(runtime_, *directory_, *driver_, settings);
    mediaActivityMonitor_ = std::make_shared<attention::MediaActivityMonitor>(
        runtime_, attention::MediaActivityMonitor::Services{
                      .settings = settings,
                      .assertions = *backends_.powerAssertions,
                      .windows = windows,
                      .displays = displays,
                      .notifications = env_.notifications,
                      .runningApplication = [](platform::ProcessID pid) { return platform::runningApplication(pid); },
                      .ownPID = attention::currentProcessID(),
                  });
    coordinator_ = std::make_unique<InterimCoordinator>(runtime_, orchestrator_);
    coordinator_->bind(*cursorTracker_, *fullscreenWatcher_, *mediaActivityMonitor_, *missionControlMonitor_,
                       *dayNightMonitor_);
    // SLOT: AppPresetEngine(windowTracker, displayManager).
    hotplugMonitor_ = std::make_unique<display::DisplayHotplugMonitor>(main, displays);
    // SLOT: UpdateCoordinator.
    windowEnumerator_ = std::make_unique<attention::WindowEnumerator>(windows, displays);
    windowActivator_ = std::make_unique<attention::WindowActivator>(windows, *backends_.accessibility);
    // SLOT: GazeTrigger(gaze, cursor, enumerator, activator), FocusDimController, GazeZoneClassifier,
    // SectionDimController.
    brightnessKeyMonitor_ = std::make_shared<attention::BrightnessKeyMonitor>(runtime_, *displayManagerViewModel_,
                                                                              *coordinator_, input, displays);
    // SLOT: OnboardingWindowController.

    startup_ = rt::spawn(main, startUp());
}

OrlinApp::~OrlinApp() {
    // A start-up task still waiting ends at its next step instead of going on with services that are gone.
    *alive_ = false;
    startup_.cancel();
    ddc::Hardware::reset();
}

void OrlinApp::step(std::string_view name) const {
    if (env_.trace) env_.trace(name);
}

bool OrlinApp::gazeDisabledByEnvironment() const {
    if (!env_.getenv) return false;
    for (const char* name : {kDisableGazeVariable, kDisableGazeVariableAlias}) {
        if (auto value = env_.getenv(name); value && *value == "1") return true;
    }
    return false;
}

rt::Task<void> OrlinApp::startUp() {
    // After each suspension: nothing of `this` is touched before `alive` says the application is there.
    const std::shared_ptr<bool> alive = alive_;
    rt::Strand& main = runtime_.mainStrand();  // the runtime outlives the application
    auto& settings = env_.settings;
    // 1. Gamma tables an earlier run left dimmed go back first.
    if (settings.softwareDimmingEnabled()) {
        step("restoreGammaTables");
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
    if (gazeDisabledByEnvironment()) {
        if (settings.gazeEnabled()) {
            settings.defaults().set(settings::keys::gazeEnabled, false);
            log().notice("gaze tracking switched off by %{public}s", kDisableGazeVariable);
        }
        step("headTracking.disabled");
    } else if (settings.gazeEnabled() || settings.attentionDimEnabled()) {
        // SLOT: HeadMotionTracker.startTracking() once the head-motion tracker is on main.
        step("headMotionTracker.startTracking");
    }
    // 4. Derived signals and environment. SLOT: GazeDisplayClassifier.start(), AttentionMonitor.start().
    step("interactionRecency.start");
    interactionRecency_->start();
    step("alsSensor.startMonitoring");
    alsSensor_->startMonitoring();
    step("circadianClock.startMonitoring");
    circadianClock_->startMonitoring();
    step("dayNightMonitor.startMonitoring");
    dayNightMonitor_->startMonitoring();
    // 5. SLOT: AppPresetEngine.start(), GazeTrigger.start(), GazeZoneClassifier.start(),
    //    FocusDimController.start(), SectionDimController.start().
    // 6. The stored toggle hot key. SLOT: HotkeyManager.setBinding once global hot keys are on main.
    if (auto combo = settings.hotkey(settings::HotkeyAction::togglePresetManual)) {
        step("hotkey.togglePresetManual");
        log().notice("a toggle hot key is stored; global hot keys are not available in this build");
    }
    // 7. Let the monitors' first values arrive. A cancelled wait goes on all the same.
    step("settle");
    co_await rt::sleepFor(kStartupSettle);
    co_await main.hop();
    if (!*alive) co_return;
    // 8. The orchestrator's bootstrap (through the coordinator).
    step("coordinator.bootstrap");
    co_await coordinator_->bootstrap(displayManagerViewModel_);
    co_await main.hop();
    if (!*alive) co_return;
    // 9-10. SLOT: onboarding window ("hasCompletedOnboarding" false) and the "OrlinRunOnboarding" observer.
    // 11. Hot-plug.
    std::weak_ptr<display::DisplayManagerViewModel> vm = displayManagerViewModel_;
    InterimCoordinator* coordinator = coordinator_.get();
    hotplugMonitor_->onReconfigure = [coordinator, vm] { coordinator->notifyDisplaysReconfigured(vm); };
    step("hotplugMonitor.start");
    hotplugMonitor_->start();
    // 12. The will-terminate handler.
    terminateArmed_ = true;
    step("willTerminate.armed");
    // 13-16. SLOT: UpdateChecker.start(), TelemetryDisclosure.presentIfNeeded(),
    //        CrashReporter.startIfEnabled(), TelemetryReporter.reportIfDue.
    started_ = true;
    log().notice("started");
}

rt::Task<void> OrlinApp::willTerminate() {
    if (!terminateArmed_) co_return;
    terminateArmed_ = false;
    if (env_.settings.softwareDimmingEnabled()) {
        step("terminate.restoreGammaTables");
        co_await ddcController_->restoreSavedGammaTables();
        co_await runtime_.mainStrand().hop();
    }
    step("terminate.removeOverlays");
    if (overlays_) overlays_->removeAll();
}

}  // namespace halvane::app
