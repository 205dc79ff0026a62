#pragma once
// OrlinApp: the application object. The constructor builds every long-lived service once, over the ports
// of a Backends struct, and starts the start-up task on the main strand; the task starts the services in
// a fixed order and bootstraps the dimming orchestrator:
//   1. software dimming on: every display's saved original gamma tables are written back;
//   2. the cursor, focused-window, fullscreen, media, brightness-key, overview and presence monitors start;
//   3. head tracking, unless HALVANE_DISABLE_GAZE / ORLIN_DISABLE_GAZE is "1" (then a stored "gazeEnabled"
//      is turned off for good and head tracking is not started in this run);
//   4. interaction recency, the light sensor, the circadian clock and the day/night monitor start;
//   5. preset rules, gaze trigger, focus and section dimming start;
//   6. the stored toggle hot key is registered (none stored: none registered);
//   7. a 250 ms wait (during it the monitors' first values reach the orchestrator);
//   8. the orchestrator's bootstrap;
//  11. hot-plug: display reconfiguration reaches the orchestrator; the monitor starts;
//  12. the will-terminate handler is armed.
// Steps 9-10 (onboarding) and 13-16 (update checks, usage disclosure, crash reports, usage report) belong
// to services that do not exist yet: their slots are marked below. Each step is reported to
// Environment::trace, for the start-up order test and for diagnostics.
//
// willTerminate() is the orderly quit: software dimming on, the saved gamma tables are written back;
// every overlay is removed. Hardware brightness is not written back. It does nothing before step 12.
//
// Threads: main strand only. Services are kept for the life of the object.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/Backends.hpp"
#include "attention/ALSSensor.hpp"
#include "attention/BrightnessKeyMonitor.hpp"
#include "attention/CursorTracker.hpp"
#include "attention/FullscreenWatcher.hpp"
#include "attention/InteractionRecency.hpp"
#include "attention/MediaActivityMonitor.hpp"
#include "attention/MissionControlMonitor.hpp"
#include "attention/PresenceMonitor.hpp"
#include "attention/TimeOfDay.hpp"
#include "attention/UserBrightnessSink.hpp"
#include "attention/WindowActivator.hpp"
#include "attention/WindowEnumerator.hpp"
#include "attention/WindowFocusTracker.hpp"
#include "display/DDCController.hpp"
#include "display/DisplayHotplugMonitor.hpp"
#include "display/DisplayManager.hpp"
#include "display/DisplayManagerViewModel.hpp"
#include "display/GammaBaselineStore.hpp"
#include "display/OverlayDimController.hpp"
#include "orchestration/BrightnessControllerDriver.hpp"
#include "orchestration/DimOrchestrator.hpp"
#include "orchestration/DisplayManagerDirectory.hpp"
#include "runtime/DefaultsStore.hpp"
#include "runtime/NotificationCenter.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/Subscription.hpp"
#include "runtime/Task.hpp"
#include "settings/SettingsStore.hpp"
#include "settings/TelemetryHealth.hpp"

namespace halvane::app {

class InterimCoordinator;

class OrlinApp {
public:
    // The wait between starting the monitors and the orchestrator's bootstrap.
    static constexpr rt::Duration kStartupSettle = std::chrono::milliseconds(250);
    // Set to "1", head tracking is switched off for good (the stored "gazeEnabled" turns false).
    static constexpr const char* kDisableGazeVariable = "ORLIN_DISABLE_GAZE";
    static constexpr const char* kDisableGazeVariableAlias = "HALVANE_DISABLE_GAZE";

    struct Environment {
        settings::SettingsStore& settings;
        settings::TelemetryHealth& telemetry;
        display::GammaBaselineStore& baselines;
        rt::NotificationCenter& notifications;
        // The process environment (a test gives its own).
        std::function<std::optional<std::string>(const char* name)> getenv;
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

    const rt::TaskHandle& startupTask() const { return startup_; }
    bool isStarted() const { return started_; }

    const Backends& backends() const { return backends_; }
    display::DDCController& ddcController() const { return *ddcController_; }
    display::DisplayManagerViewModel& displayManagerViewModel() const { return *displayManagerViewModel_; }
    orchestration::DimOrchestrator& orchestrator() const { return *orchestrator_; }
    display::OverlayDimController* overlayDimController() const { return overlays_.get(); }
    attention::CursorTracker& cursorTracker() const { return *cursorTracker_; }
    display::DisplayHotplugMonitor& hotplugMonitor() const { return *hotplugMonitor_; }

private:
    rt::Task<void> startUp();
    void step(std::string_view name) const;
    bool gazeDisabledByEnvironment() const;

    rt::Runtime& runtime_;
    Backends backends_;
    Environment env_;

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
    // SLOT: HeadMotionTracker, GazeDisplayClassifier, AttentionMonitor — not on main yet.
    std::shared_ptr<attention::InteractionRecency> interactionRecency_;
    std::shared_ptr<attention::ALSSensor> alsSensor_;
    std::shared_ptr<attention::CircadianClock> circadianClock_;
    std::shared_ptr<attention::DayNightMonitor> dayNightMonitor_;
    std::unique_ptr<orchestration::DisplayManagerDirectory> directory_;
    std::unique_ptr<orchestration::BrightnessControllerDriver> driver_;
    std::shared_ptr<orchestration::DimOrchestrator> orchestrator_;
    std::shared_ptr<attention::MediaActivityMonitor> mediaActivityMonitor_;
    // SLOT: DimOrchestratorCoordinator — until it lands, InterimCoordinator forwards the attention
    // signals that exist to the orchestrator and receives the brightness keys.
    std::unique_ptr<InterimCoordinator> coordinator_;
    // SLOT: AppPresetEngine — not on main yet.
    std::unique_ptr<display::DisplayHotplugMonitor> hotplugMonitor_;
    // SLOT: UpdateCoordinator — not on main yet.
    std::unique_ptr<attention::WindowEnumerator> windowEnumerator_;
    std::unique_ptr<attention::WindowActivator> windowActivator_;
    // SLOT: GazeTrigger, FocusDimController, GazeZoneClassifier, SectionDimController — not on main yet.
    std::shared_ptr<attention::BrightnessKeyMonitor> brightnessKeyMonitor_;
    // SLOT: OnboardingWindowController — a later window.

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    rt::TaskHandle startup_;
    bool started_ = false;
    bool terminateArmed_ = false;
};

}  // namespace halvane::app
