/*
 * Checks that WindowFocusTracker publishes accessibility permission, frontmost bundle ID and the
 * focused window's display and frame. It reads them once on startTracking, again at once on each
 * applicationActivated workspace event, and otherwise every kPollInterval of the virtual runtime.
 * When permission is missing or the frontmost application gives no usable frame, the bundle ID
 * still follows while display and frame keep their last values. Display and frame streams publish
 * only changes. startTracking may repeat, replacing observer and timer, and stopTracking or
 * destruction removes both.
 */
#include "attention/WindowFocusTracker.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "attention/support/Desk.hpp"

namespace halvane::attention {
namespace {

using platform::ApplicationRecord;
using platform::Rect;
using platform::WorkspaceEvent;
using testing::Desk;
using testing::Recorder;
using OptionalDisplay = std::optional<platform::DisplayID>;
using OptionalFrame = std::optional<Rect>;
using OptionalID = std::optional<std::string>;

const ApplicationRecord kEditor{100, "org.example.editor", "Editor"};
const ApplicationRecord kBrowser{200, "firefox", "Firefox"};
const ApplicationRecord kFinderLike{300, "org.example.files", "Files"};

class WindowFocusTrackerTest : public ::testing::Test {
protected:
    // The editor's frame centres at (500, 400) on display 1 (x 0..1920); the browser's centres at
    // x 2600 on display 2 (x 1920..4480).
    WindowFocusTrackerTest() {
        desk.addTwoDisplays();
        desk.windows.setFocusedWindowFrame(kEditor.pid, Rect{100, 100, 800, 600});
        desk.windows.setFocusedWindowFrame(kBrowser.pid, Rect{2000, 100, 1200, 900});
        desk.windows.setFrontmostApplication(kEditor);
    }

    Desk desk;
    std::shared_ptr<WindowFocusTracker> tracker =
        std::make_shared<WindowFocusTracker>(desk.rt, desk.windows, desk.displays, desk.accessibility);
};

TEST_F(WindowFocusTrackerTest, StartReadsTheFocusedWindowAtOnce) {
    tracker->startTracking();
    EXPECT_TRUE(tracker->hasAccessibilityPermission().get());
    EXPECT_EQ(tracker->frontmostBundleID().get(), OptionalID("org.example.editor"));
    EXPECT_EQ(tracker->focusedWindowDisplayID().get(), OptionalDisplay(1));
    EXPECT_EQ(tracker->focusedWindowFrame().get(), OptionalFrame(Rect{100, 100, 800, 600}));
}

TEST_F(WindowFocusTrackerTest, AnActivationIsFollowedAtOnceWithoutWaitingForThePoll) {
    tracker->startTracking();
    // runUntilIdle without advancing time is enough here, so the switch reaches the tracker
    // through its event, not the poll.
    desk.windows.switchToApplication(kBrowser);
    desk.rt.runUntilIdle();
    EXPECT_EQ(tracker->frontmostBundleID().get(), OptionalID("firefox"));
    EXPECT_EQ(tracker->focusedWindowDisplayID().get(), OptionalDisplay(2));
    EXPECT_EQ(tracker->focusedWindowFrame().get(), OptionalFrame(Rect{2000, 100, 1200, 900}));
}

TEST_F(WindowFocusTrackerTest, OnlyAnActivationEventTriggersAnEvaluation) {
    tracker->startTracking();
    desk.windows.setFrontmostApplication(kBrowser);  // silently: only an event or the poll can tell
    // These events are delivered but leave the stale bundle ID in place; only the activation event
    // below makes the tracker read again.
    for (WorkspaceEvent event :
         {WorkspaceEvent::applicationDeactivated, WorkspaceEvent::activeSpaceChanged}) {
        desk.windows.emitWorkspaceEvent(event);
        desk.rt.runUntilIdle();
        EXPECT_EQ(tracker->frontmostBundleID().get(), OptionalID("org.example.editor")) << toString(event);
    }
    desk.windows.emitWorkspaceEvent(WorkspaceEvent::applicationActivated);
    desk.rt.runUntilIdle();
    EXPECT_EQ(tracker->frontmostBundleID().get(), OptionalID("firefox"));
}

TEST_F(WindowFocusTrackerTest, RevokedTrustKeepsTheLastWindowWhileTheAppStillFollows) {
    tracker->startTracking();
    // The recorder receives the current value when it subscribes, which is the first true in the
    // expected list.
    Recorder<bool> permission(tracker->hasAccessibilityPermission().stream());

    desk.accessibility.setTrusted(false);
    desk.windows.setFrontmostApplication(kBrowser);  // no activation event: only the poll sees it
    // One tick sees both changes: permission drops to false and the bundle ID moves to firefox,
    // but display and frame stay the editor's because no window may be read.
    desk.rt.advance(WindowFocusTracker::kPollInterval);

    EXPECT_EQ(permission.values, (std::vector<bool>{true, false}));
    EXPECT_EQ(tracker->frontmostBundleID().get(), OptionalID("firefox"));
    EXPECT_EQ(tracker->focusedWindowDisplayID().get(), OptionalDisplay(1));
    EXPECT_EQ(tracker->focusedWindowFrame().get(), OptionalFrame(Rect{100, 100, 800, 600}));

    // Granted again in the system settings: the next tick catches up without a restart.
    desk.accessibility.setTrusted(true);
    desk.rt.advance(WindowFocusTracker::kPollInterval);
    EXPECT_TRUE(tracker->hasAccessibilityPermission().get());
    EXPECT_EQ(tracker->focusedWindowDisplayID().get(), OptionalDisplay(2));
}

TEST_F(WindowFocusTrackerTest, AnApplicationWithoutWindowsOrTheDesktopKeepsTheLastWindow) {
    tracker->startTracking();
    // The files application has no focused-window frame, so only the bundle ID changes.
    desk.windows.switchToApplication(kFinderLike);  // no focused window
    desk.rt.runUntilIdle();
    EXPECT_EQ(tracker->frontmostBundleID().get(), OptionalID("org.example.files"));
    EXPECT_EQ(tracker->focusedWindowDisplayID().get(), OptionalDisplay(1));

    desk.windows.setFrontmostApplication(std::nullopt);  // the desktop
    desk.rt.advance(WindowFocusTracker::kPollInterval);
    EXPECT_EQ(tracker->frontmostBundleID().get(), std::nullopt);
    EXPECT_EQ(tracker->focusedWindowFrame().get(), OptionalFrame(Rect{100, 100, 800, 600}));

    // Frames that are not numbers are treated as unreadable.
    desk.windows.setFrontmostApplication(kEditor);
    // A NaN x makes the frame unreadable, so the last frame stays although the editor is
    // frontmost.
    desk.windows.setFocusedWindowFrame(kEditor.pid, Rect{std::nan(""), 0, 10, 10});
    desk.rt.advance(WindowFocusTracker::kPollInterval);
    EXPECT_EQ(tracker->focusedWindowFrame().get(), OptionalFrame(Rect{100, 100, 800, 600}));
}

TEST_F(WindowFocusTrackerTest, AWindowMovedToAnotherDisplayIsSeenOnTheNextTick) {
    tracker->startTracking();
    Recorder<OptionalDisplay> displays(tracker->focusedWindowDisplayID().stream());
    Recorder<OptionalFrame> frames(tracker->focusedWindowFrame().stream());

    // Three unchanged ticks add nothing, so each recorder still holds only the value it got on
    // subscribing.
    desk.rt.advance(WindowFocusTracker::kPollInterval * 3);  // nothing changed: nothing published
    desk.windows.setFocusedWindowFrame(kEditor.pid, Rect{2500, 300, 800, 600});
    desk.rt.advance(WindowFocusTracker::kPollInterval);
    // The centre at x 2000 is still display 2, so the display stream stays silent while the frame
    // stream publishes.
    desk.windows.setFocusedWindowFrame(kEditor.pid, Rect{1500, 100, 1000, 600});  // centre still on display 2
    desk.rt.advance(WindowFocusTracker::kPollInterval);
    // The centre (700, 1300) lies below display 1 (height 1080) and left of display 2, so the
    // display becomes nullopt while the frame is still published.
    desk.windows.setFocusedWindowFrame(kEditor.pid, Rect{500, 1100, 400, 400});  // centre on no display
    desk.rt.advance(WindowFocusTracker::kPollInterval);

    EXPECT_EQ(displays.values, (std::vector<OptionalDisplay>{1, 2, std::nullopt}));
    EXPECT_EQ(frames.values,
              (std::vector<OptionalFrame>{Rect{100, 100, 800, 600}, Rect{2500, 300, 800, 600},
                                          Rect{1500, 100, 1000, 600}, Rect{500, 1100, 400, 400}}));
}

TEST_F(WindowFocusTrackerTest, EveryStartAssignsThePermissionAndReplacesObserverAndPoll) {
    tracker->startTracking();
    Recorder<bool> permission(tracker->hasAccessibilityPermission().stream());
    tracker->startTracking();
    // The second start publishes true again although unchanged, unlike the display and frame
    // streams.
    EXPECT_EQ(permission.values, (std::vector<bool>{true, true}));
    EXPECT_EQ(desk.windows.workspaceObserverCount(), 1u);

    // One pending timer after two starts shows the second start replaced the poll instead of
    // adding one.
    EXPECT_EQ(desk.rt.pendingTimers(), 1u);
    tracker->stopTracking();
    EXPECT_EQ(desk.windows.workspaceObserverCount(), 0u);
    EXPECT_EQ(desk.rt.pendingTimers(), 0u);
}

TEST_F(WindowFocusTrackerTest, ADestroyedTrackerLeavesNothingBehind) {
    tracker->startTracking();
    desk.windows.switchToApplication(kBrowser);  // event queued
    // Dropping the only shared_ptr removes the workspace observer at once; advancing two seconds
    // then delivers the queued event and any timer with no tracker left, and the test needs that
    // to run without fault.
    tracker.reset();
    EXPECT_EQ(desk.windows.workspaceObserverCount(), 0u);
    desk.rt.advance(std::chrono::seconds(2));
}

}  // namespace
}  // namespace halvane::attention
