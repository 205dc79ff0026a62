#include "attention/WindowFocusTracker.hpp"

#include "attention/DesktopQueries.hpp"
#include "attention/MonitorLifetime.hpp"

namespace halvane::attention {

WindowFocusTracker::WindowFocusTracker(rt::Runtime& runtime, platform::WindowServer& windows,
                                       const platform::DisplayServer& displays,
                                       const platform::Accessibility& accessibility)
    : runtime_(runtime),
      windowServer_(windows),
      displays_(displays),
      accessibility_(accessibility),
      watch_(windows) {}

void WindowFocusTracker::startTracking() {
    std::weak_ptr<WindowFocusTracker> weak = weakOwner(*this, "WindowFocusTracker");
    stopTracking();
    hasAccessibilityPermission_.set(accessibility_.isTrusted());
    evaluate();
    // Only an activation changes the frontmost application; the poll catches everything else.
    watch_.start(weak, &WindowFocusTracker::evaluate, runtime_.mainStrand(), kPollInterval, kPollTolerance,
                 platform::WorkspaceEvent::applicationActivated);
}

void WindowFocusTracker::stopTracking() {
    watch_.stop();
}

void WindowFocusTracker::evaluate() {
    const bool trusted = accessibility_.isTrusted();
    if (trusted != hasAccessibilityPermission_.get()) hasAccessibilityPermission_.set(trusted);

    const std::optional<platform::ApplicationRecord> app = windowServer_.frontmostApplication();
    frontmostBundleID_.set(app ? app->bundleIdentifier : std::nullopt);

    if (!trusted || !app) return;
    const std::optional<platform::Rect> frame = windowServer_.focusedWindowFrame(app->pid);
    // A frame with coordinates that are not numbers describes no window; keeping the last values is
    // what an unreadable frame does too.
    if (!frame || !isFinite(*frame)) return;

    focusedWindowDisplayID_.set(displays_.displayAt({frame->midX(), frame->midY()}));
    focusedWindowFrame_.set(*frame);
}

}  // namespace halvane::attention
