#pragma once
// DisplayHotplugMonitor: notices that displays were connected, disconnected, enabled or disabled, or that
// the screen parameters changed, and turns each burst of such events into one call of `onReconfigure`,
// kCoalesceDelay after the last event of the burst. The application sets `onReconfigure` to the
// coordinator's displays-reconfigured notification, which refreshes the display list and lets the
// orchestrator resume on the new display set.
//
// Events that count (from the DisplayServer port):
//  - a reconfiguration call whose flags hold added, removed, enabled or disabled (kRelevantFlags) and not
//    beginConfiguration: a display server announces every change with a begin call first and reports what
//    happened in a second call, so the begin call is dropped. Moves, main-display, mode, mirroring and
//    desktop-shape changes alone do not count;
//  - every screen-parameters-changed event.
// Every reconfiguration call and screen-parameters event (counting or not) also makes the DDC/CI channel
// lookup find the display-to-bus mapping afresh (ddc::Hardware::invalidateChannels), at once.
// Each counting event restarts one one-shot timer of kCoalesceDelay (no tolerance: the delay is the
// user-visible latency of a plug), so a burst, however long, gives one call.
//
// Threads: main strand only. Construct, start, set `onReconfigure` and destroy the monitor on the main
// strand; the port delivers its events there and the timer and the handler run there. An event that
// arrives on another strand is handed over to the main strand first. Destruction removes both observers
// and cancels a pending timer, so nothing runs for a destroyed monitor.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/DisplayServer.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/Scheduler.hpp"

namespace halvane::display {

class DisplayHotplugMonitor {
public:
    static constexpr std::chrono::milliseconds kCoalesceDelay{150};
    static constexpr std::uint32_t kRelevantFlags =
        platform::DisplayChange::added | platform::DisplayChange::removed | platform::DisplayChange::enabled |
        platform::DisplayChange::disabled;  // 0x330

    DisplayHotplugMonitor(rt::Strand& mainStrand, platform::DisplayServer& server);
    ~DisplayHotplugMonitor();
    DisplayHotplugMonitor(const DisplayHotplugMonitor&) = delete;
    DisplayHotplugMonitor& operator=(const DisplayHotplugMonitor&) = delete;

    // What to run after a burst of events; may be set before or after start(), and replaced. Read when
    // the timer fires: a burst that ends while no handler is set calls nothing.
    std::function<void()> onReconfigure;

    // Registers the reconfiguration observer and the screen-parameters observer. Calling it again
    // registers only what is still missing: once both are registered it does nothing, and after a failed
    // registration it tries that one again without adding a second observer of the other kind.
    void start();

    // Whether a reconfiguration call with these flags starts (or restarts) the coalescing wait.
    static bool isRelevant(std::uint32_t changeFlags);

    bool isRegistered() const { return isRegistered_; }
    // True while a wait is running (an event came less than kCoalesceDelay ago).
    bool hasPendingReconfigure() const { return coalesceTimer_.isActive(); }

private:
    void handleReconfiguration(std::uint32_t changeFlags);
    void eventArrived();
    void scheduleCoalesce();
    void fire();

    rt::Strand& mainStrand_;
    platform::DisplayServer& server_;
    bool isRegistered_ = false;
    platform::DisplayServer::ObserverToken reconfigurationObserver_ =
        platform::DisplayServer::kInvalidObserver;
    platform::DisplayServer::ObserverToken screenParamsObserver_ = platform::DisplayServer::kInvalidObserver;
    rt::Timer coalesceTimer_;
    // Lets events handed over from another strand find out that the monitor is gone.
    std::shared_ptr<DisplayHotplugMonitor*> self_;
};

}  // namespace halvane::display
