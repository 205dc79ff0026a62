#pragma once
// InteractionRecency: per display, when the user last interacted with it, when it last held the focused
// window, how many sizeable windows it shows, and whether it holds the focus or the gaze right now. The
// table (recencySubject) is rebuilt every second and published only when it changed, so an idle user
// causes no traffic.
//
// Where the stamps come from:
// - the pointer's display (CursorTracker): each new display is stamped as interacted with;
// - the focused window's display (WindowFocusTracker): each new display is stamped as focused and
//   interacted with, with one time;
// - the gazed display (setGazedDisplay, from the coordinator): a newly gazed display is stamped as
//   interacted with;
// - any input (clicks, pointer moves, key presses, modifier changes, scrolling) delivered to another
//   application: credited to the focused window's display when one is known, else to the pointer's.
// Stamps are never removed: a disconnected display stays in the table with its old times.
//
// Both timers tick on the multiples of their intervals, sharing the wake-ups of the other polls of the desk.
// Window counts come from a poll of the window list every 2 s: normal-layer windows of other processes
// of at least 120 x 80 points whose centre lies on one of the first eight active displays. When the list
// cannot be read, the counts are emptied until the next successful poll.
//
// Lifetime: owned by a std::shared_ptr (subscriptions, monitor and timers hold it weakly); used and
// destroyed on the main strand; the ports must outlive it. It holds both trackers.

#include <map>
#include <memory>
#include <optional>

#include "attention/CursorTracker.hpp"
#include "attention/DesktopQueries.hpp"
#include "attention/DisplayRecency.hpp"
#include "attention/WindowFocusTracker.hpp"
#include "platform/DisplayServer.hpp"
#include "platform/InputMonitor.hpp"
#include "platform/WindowServer.hpp"
#include "runtime/Published.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/Scheduler.hpp"
#include "runtime/Subscription.hpp"

namespace halvane::attention {

class InteractionRecency : public std::enable_shared_from_this<InteractionRecency> {
public:
    static constexpr rt::Duration kEmitInterval = std::chrono::seconds(1);
    static constexpr rt::Duration kEmitTolerance = std::chrono::milliseconds(200);
    static constexpr rt::Duration kWindowPollInterval = std::chrono::seconds(2);
    static constexpr rt::Duration kWindowPollTolerance = std::chrono::milliseconds(300);
    // Windows smaller than this in either direction are not counted (this size itself counts).
    static constexpr double kMinimumCountedWidth = 120.0;
    static constexpr double kMinimumCountedHeight = 80.0;
    // Clicks of any button, plain pointer moves, key presses, modifier changes and scrolling.
    static constexpr platform::InputEventMask kInteractionMask = platform::maskOf({
        platform::InputEventKind::leftMouseDown,
        platform::InputEventKind::rightMouseDown,
        platform::InputEventKind::pointerMoved,
        platform::InputEventKind::keyDown,
        platform::InputEventKind::modifiersChanged,
        platform::InputEventKind::scrollWheel,
        platform::InputEventKind::otherMouseDown,
    });

    InteractionRecency(rt::Runtime& runtime, std::shared_ptr<CursorTracker> cursorTracker,
                       std::shared_ptr<WindowFocusTracker> windowFocusTracker,
                       const platform::WindowServer& windows, const platform::DisplayServer& displays,
                       platform::InputMonitor& input, platform::ProcessID ownPID = currentProcessID());
    ~InteractionRecency();
    InteractionRecency(const InteractionRecency&) = delete;
    InteractionRecency& operator=(const InteractionRecency&) = delete;

    // Stops first, then subscribes to the pointer's and the focused window's displays (their current
    // values arrive at once), installs the input monitor, polls the windows and publishes the first table,
    // then keeps polling and publishing. Throws std::logic_error when not owned by a std::shared_ptr.
    void start();
    // Drops the subscriptions, the input monitor and both timers. The stamps are kept.
    void stop();

    // The display the user looks at now (none: nowhere known). A display given again while it is still
    // the gazed one is not stamped again.
    void setGazedDisplay(std::optional<platform::DisplayID> displayID);

    // The published table; starts empty.
    const rt::Published<DisplayRecencyTable>& recencySubject() const { return recencySubject_; }

private:
    void startInputMonitors();
    void stopInputMonitors();
    void startWindowPoll();
    void startEmitTimer();
    void recountWindows();
    void emit();
    void creditInput();

    rt::Runtime& runtime_;
    const platform::WindowServer& windowServer_;
    const platform::DisplayServer& displays_;
    platform::InputMonitor& input_;
    platform::ProcessID ownPID_;

    rt::Published<DisplayRecencyTable> recencySubject_{DisplayRecencyTable{}};
    std::shared_ptr<CursorTracker> cursorTracker_;
    std::shared_ptr<WindowFocusTracker> windowFocusTracker_;
    std::map<platform::DisplayID, rt::TimePoint> lastInteractionAt_;
    std::map<platform::DisplayID, rt::TimePoint> lastFocusAt_;
    std::map<platform::DisplayID, int> windowCounts_;
    std::optional<platform::DisplayID> currentFocusedDisplay_;
    std::optional<platform::DisplayID> currentCursorDisplay_;
    std::optional<platform::DisplayID> currentGazedDisplay_;
    rt::Timer emitTimer_;
    rt::Timer windowPollTimer_;
    std::vector<platform::InputMonitor::MonitorToken> inputMonitors_;
    rt::SubscriptionBag cancellables_;
};

}  // namespace halvane::attention
