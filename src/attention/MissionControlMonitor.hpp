#pragma once
// MissionControlMonitor: whether the desktop's overview of all windows and workspaces is showing. While
// it is, the orchestrator holds its dimming decisions (the user is choosing where to go next).
//
// Evaluated at start, on every workspace event (an application activated or deactivated, another
// workspace shown) and every 0.5 s, since opening the overview need not announce itself. isOverlayActive
// is published on the main strand only when it changes.
//
// Lifetime: owned by a std::shared_ptr (the observer and the timer hold it weakly); used and destroyed on
// the main strand; the port must outlive it.

#include <memory>

#include "attention/WorkspaceWatch.hpp"
#include "platform/WindowServer.hpp"
#include "runtime/Published.hpp"
#include "runtime/Runtime.hpp"

namespace halvane::attention {

class MissionControlMonitor : public std::enable_shared_from_this<MissionControlMonitor> {
public:
    static constexpr rt::Duration kPollInterval = std::chrono::milliseconds(500);
    static constexpr rt::Duration kPollTolerance = std::chrono::milliseconds(100);

    MissionControlMonitor(rt::Runtime& runtime, platform::WindowServer& windows);
    ~MissionControlMonitor() = default;
    MissionControlMonitor(const MissionControlMonitor&) = delete;
    MissionControlMonitor& operator=(const MissionControlMonitor&) = delete;

    // Stops first, evaluates at once, observes the workspace events and starts the poll. Throws
    // std::logic_error when the monitor is not owned by a std::shared_ptr.
    void startMonitoring();
    // Removes the observer and stops the poll.
    void stopMonitoring();

    const rt::Published<bool>& isOverlayActive() const { return isOverlayActive_; }

private:
    void evaluate();

    rt::Runtime& runtime_;
    platform::WindowServer& windowServer_;

    rt::Published<bool> isOverlayActive_{false};
    WorkspaceWatch watch_;  // workspace observer and poll
};

}  // namespace halvane::attention
