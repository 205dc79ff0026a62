#pragma once
// WindowFocusTracker: the frontmost application, and the frame and display of its focused window.
//
// Published on the main strand, each only when it changes (except hasAccessibilityPermission, which every
// start assigns):
// - frontmostBundleID: the identity of the frontmost application (WindowServer's identity rule); none
//   when no application is frontmost or it has no identity. Kept up to date with or without trust.
// - focusedWindowDisplayID: the display containing the centre of the focused window; none when that
//   centre lies on no display.
// - focusedWindowFrame: the focused window's frame in global display coordinates (top-left origin).
// - hasAccessibilityPermission: whether the program is trusted to read other applications' windows.
//
// The display and the frame are never cleared: when an evaluation cannot read a focused window (no trust,
// no frontmost application, an application without a focused window, an unreadable frame) both keep the
// values of the last window that could be read.
//
// Evaluations run at start, on every application activation and every 0.5 s (which catches focus changes
// between windows of one application, window moves and a permission granted or revoked meanwhile).
//
// Lifetime: owned by a std::shared_ptr (the observer and the timer hold it weakly); used and destroyed on
// the main strand; the ports must outlive it.

#include <memory>
#include <optional>
#include <string>

#include "attention/WorkspaceWatch.hpp"
#include "platform/Accessibility.hpp"
#include "platform/DisplayServer.hpp"
#include "platform/WindowServer.hpp"
#include "runtime/Published.hpp"
#include "runtime/Runtime.hpp"

namespace halvane::attention {

class WindowFocusTracker : public std::enable_shared_from_this<WindowFocusTracker> {
public:
    static constexpr rt::Duration kPollInterval = std::chrono::milliseconds(500);
    static constexpr rt::Duration kPollTolerance = std::chrono::milliseconds(100);

    WindowFocusTracker(rt::Runtime& runtime, platform::WindowServer& windows,
                       const platform::DisplayServer& displays, const platform::Accessibility& accessibility);
    ~WindowFocusTracker() = default;
    WindowFocusTracker(const WindowFocusTracker&) = delete;
    WindowFocusTracker& operator=(const WindowFocusTracker&) = delete;

    // Stops first, assigns the current trust, evaluates once, then observes application activations and
    // starts the poll. Throws std::logic_error when the tracker is not owned by a std::shared_ptr.
    void startTracking();
    // Removes the activation observer and stops the poll.
    void stopTracking();

    const rt::Published<std::optional<std::string>>& frontmostBundleID() const { return frontmostBundleID_; }
    const rt::Published<std::optional<platform::DisplayID>>& focusedWindowDisplayID() const {
        return focusedWindowDisplayID_;
    }
    const rt::Published<std::optional<platform::Rect>>& focusedWindowFrame() const {
        return focusedWindowFrame_;
    }
    const rt::Published<bool>& hasAccessibilityPermission() const { return hasAccessibilityPermission_; }

private:
    void evaluate();

    rt::Runtime& runtime_;
    platform::WindowServer& windowServer_;
    const platform::DisplayServer& displays_;
    const platform::Accessibility& accessibility_;

    rt::Published<std::optional<std::string>> frontmostBundleID_{std::nullopt};
    rt::Published<std::optional<platform::DisplayID>> focusedWindowDisplayID_{std::nullopt};
    rt::Published<std::optional<platform::Rect>> focusedWindowFrame_{std::nullopt};
    rt::Published<bool> hasAccessibilityPermission_{false, rt::PublishMode::everyAssignment};
    WorkspaceWatch watch_;  // activation observer and poll
};

}  // namespace halvane::attention
