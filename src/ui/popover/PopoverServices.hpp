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
class CursorTracker;
class HeadMotionTracker;
class AttentionMonitor;
}  // namespace halvane::attention
namespace halvane::platform {
class DisplayServer;
}
namespace halvane::rt {
class NotificationCenter;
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
    // The overlay windows section dimming draws with (whether they can show now); null: they can.
    const platform::OverlaySurface::Factory* overlays = nullptr;
};

}  // namespace halvane::ui
