#pragma once
// OrlinApp: the application object. The constructor builds every long-lived service once, over the ports
// of a Backends struct, and starts the start-up task on the main strand; the task starts the services in
// a fixed order and bootstraps the dimming coordinator:
//   1. software dimming on: every display's saved original gamma tables are written back;
//   2. the cursor, focused-window, fullscreen, media, brightness-key, overview and presence monitors start;
//   3. head tracking, unless ORLIN_DISABLE_GAZE (or HALVANE_DISABLE_GAZE) is "1": then a stored
//      "gazeEnabled" is turned off for good and head tracking is not started in this run, whatever
//      "attentionDimEnabled" holds; otherwise it starts when gaze or attention dimming is on;
//   4. the gaze classifier, attention monitor, interaction recency, light sensor, circadian clock and
//      day/night monitor start;
//   5. preset rules, gaze trigger, gaze zones, focus dimming and section dimming start;
//   6. the stored toggle hot key is bound (none stored: nothing is registered);
//   7. a 250 ms wait (during it the monitors' first values reach the coordinator);
//   8. the coordinator's bootstrap;
//   9. onboarding: when "hasCompletedOnboarding" reads false (absent, or a stored value the conversion
//      table reads as false), the first-run window is presented (where the program has windows:
//      setOnboardingPresenter);
//  10. "OrlinRunOnboarding" (the settings window's "Re-run setup") presents it from then on, each time;
//  11. hot-plug: display reconfiguration reaches the coordinator; the monitor starts;
//  12. the will-terminate handler is armed;
//  13. the update checker starts;
//  14. the usage-snapshot disclosure is shown once (awaited) when this desk has an alert window;
//  15. crash reporting starts when enabled;
//  16. the usage snapshot is sent when due (never before the disclosure has been shown).
// Each step is reported to Environment::trace, for the start-up order test and for diagnostics.
//
// willTerminate() is the orderly quit: software dimming on, the saved gamma tables are written back and
// no gamma table is written after (a ramp step still on its way would dim a display again); every overlay
// is removed; an update kept for the quit hands over to its helper. Hardware brightness is
// not written back. It does nothing before step 12.
//
// Threads: main strand only. Services are kept for the life of the object. Shutting down: end the
// runtime's loop, call the runtime's shutdown() (suspended tasks of the services are destroyed while the
// services still exist), then destroy the application.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/Backends.hpp"
#include "attention/ALSSensor.hpp"
#include "attention/AttentionMonitor.hpp"
#include "attention/BrightnessKeyMonitor.hpp"
#include "attention/CursorTracker.hpp"
#include "attention/FullscreenWatcher.hpp"
#include "attention/GazeDisplayClassifier.hpp"
#include "attention/GazeTrigger.hpp"
#include "attention/GazeZoneClassifier.hpp"
#include "attention/HeadMotionTracker.hpp"
#include "attention/HotkeyManager.hpp"
#include "attention/InteractionRecency.hpp"
#include "attention/MediaActivityMonitor.hpp"
#include "attention/MissionControlMonitor.hpp"
#include "attention/PresenceMonitor.hpp"
#include "attention/TimeOfDay.hpp"
#include "attention/WindowActivator.hpp"
#include "attention/WindowEnumerator.hpp"
#include "attention/WindowFocusTracker.hpp"
#include "diagnostics/DeviceIdentity.hpp"
#include "diagnostics/LaunchAtLogin.hpp"
#include "diagnostics/TelemetryReporter.hpp"
#include "display/DDCController.hpp"
#include "display/DisplayHotplugMonitor.hpp"
#include "display/DisplayManager.hpp"
#include "display/DisplayManagerViewModel.hpp"
#include "display/FocusDimController.hpp"
#include "display/GammaBaselineStore.hpp"
#include "display/OverlayDimController.hpp"
#include "display/SectionDimController.hpp"
#include "orchestration/AppPresetEngine.hpp"
#include "orchestration/BrightnessControllerDriver.hpp"
#include "orchestration/DimOrchestrator.hpp"
#include "orchestration/DimOrchestratorCoordinator.hpp"
#include "orchestration/DisplayManagerDirectory.hpp"
#include "orchestration/OutsideEdits.hpp"
#include "runtime/NotificationCenter.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/Task.hpp"
#include "settings/SettingsStore.hpp"
#include "settings/TelemetryHealth.hpp"
#include "update/UpdateSystem.hpp"

namespace halvane::app {

class OrlinApp {
public:
    // The wait between starting the monitors and the coordinator's bootstrap.
    static constexpr rt::Duration kStartupSettle = std::chrono::milliseconds(250);
    // Set to "1", head tracking is switched off for good (the stored "gazeEnabled" turns false).
    static constexpr const char* kDisableGazeVariable = "ORLIN_DISABLE_GAZE";
    static constexpr const char* kDisableGazeVariableAlias = "HALVANE_DISABLE_GAZE";
    // Asks the application to show the first-run window again.
    static constexpr const char* kRunOnboarding = "OrlinRunOnboarding";

    struct Environment {
        settings::SettingsStore& settings;
        settings::TelemetryHealth& telemetry;
        display::GammaBaselineStore& baselines;
        rt::NotificationCenter& notifications;
        diagnostics::DeviceIdentity& identity;
        // The process environment (a test gives its own).
        std::function<std::optional<std::string>(const char* name)> getenv;
        // The bundle the program runs from (updates replace it); a path that is no bundle turns in-app
        // updates off. Update images and helper logs live in the private temporary folder ($TMPDIR).
        std::filesystem::path bundlePath;
        // Ends the process for the update coordinator's install-now path; empty: its default.
        std::function<void(int status)> exitProcess;
        // Called with the name of each start-up step as it runs; may be empty.
        std::function<void(std::string_view step)> trace;
    };

    // Builds the services and spawns the start-up task on the runtime's main strand. The settings store
    // gets the backends' display server first, so every per-display setting is read through it.
    OrlinApp(rt::Runtime& runtime, Backends backends, Environment environment);
    ~OrlinApp();
    OrlinApp(const OrlinApp&) = delete;
    OrlinApp& operator=(const OrlinApp&) = delete;

    // The orderly quit (see above). Awaiting it returns once the gamma tables are written back.
    rt::Task<void> willTerminate();

    // The preferences file was edited outside the program and `keys` were taken in (main strand): each
    // changed key takes the road of the same change made in the program (orchestration/OutsideEdits: the
    // view model's preset and display list, the coordinator's notify operations, the configuration
    // notifications), a changed toggle shortcut is bound again, and open views read their values again
    // (settings::kPreferencesChangedOutside). Nothing before the start-up task ran.
    void preferencesChangedOutside(const std::vector<std::string>& keys);

    // Shows the first-run window (made or brought forward); set by the desktop's windows before the loop
    // runs. Without one, start-up steps 9 and 10 present nothing.
    void setOnboardingPresenter(std::function<void()> present) { presentOnboarding_ = std::move(present); }

    const rt::TaskHandle& startupTask() const { return startup_; }
    bool isStarted() const { return started_; }

    const Backends& backends() const { return backends_; }
    display::DDCController& ddcController() const { return *ddcController_; }
    display::DisplayManagerViewModel& displayManagerViewModel() const { return *displayManagerViewModel_; }
    orchestration::DimOrchestrator& orchestrator() const { return *orchestrator_; }
    orchestration::DimOrchestratorCoordinator& coordinator() const { return *coordinator_; }
    display::OverlayDimController* overlayDimController() const { return overlays_.get(); }
    // The overlay windows the dimming controllers use (whether they can show now, for the views).
    const platform::OverlaySurface::Factory& overlaySurfaces() const { return *overlaySurfaces_; }
    attention::CursorTracker& cursorTracker() const { return *cursorTracker_; }
    attention::WindowFocusTracker& windowFocusTracker() const { return *windowFocusTracker_; }
    attention::DayNightMonitor& dayNightMonitor() const { return *dayNightMonitor_; }
    attention::PresenceMonitor& presenceMonitor() const { return *presenceMonitor_; }
    attention::ALSSensor& alsSensor() const { return *alsSensor_; }
    attention::AttentionMonitor& attentionMonitor() const { return *attentionMonitor_; }
    attention::GazeDisplayClassifier& gazeClassifier() const { return *gazeClassifier_; }
    attention::GazeZoneClassifier& gazeZoneClassifier() const { return *gazeZoneClassifier_; }
    rt::NotificationCenter& notifications() const { return env_.notifications; }
    settings::SettingsStore& settings() const { return env_.settings; }
    attention::HeadMotionTracker& headMotionTracker() const { return *headMotionTracker_; }
    attention::HotkeyManager& hotkeyManager() const { return *hotkeyManager_; }
    attention::GazeTrigger& gazeTrigger() const { return *gazeTrigger_; }
    display::FocusDimController& focusDimController() const { return *focusDimController_; }
    display::SectionDimController& sectionDimController() const { return *sectionDimController_; }
    display::DisplayHotplugMonitor& hotplugMonitor() const { return *hotplugMonitor_; }
    update::UpdateCoordinator& updateCoordinator() const { return updates_->coordinator(); }
    update::UpdateSystem& updateSystem() const { return *updates_; }
    diagnostics::LaunchAtLogin& launchAtLogin() const { return *launchAtLogin_; }

private:
    rt::Task<void> startUp();
    void step(std::string_view name) const;
    // The variable that switches gaze off (set to "1"), or null.
    const char* gazeDisablingVariable() const;
    void buildUpdates();
    void buildOverlayDimming();
    void bindToggleHotkey();
    void wireHotplug();
    void observeRunOnboarding();
    void presentOnboarding();

    rt::Runtime& runtime_;
    Backends backends_;
    Environment env_;

    // The process's hot-key bindings (the program has one application object).
    std::unique_ptr<attention::HotkeyManager> hotkeyManager_;
    // The overlay windows of this desk: the backends' factory, or one that makes none.
    std::shared_ptr<platform::OverlaySurface::Factory> overlaySurfaces_;
    // Built in this order.
    std::shared_ptr<display::OverlayDimController> overlays_;
    std::shared_ptr<display::DDCController> ddcController_;
    std::unique_ptr<display::DisplayManager> displayManager_;
    std::shared_ptr<display::DisplayManagerViewModel> displayManagerViewModel_;
    std::shared_ptr<attention::CursorTracker> cursorTracker_;
    std::shared_ptr<attention::WindowFocusTracker> windowFocusTracker_;
    std::shared_ptr<attention::FullscreenWatcher> fullscreenWatcher_;
    std::shared_ptr<attention::MissionControlMonitor> missionControlMonitor_;
    std::shared_ptr<attention::PresenceMonitor> presenceMonitor_;
    std::shared_ptr<attention::HeadMotionTracker> headMotionTracker_;
    std::shared_ptr<attention::GazeDisplayClassifier> gazeClassifier_;
    std::shared_ptr<attention::AttentionMonitor> attentionMonitor_;
    std::shared_ptr<attention::InteractionRecency> interactionRecency_;
    std::shared_ptr<attention::ALSSensor> alsSensor_;
    std::shared_ptr<attention::CircadianClock> circadianClock_;
    std::shared_ptr<attention::DayNightMonitor> dayNightMonitor_;
    std::unique_ptr<orchestration::DisplayManagerDirectory> directory_;
    std::unique_ptr<orchestration::BrightnessControllerDriver> driver_;
    std::shared_ptr<orchestration::DimOrchestrator> orchestrator_;
    std::shared_ptr<attention::MediaActivityMonitor> mediaActivityMonitor_;
    std::shared_ptr<orchestration::DimOrchestratorCoordinator> coordinator_;
    std::unique_ptr<orchestration::OutsideEdits> outsideEdits_;  // edits of the preferences file
    std::shared_ptr<orchestration::AppPresetEngine> appPresetEngine_;
    std::unique_ptr<display::DisplayHotplugMonitor> hotplugMonitor_;
    std::unique_ptr<update::UpdateSystem> updates_;
    std::unique_ptr<attention::WindowEnumerator> windowEnumerator_;
    std::unique_ptr<attention::WindowActivator> windowActivator_;
    std::shared_ptr<attention::GazeTrigger> gazeTrigger_;
    std::unique_ptr<attention::WindowEnumerator> focusDimWindows_;  // focus dimming's own enumerator
    std::shared_ptr<display::FocusDimController> focusDimController_;
    std::shared_ptr<attention::GazeZoneClassifier> gazeZoneClassifier_;
    std::shared_ptr<display::SectionDimController> sectionDimController_;
    std::shared_ptr<attention::BrightnessKeyMonitor> brightnessKeyMonitor_;
    std::unique_ptr<diagnostics::TelemetryReporter> telemetryReporter_;
    std::unique_ptr<diagnostics::LaunchAtLogin> launchAtLogin_;

    std::function<void()> presentOnboarding_;
    rt::Subscription runOnboarding_;

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    rt::TaskHandle startup_;
    bool started_ = false;
    bool terminateArmed_ = false;
};

}  // namespace halvane::app
