/*
 * Tests CursorTracker against a simulated desk with displays, a pointer and an input monitor,
 * whose queued work runs only when a test drains the runtime with runUntilIdle. Each test starts
 * tracking, attaches Recorders to the published current display and to the activity, position and
 * key subjects, then moves the pointer or posts input events and checks what arrived. The fixture
 * leaves the pointer at (100, 100), so a started tracker settles on display 1. Trackers are built
 * through make_shared because startTracking throws logic_error on an object that no shared_ptr
 * owns.
 */
#include "attention/CursorTracker.hpp"

#include <gtest/gtest.h>

#include "attention/support/Desk.hpp"

namespace halvane::attention {
namespace {

using platform::InputEventKind;
using platform::Point;
using platform::sim::SimInputMonitor;
using testing::Desk;
using testing::Recorder;
using OptionalDisplay = std::optional<platform::DisplayID>;

class CursorTrackerTest : public ::testing::Test {
protected:
    CursorTrackerTest() {
        // addTwoDisplays gives display 1 at x 0..1920, 1080 tall, and display 2 from x 1920, 1440
        // tall, so x 2000 lands on display 2 in the tests below.
        desk.addTwoDisplays();
        desk.displays.setPointerLocation({100, 100});
    }

    Desk desk;
    // Held by shared_ptr because startTracking needs a shared owner, as the last test shows.
    std::shared_ptr<CursorTracker> tracker =
        std::make_shared<CursorTracker>(desk.rt, desk.displays, desk.input);
};

TEST_F(CursorTrackerTest, StartFindsThePointersDisplayBeforeAnyMove) {
    // Nothing is published before tracking starts, and startTracking alone only queues its first
    // evaluation, so the display is known only after the runtime is drained.
    EXPECT_EQ(tracker->currentDisplayID().get(), std::nullopt);
    tracker->startTracking();
    desk.rt.runUntilIdle();
    EXPECT_EQ(tracker->currentDisplayID().get(), OptionalDisplay(1));
}

TEST_F(CursorTrackerTest, PublishesOnlyOnDisplayChangeWhileStreamsSendEveryMove) {
    tracker->startTracking();
    desk.rt.runUntilIdle();
    // A Recorder on the current display's stream first receives the value already held, which is
    // why 1 leads the expected list below.
    Recorder<OptionalDisplay> published(tracker->currentDisplayID().stream());
    Recorder<platform::DisplayID> activity(tracker->activitySubject().stream());
    Recorder<Point> positions(tracker->positionSubject().stream());

    desk.movePointer({200, 100});
    desk.movePointer({300, 700});
    desk.movePointer({2000, 50});  // onto display 2
    desk.movePointer({2100, 900});
    // The ownApplication target still counts as a move, so the tracker follows the pointer over
    // its own windows too.
    desk.movePointer({50, 50}, SimInputMonitor::Target::ownApplication);  // back, over our own window

    EXPECT_EQ(published.values, (std::vector<OptionalDisplay>{1, 2, 1}));  // replayed value, then changes
    // Activity carries the pointer's display on every move, repeated values included, unlike the
    // published display.
    EXPECT_EQ(activity.values, (std::vector<platform::DisplayID>{1, 1, 2, 2, 1}));
    EXPECT_EQ(positions.values,
              (std::vector<Point>{{200, 100}, {300, 700}, {2000, 50}, {2100, 900}, {50, 50}}));
}

TEST_F(CursorTrackerTest, PointerOnNoDisplayPublishesNoneAndStaysSilent) {
    tracker->startTracking();
    desk.rt.runUntilIdle();
    Recorder<platform::DisplayID> activity(tracker->activitySubject().stream());
    Recorder<Point> positions(tracker->positionSubject().stream());

    desk.movePointer({2000, 1300});  // display 2 is 1440 tall, display 1 only 1080
    ASSERT_EQ(tracker->currentDisplayID().get(), OptionalDisplay(2));
    // y 1200 is below display 1's 1080 and x 500 is left of display 2's 1920, so the tracker
    // publishes nullopt and sends no activity or position, leaving both counts at one.
    desk.movePointer({500, 1200});  // below display 1, left of display 2: nothing there
    EXPECT_EQ(tracker->currentDisplayID().get(), std::nullopt);
    EXPECT_EQ(activity.values.size(), 1u);
    EXPECT_EQ(positions.values.size(), 1u);
}

TEST_F(CursorTrackerTest, FindsADisplayAboveThePrimaryOne) {
    // A display at negative y shows that the lookup covers displays above the origin, not only
    // those to its right.
    desk.addDisplay(3, {0, -900, 1600, 900});
    tracker->startTracking();
    desk.movePointer({800, -10});
    EXPECT_EQ(tracker->currentDisplayID().get(), OptionalDisplay(3));
}

TEST_F(CursorTrackerTest, WithoutDisplaysThereIsNoPointerDisplay) {
    Desk empty;
    auto lone = std::make_shared<CursorTracker>(empty.rt, empty.displays, empty.input);
    // The Recorder is attached before startTracking, so even the start evaluation would be
    // recorded; an empty list means no display ever produced activity.
    Recorder<platform::DisplayID> activity(lone->activitySubject().stream());
    lone->startTracking();
    empty.movePointer({10, 10});
    EXPECT_EQ(lone->currentDisplayID().get(), std::nullopt);
    EXPECT_TRUE(activity.values.empty());
}

TEST_F(CursorTrackerTest, OnlyPlainMovesAreWatched) {
    tracker->startTracking();
    desk.rt.runUntilIdle();
    Recorder<platform::DisplayID> activity(tracker->activitySubject().stream());

    // The location changes without any event, so only an event the tracker watches can make it
    // read the pointer again.
    desk.displays.setPointerLocation({2000, 100});
    for (InputEventKind kind :
         {InputEventKind::leftMouseDragged, InputEventKind::rightMouseDragged,
          InputEventKind::otherMouseDragged, InputEventKind::leftMouseDown, InputEventKind::scrollWheel}) {
        desk.press(kind);
    }
    // Drags, a button press and a scroll leave the display at 1, so none of them triggers an
    // evaluation.
    EXPECT_EQ(tracker->currentDisplayID().get(), OptionalDisplay(1));
    EXPECT_TRUE(activity.values.empty());

    desk.press(InputEventKind::pointerMoved);
    EXPECT_EQ(tracker->currentDisplayID().get(), OptionalDisplay(2));
}

TEST_F(CursorTrackerTest, KeyActivityComesOnlyFromOtherApplications) {
    tracker->startTracking();
    Recorder<std::monostate> keys(tracker->keyActivitySubject().stream());
    desk.press(InputEventKind::keyDown);
    desk.press(InputEventKind::modifiersChanged);
    desk.press(InputEventKind::keyUp);  // not watched
    desk.press(InputEventKind::keyDown, SimInputMonitor::Target::ownApplication);
    // keyDown and modifiersChanged from other applications count, keyUp is ignored and a keyDown
    // in our own application is not counted, giving 2.
    EXPECT_EQ(keys.values.size(), 2u);
}

TEST_F(CursorTrackerTest, RestartReplacesTheMonitorsAndStopRemovesThem) {
    tracker->startTracking();
    tracker->startTracking();
    // A second startTracking leaves the same two global and one local monitors as a single start,
    // so restarting replaces monitors instead of adding more.
    EXPECT_EQ(desk.input.globalMonitorCount(), 2u);
    EXPECT_EQ(desk.input.localMonitorCount(), 1u);

    Recorder<platform::DisplayID> activity(tracker->activitySubject().stream());
    desk.rt.runUntilIdle();
    desk.movePointer({300, 300});
    // Each of the two startTracking calls queued an evaluation, and the move adds one more;
    // doubled monitors would have sent two for the move.
    EXPECT_EQ(activity.values.size(), 3u);  // two start evaluations, then one per move: not doubled

    tracker->stopTracking();
    // stopTracking removes every monitor, so the later move is never seen and the display stays 1.
    EXPECT_EQ(desk.input.monitorCount(), 0u);
    desk.movePointer({2000, 300});
    EXPECT_EQ(tracker->currentDisplayID().get(), OptionalDisplay(1));
}

TEST_F(CursorTrackerTest, GoesOnWhenTheBackendCannotWatchInput) {
    // With an unsupported backend no monitor is installed, yet the start evaluation still finds
    // display 1, and stopTracking must cope with having nothing to remove.
    desk.input.setUnsupported(true);
    tracker->startTracking();
    desk.rt.runUntilIdle();
    EXPECT_EQ(desk.input.monitorCount(), 0u);
    EXPECT_EQ(tracker->currentDisplayID().get(), OptionalDisplay(1));
    tracker->stopTracking();
}

TEST_F(CursorTrackerTest, ABurstOfMovesInOneTurnReadsThePointerOnce) {
    tracker->startTracking();
    desk.rt.runUntilIdle();
    Recorder<platform::DisplayID> activity(tracker->activitySubject().stream());
    Recorder<Point> positions(tracker->positionSubject().stream());
    const std::size_t readsBefore = desk.displays.pointerReads();

    // Five moves delivered before the main strand gets to evaluate: one evaluation stands for all five.
    desk.displays.setPointerLocation({2000, 50});
    // post only queues the events; none is handled until runUntilIdle.
    for (int i = 0; i < 5; ++i) desk.input.post(InputEventKind::pointerMoved);
    desk.rt.runUntilIdle();
    // The five queued moves share one evaluation, counted by the difference in pointer reads,
    // while each move still gets its own activity and position value.
    EXPECT_EQ(desk.displays.pointerReads() - readsBefore, 1u);
    EXPECT_EQ(activity.values, (std::vector<platform::DisplayID>(5, 2))) << "still one value per move";
    EXPECT_EQ(positions.values, (std::vector<Point>(5, Point{2000, 50})));
    EXPECT_EQ(tracker->currentDisplayID().get(), OptionalDisplay(2));

    // The next turn evaluates again.
    desk.movePointer({100, 100});
    // A move in a later turn reads the pointer once more, so coalescing spans only events queued
    // before one evaluation runs.
    EXPECT_EQ(desk.displays.pointerReads() - readsBefore, 2u);
    EXPECT_EQ(tracker->currentDisplayID().get(), OptionalDisplay(1));
}

TEST_F(CursorTrackerTest, AQueuedEvaluationOfADestroyedTrackerDoesNothing) {
    tracker->startTracking();
    desk.input.post(InputEventKind::pointerMoved);
    // Destroying the tracker removes its monitors at once, while the move it already queued stays
    // in the runtime.
    tracker.reset();
    EXPECT_EQ(desk.input.monitorCount(), 0u);
    // Draining runs the queued evaluation after the tracker is gone; the test passes only if that
    // evaluation does nothing.
    desk.rt.runUntilIdle();  // must not touch the destroyed tracker (the sanitizers would tell)
}

TEST(CursorTrackerOwnership, StartNeedsASharedOwner) {
    Desk desk;
    // A stack object has no shared owner, so startTracking throws instead of starting.
    CursorTracker loose(desk.rt, desk.displays, desk.input);
    EXPECT_THROW(loose.startTracking(), std::logic_error);
}

}  // namespace
}  // namespace halvane::attention
