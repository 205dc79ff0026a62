#pragma once
// What the popover is built over: the long-lived services it reads and the operations it calls. The
// popover owns none of them; they outlive it.

#include <memory>

#include "platform/OverlaySurface.hpp"
#include "runtime/Runtime.hpp"

namespace halvane::display {
class DisplayManagerViewModel;
}
namespace halvane::orchestration {
class DimOrchestratorCoordinator;
}
namespace halvane::attention {
class ALSSensor;
class CursorTracker;
class HeadMotionTracker;
class AttentionMonitor;
class WindowFocusTracker;
}  // namespace halvane::attention
namespace halvane::platform {
class Accessibility;
class DisplayServer;
class InputMonitor;
}
namespace halvane::rt {
class NotificationCenter;
}
namespace halvane::update {
class UpdateCoordinator;
}

namespace halvane::ui {

struct PopoverServices {
    rt::Runtime& runtime;  // its main strand runs the actions' tasks
    std::shared_ptr<display::DisplayManagerViewModel> displayManager;
    orchestration::DimOrchestratorCoordinator& coordinator;
    attention::CursorTracker& cursorTracker;
    const platform::DisplayServer& displayServer;  // connector names, physical sizes and bounds
    rt::NotificationCenter& notifications;
    // The switch handlers' services; null: that part of the handler is left out.
    attention::HeadMotionTracker* headMotionTracker = nullptr;
    attention::AttentionMonitor* attentionMonitor = nullptr;
    // The ambient-light sensor (the ambient hint and the lux chip); null: no sensor.
    attention::ALSSensor* alsSensor = nullptr;
    // Whether the focused window may be read (the accessibility banner); null: it may.
    attention::WindowFocusTracker* windowFocusTracker = nullptr;
    // The accessibility trust, asked for by the banner's "Grant access"; only offered where the desktop
    // can prompt the user for it (no Linux desktop can: X11 trusts every client).
    platform::Accessibility* accessibility = nullptr;
    bool accessibilityCanPrompt = false;
    // The overlay windows section dimming draws with (whether they can show now); null: they can.
    const platform::OverlaySurface::Factory* overlays = nullptr;
    // The update on offer (the update banner, which presents the coordinator's sheet); null: no banner.
    update::UpdateCoordinator* updates = nullptr;
    // Presses delivered to other programs (the popover closes on a press outside it); null: only presses
    // on the program's own windows are seen.
    platform::InputMonitor* input = nullptr;
};

}  // namespace halvane::ui
