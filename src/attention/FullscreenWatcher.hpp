#pragma once
// FullscreenWatcher: the set of displays covered by a full-size normal window (a fullscreen video, a game,
// a fullscreen or maximised application), so that those displays stay lit while the others dim.
//
// A window covers a display when its overlap with the display's bounds spans at least 98 % of the
// display's width and at least 92 % of its height (both inclusive), so a maximised window that leaves a
// panel or a dock visible counts. Only normal-layer windows of other processes count, and only the first
// eight active displays are looked at. A window marks at most one display: the first covered one in the
// display server's order (a window spanning two displays marks only the first). When the window list
// cannot be read, the set becomes empty.
//
// Polls every second from startMonitoring() on (on the whole seconds of the clock, so that the poll shares
// the wake-ups of the other polls of the desk); publishes fullscreenDisplays on the main strand only when
// the set changed.
//
// Lifetime: owned by a std::shared_ptr (the timer holds it weakly); used and destroyed on the main
// strand; the ports must outlive it.

#include <memory>
#include <set>

#include "attention/DesktopQueries.hpp"
#include "platform/DisplayServer.hpp"
#include "platform/WindowServer.hpp"
#include "runtime/Published.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/Scheduler.hpp"

namespace halvane::attention {

class FullscreenWatcher : public std::enable_shared_from_this<FullscreenWatcher> {
public:
    static constexpr rt::Duration kPollInterval = std::chrono::seconds(1);
    static constexpr rt::Duration kPollTolerance = std::chrono::milliseconds(200);
    static constexpr double kMinimumWidthCoverage = 0.98;
    static constexpr double kMinimumHeightCoverage = 0.92;

    FullscreenWatcher(rt::Runtime& runtime, const platform::WindowServer& windows,
                      const platform::DisplayServer& displays,
                      platform::ProcessID ownPID = currentProcessID());
    ~FullscreenWatcher() = default;
    FullscreenWatcher(const FullscreenWatcher&) = delete;
    FullscreenWatcher& operator=(const FullscreenWatcher&) = delete;

    // Stops a running poll, evaluates at once, then polls. Throws std::logic_error when the watcher is not
    // owned by a std::shared_ptr.
    void startMonitoring();
    // Stops the poll; the published set keeps its value.
    void stopMonitoring();

    const rt::Published<std::set<platform::DisplayID>>& fullscreenDisplays() const {
        return fullscreenDisplays_;
    }

private:
    void evaluate();

    rt::Runtime& runtime_;
    const platform::WindowServer& windowServer_;
    const platform::DisplayServer& displays_;
    platform::ProcessID ownPID_;

    rt::Published<std::set<platform::DisplayID>> fullscreenDisplays_{std::set<platform::DisplayID>{}};
    rt::Timer timer_;
};

}  // namespace halvane::attention
