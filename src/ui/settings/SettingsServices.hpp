#pragma once
// What the settings window is built over: the long-lived services its tabs read and call. The window owns
// none of them; they outlive it. Each tab takes only what it uses.

#include <memory>

#include "orchestration/CoordinatorNotifications.hpp"

namespace halvane::display {
class DisplayManagerViewModel;
}
namespace halvane::orchestration {
class DimOrchestratorCoordinator;
}
namespace halvane::attention {
class HotkeyManager;
class WindowFocusTracker;
class DayNightMonitor;
class ALSSensor;
class AttentionMonitor;
class CursorTracker;
class GazeDisplayClassifier;
class GazeZoneClassifier;
class HeadMotionTracker;
}  // namespace halvane::attention
namespace halvane::settings {
class SettingsStore;
}
namespace halvane::diagnostics {
class LaunchAtLogin;
}
namespace halvane::platform {
class Accessibility;
class Appearance;
class HotkeyRegistrar;
}  // namespace halvane::platform
namespace halvane::update {
class UpdateCoordinator;
}
namespace halvane::rt {
class NotificationCenter;
class Runtime;
}  // namespace halvane::rt

namespace halvane::ui {

class AppChooser;
class CalibrationService;
class UrlOpener;

// The coordinator's operations the settings tabs call, each starting a task and returning at once
// (orchestration::DimOrchestratorCoordinator through CoordinatorAdapter; tests record them).
class SettingsCoordinator : public orchestration::CoordinatorNotifications {
public:
    // Every display lit, pending dims stopped.
    virtual void forceAllActive() = 0;
    // Software dimming was switched on or off.
    virtual void notifySoftwareDimmingChanged() = 0;
};

// The program's coordinator behind the settings tabs' interface.
class CoordinatorAdapter final : public SettingsCoordinator {
public:
    CoordinatorAdapter(orchestration::DimOrchestratorCoordinator& coordinator,
                       std::shared_ptr<display::DisplayManagerViewModel> displayManager);
    void notifyFloorsChanged() override;
    void notifyDisplayConfigChanged() override;
    void forceAllActive() override;
    void notifySoftwareDimmingChanged() override;

private:
    orchestration::DimOrchestratorCoordinator& coordinator_;
    std::shared_ptr<display::DisplayManagerViewModel> displayManager_;
};

struct SettingsServices {
    rt::Runtime& runtime;  // its main strand is the Qt loop
    settings::SettingsStore& settings;
    rt::NotificationCenter& notifications;
    std::shared_ptr<display::DisplayManagerViewModel> displayManager;
    SettingsCoordinator& coordinator;
    // Global shortcuts: bound here, and asked whether a registration failed.
    attention::HotkeyManager& hotkeys;
    // Key names under the user's layout (shortcut labels).
    const platform::HotkeyRegistrar& keyNames;
    // Null where a desk has none; a tab leaves out what needs a missing service.
    attention::WindowFocusTracker* windowFocusTracker = nullptr;
    attention::DayNightMonitor* dayNightMonitor = nullptr;
    diagnostics::LaunchAtLogin* launchAtLogin = nullptr;
    platform::Appearance* appearance = nullptr;
    // Chooses an application (the "Add app" buttons) and names stored ones.
    AppChooser* apps = nullptr;
    // Trust to read the focused window, and its prompt (the General tab's Accessibility note).
    platform::Accessibility* accessibility = nullptr;
    // Whether the program runs from an installed bundle, which launch at login can name.
    bool launchSupported = false;
    // In-app updates (the General tab's Updates card); null: no card.
    std::shared_ptr<update::UpdateCoordinator> updateCoordinator;
    // The Sensors tab's services (null where a desk has none): the head tracker (the loopback UDP port),
    // the light sensor, the pointer's display, the gaze and zone classifiers, the attention monitor, and the
    // program's one head-pose calibration (ui/models/CalibrationFlow), shared with onboarding.
    attention::HeadMotionTracker* headMotionTracker = nullptr;
    attention::ALSSensor* alsSensor = nullptr;
    attention::CursorTracker* cursorTracker = nullptr;
    attention::GazeDisplayClassifier* gazeClassifier = nullptr;
    attention::GazeZoneClassifier* gazeZoneClassifier = nullptr;
    attention::AttentionMonitor* attentionMonitor = nullptr;
    CalibrationService* calibration = nullptr;
    // Opens the About tab's links; null: the desktop's default browser or mail program.
    UrlOpener* urlOpener = nullptr;
};

}  // namespace halvane::ui
