#pragma once
// What the first-run window is built over: the program's long-lived services that its steps read and
// call. The window owns none of them; they outlive it. A step leaves out what needs a missing (null)
// service.

#include <memory>

#include "orchestration/CoordinatorNotifications.hpp"
#include "platform/OverlaySurface.hpp"

namespace halvane::display {
class DisplayManagerViewModel;
}
namespace halvane::orchestration {
class DimOrchestratorCoordinator;
}
namespace halvane::attention {
class HeadMotionTracker;
class WindowFocusTracker;
}  // namespace halvane::attention
namespace halvane::settings {
class SettingsStore;
}
namespace halvane::platform {
class Accessibility;
class DesktopAccess;
class DisplayServer;
}  // namespace halvane::platform
namespace halvane::rt {
class NotificationCenter;
class Runtime;
class Strand;
}  // namespace halvane::rt

namespace halvane::ui {

class CalibrationService;

// The coordinator's operations the steps call, each starting a task and returning at once (the program's
// coordinator through OnboardingCoordinatorAdapter; tests record them).
class OnboardingCoordinator : public orchestration::CoordinatorNotifications {
public:
    // Every display lit, pending dims stopped.
    virtual void forceAllActive() = 0;
    // The display list is read again and published; the orchestrator is told the displays changed.
    virtual void notifyDisplaysReconfigured() = 0;
};

// The program's coordinator behind the steps' interface.
class OnboardingCoordinatorAdapter final : public OnboardingCoordinator {
public:
    OnboardingCoordinatorAdapter(orchestration::DimOrchestratorCoordinator& coordinator,
                                 std::shared_ptr<display::DisplayManagerViewModel> displayManager);
    void notifyFloorsChanged() override;
    void notifyDisplayConfigChanged() override;
    void forceAllActive() override;
    void notifyDisplaysReconfigured() override;

private:
    orchestration::DimOrchestratorCoordinator& coordinator_;
    std::shared_ptr<display::DisplayManagerViewModel> displayManager_;
};

struct OnboardingServices {
    rt::Runtime& runtime;  // its main strand is the Qt loop (a test's virtual one)
    settings::SettingsStore& settings;
    rt::NotificationCenter& notifications;
    std::shared_ptr<display::DisplayManagerViewModel> displayManager;
    OnboardingCoordinator& coordinator;
    // Null where a desk has none.
    attention::WindowFocusTracker* windowFocusTracker = nullptr;
    attention::HeadMotionTracker* headMotionTracker = nullptr;
    platform::Accessibility* accessibility = nullptr;
    platform::DisplayServer* displayServer = nullptr;
    // The program's one head-pose calibration (shared with the settings window); null: no calibration.
    CalibrationService* calibration = nullptr;
    // What the desktop lets the program do (the "Desktop access" page's probes) and the overlay windows
    // (whether a compositor runs); null: the page says it cannot tell.
    platform::DesktopAccess* desktopAccess = nullptr;
    platform::OverlaySurface::Factory* overlays = nullptr;
    // The worker strand (a thread of its own) the "Desktop access" page's slow probes run on, one for the
    // window's life; the window controller makes it when none is given, a page shown alone its own.
    std::shared_ptr<rt::Strand> accessProbes;
};

}  // namespace halvane::ui
