/*
 * Checks MissionControlMonitor, which publishes through isOverlayActive() whether the system
 * overview is showing. It reads this on a fixed poll, and again at once when a workspace observer
 * reports an application or space change. Start evaluates immediately and installs one observer
 * and one timer, replacing any earlier ones; stop and destruction remove both.
 */
#include "attention/MissionControlMonitor.hpp"

#include <gtest/gtest.h>

#include "attention/support/Desk.hpp"

namespace halvane::attention {
namespace {

using platform::WorkspaceEvent;
using testing::Desk;
using testing::Recorder;

class MissionControlMonitorTest : public ::testing::Test {
protected:
    Desk desk;
    std::shared_ptr<MissionControlMonitor> monitor =
        std::make_shared<MissionControlMonitor>(desk.rt, desk.windows);
};

TEST_F(MissionControlMonitorTest, TheFlagFlipsThroughThePollWithoutAnyEvent) {
    Recorder<bool> published(monitor->isOverlayActive().stream());
    // Recording from before start captures the replayed false and then each change. The four idle
    // intervals while the overview shows add nothing.
    monitor->startMonitoring();

    desk.windows.setOverviewShowing(true);
    desk.rt.advance(MissionControlMonitor::kPollInterval);
    EXPECT_TRUE(monitor->isOverlayActive().get());
    desk.rt.advance(MissionControlMonitor::kPollInterval * 4);

    desk.windows.setOverviewShowing(false);
    desk.rt.advance(MissionControlMonitor::kPollInterval);
    EXPECT_FALSE(monitor->isOverlayActive().get());

    EXPECT_EQ(published.values, (std::vector<bool>{false, true, false}));  // replayed, then each change
}

TEST_F(MissionControlMonitorTest, WorkspaceEventsAreFollowedAtOnce) {
    monitor->startMonitoring();
    for (WorkspaceEvent event : {WorkspaceEvent::applicationActivated, WorkspaceEvent::applicationDeactivated,
                                 WorkspaceEvent::activeSpaceChanged}) {
        SCOPED_TRACE(platform::toString(event));
        // Each pass flips the overview state, so every event must produce a visible change.
        const bool showing = !monitor->isOverlayActive().get();
        desk.windows.setOverviewShowing(showing);
        desk.windows.emitWorkspaceEvent(event);
        desk.rt.runUntilIdle();  // no time passes: the poll has no part in it
        EXPECT_EQ(monitor->isOverlayActive().get(), showing);
    }
}

TEST_F(MissionControlMonitorTest, AFailedObserverRegistrationLeavesThePollToCatchUp) {
    // The failed registration leaves no observer, so the event below goes unheard and only the
    // poll picks up the change.
    desk.windows.failNextRegistrations(1);
    monitor->startMonitoring();
    EXPECT_EQ(desk.windows.workspaceObserverCount(), 0u);
    desk.windows.setOverviewShowing(true);
    desk.windows.emitWorkspaceEvent(WorkspaceEvent::applicationActivated);
    desk.rt.runUntilIdle();
    EXPECT_FALSE(monitor->isOverlayActive().get());  // nobody heard the event
    desk.rt.advance(MissionControlMonitor::kPollInterval);
    EXPECT_TRUE(monitor->isOverlayActive().get());
    monitor->startMonitoring();  // the next start registers again
    EXPECT_EQ(desk.windows.workspaceObserverCount(), 1u);
}

TEST_F(MissionControlMonitorTest, StartEvaluatesAtOnceAndRestartReplacesObserverAndPoll) {
    desk.windows.setOverviewShowing(true);
    monitor->startMonitoring();
    EXPECT_TRUE(monitor->isOverlayActive().get());
    // A second start still leaves exactly one observer and one pending timer.
    monitor->startMonitoring();
    EXPECT_EQ(desk.windows.workspaceObserverCount(), 1u);
    EXPECT_EQ(desk.rt.pendingTimers(), 1u);

    monitor->stopMonitoring();
    EXPECT_EQ(desk.windows.workspaceObserverCount(), 0u);
    EXPECT_EQ(desk.rt.pendingTimers(), 0u);

    monitor->startMonitoring();
    // Destroying the monitor just after an event is emitted, then advancing time, checks that
    // neither the event nor the poll reaches it afterwards.
    desk.windows.emitWorkspaceEvent(WorkspaceEvent::applicationActivated);
    monitor.reset();
    EXPECT_EQ(desk.windows.workspaceObserverCount(), 0u);
    desk.rt.advance(std::chrono::seconds(1));
}

}  // namespace
}  // namespace halvane::attention
