/*
 * Exercises InteractionRecency, which merges the cursor tracker, the window-focus tracker, input
 * events, a periodic window-list poll and an explicit gaze setting into one table per display,
 * published through recencySubject(). Each table entry holds interaction and focus stamps, a
 * window count and focus and gaze flags. Each test drives a simulated Desk, stepping its runtime
 * with advance and runUntilIdle. It then reads either the latest table or a Recorder that keeps
 * every published table. The two trackers must be started and settled before the recency object
 * starts, and startAll encodes that order.
 */
#include "attention/InteractionRecency.hpp"

#include <gtest/gtest.h>

#include "attention/support/Desk.hpp"

namespace halvane::attention {
namespace {

using platform::ApplicationRecord;
using platform::InputEventKind;
using platform::Rect;
using platform::WindowListEntry;
using platform::sim::SimInputMonitor;
using platform::sim::SimWindowServer;
using std::chrono::seconds;
using testing::Desk;
using testing::kAppPID;
using testing::kOwnPID;
using testing::Recorder;

const ApplicationRecord kEditor{kAppPID, "org.example.editor", "Editor"};

// Displays 1 (0..1920) and 2 (1920..4480); the pointer on display 1; the editor's focused window on
// display 2.
class InteractionRecencyTest : public ::testing::Test {
protected:
    InteractionRecencyTest() {
        desk.addTwoDisplays();
        desk.displays.setPointerLocation({100, 100});
        desk.windows.setFrontmostApplication(kEditor);
        // The focused window at x 2000 lies inside display 2 (1920..4480), while the pointer is on
        // display 1. Most tests rely on that split to tell focus credit apart from pointer credit.
        desk.windows.setFocusedWindowFrame(kEditor.pid, Rect{2000, 100, 1200, 900});
    }

    // Starts the two trackers, lets their first evaluations run, then starts the recency tracker.
    void startAll() {
        cursor->startTracking();
        focus->startTracking();
        // Settling here lets both trackers publish their first readings, so the recency tracker's
        // first evaluation at start already sees a pointer display and a focused display.
        desk.rt.runUntilIdle();
        recency->start();
    }

    // Reads the subject's current value, not a recorded history.
    const DisplayRecencyTable& table() const { return recency->recencySubject().get(); }

    Desk desk;
    std::shared_ptr<CursorTracker> cursor =
        std::make_shared<CursorTracker>(desk.rt, desk.displays, desk.input);
    std::shared_ptr<WindowFocusTracker> focus =
        std::make_shared<WindowFocusTracker>(desk.rt, desk.windows, desk.displays, desk.accessibility);
    // The recency tracker shares both trackers and is given kOwnPID so that this program's own
    // windows and input can be left out.
    std::shared_ptr<InteractionRecency> recency = std::make_shared<InteractionRecency>(
        desk.rt, cursor, focus, desk.windows, desk.displays, desk.input, kOwnPID);
};

TEST_F(InteractionRecencyTest, TheFirstTableIsSentAtStart) {
    desk.addDisplay(3, {4480, 0, 1920, 1080});
    // Window 3 belongs to another process and lies wholly within display 2, so display 2 counts
    // two windows and display 3 counts none.
    desk.windows.setWindows({
        SimWindowServer::window(1, kAppPID, {100, 100, 800, 600}),
        SimWindowServer::window(2, kAppPID, {2000, 100, 1200, 900}),
        SimWindowServer::window(3, kAppPID + 1, {3000, 500, 1000, 700}),
    });
    // Subscribing before start makes the replayed empty table the first recorded value.
    Recorder<DisplayRecencyTable> tables(recency->recencySubject().stream());
    startAll();
    const rt::TimePoint t0 = desk.rt.now();

    ASSERT_EQ(tables.values.size(), 2u);  // the empty table replayed at subscription, then the first
    EXPECT_TRUE(tables.values[0].empty());
    // Display 1 gets only an interaction stamp, because the pointer rests there. Display 2 gets
    // both stamps and the focused flag from the focused window. Display 3 appears with no stamps
    // and a count of zero. Every stamp equals t0 because no virtual time passes between stamping
    // and this reading.
    const DisplayRecencyTable expected{
        {1, {1, t0, std::nullopt, 1, false, false}},
        {2, {2, t0, t0, 2, true, false}},
        {3, {3, std::nullopt, std::nullopt, 0, false, false}},
    };
    EXPECT_EQ(tables.values[1], expected);
}

TEST_F(InteractionRecencyTest, InputIsCreditedToTheFocusedDisplayBeforeThePointers) {
    startAll();
    desk.rt.advance(seconds(10));
    // start is the moment startAll stamped the displays, recovered by stepping back the ten
    // seconds just advanced.
    const rt::TimePoint start = desk.rt.now() - seconds(10);
    // The key press is credited to display 2, the focused display, at start + 10 s. Display 1
    // keeps its start stamp.
    desk.press(InputEventKind::keyDown);
    desk.rt.advance(seconds(1));
    EXPECT_EQ(table().at(2).lastInteractionAt, start + seconds(10));
    EXPECT_EQ(table().at(1).lastInteractionAt, start);  // the pointer rests there, but gets no credit

    // Input to this program's own windows is not an interaction with another display.
    desk.press(InputEventKind::leftMouseDown, SimInputMonitor::Target::ownApplication);
    desk.rt.advance(seconds(1));
    EXPECT_EQ(table().at(2).lastInteractionAt, start + seconds(10));
}

TEST_F(InteractionRecencyTest, WithoutAFocusedDisplayInputGoesToThePointersDisplay) {
    desk.accessibility.setTrusted(false);  // the focused window cannot be read
    startAll();
    desk.rt.advance(seconds(5));
    desk.press(InputEventKind::scrollWheel);
    desk.rt.advance(seconds(1));
    // The scroll happened one second before now. Display 2 never gets a stamp, not even at start,
    // because no focused window could be read.
    EXPECT_EQ(table().at(1).lastInteractionAt, desk.rt.now() - seconds(1));
    EXPECT_EQ(table().at(2).lastInteractionAt, std::nullopt);
    EXPECT_FALSE(table().at(2).hasFocusedWindow);
}

TEST_F(InteractionRecencyTest, CountsOnlySizeableNormalWindowsOfOthersOnTheFirstEightDisplays) {
    struct Row {
        const char* name;
        WindowListEntry window;
        int countOnDisplay1;
    };
    // Each row replaces the whole window list with one window and gives display 1's expected
    // count. The 120 x 80 size floor is inclusive, a non-default layer is skipped, kOwnPID's
    // windows are skipped, and a window outside every display counts nowhere.
    const Row rows[] = {
        {"exactly 120 x 80", SimWindowServer::window(1, kAppPID, {100, 100, 120, 80}), 1},
        {"119.9 x 200", SimWindowServer::window(1, kAppPID, {100, 100, 119.9, 200}), 0},
        {"200 x 79.9", SimWindowServer::window(1, kAppPID, {100, 100, 200, 79.9}), 0},
        {"floating layer", SimWindowServer::window(1, kAppPID, {100, 100, 400, 300}, 3), 0},
        {"our own window", SimWindowServer::window(1, kOwnPID, {100, 100, 400, 300}), 0},
        {"centre below every display", SimWindowServer::window(1, kAppPID, {100, 1200, 400, 300}), 0},
    };
    startAll();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        desk.windows.setWindows({row.window});
        desk.rt.advance(InteractionRecency::kWindowPollInterval);  // one poll, and an emit after it
        EXPECT_EQ(table().at(1).windowCount, row.countOnDisplay1);
        // Every row's window sits at x 100 on display 1 or on no display, so display 2 never gains
        // a count.
        EXPECT_EQ(table().at(2).windowCount, 0);
    }
}

TEST_F(InteractionRecencyTest, ANinthDisplayIsNeverCounted) {
    // Displays 3 to 9 sit side by side, each 1000 wide, from x 4480; display 9 starts at 1920 +
    // 2560 + 6 * 1000 = 10480.
    for (platform::DisplayID id = 3; id <= 9; ++id)
        desk.addDisplay(id, {1920.0 + 2560.0 + (id - 3) * 1000.0, 0, 1000, 1000});
    const Rect ninth = desk.displays.display(9)->bounds;
    desk.windows.setWindows({SimWindowServer::window(1, kAppPID, {ninth.x + 100, 100, 400, 300})});
    startAll();
    // Only eight displays enter the table, and the window on the ninth is not credited to any
    // other display either.
    EXPECT_EQ(table().size(), 8u);
    EXPECT_FALSE(table().contains(9));
    for (const auto& [id, record] : table()) EXPECT_EQ(record.windowCount, 0) << id;
}

TEST_F(InteractionRecencyTest, PublishesOnlyWhenTheTableChanged) {
    startAll();
    // The recorder subscribes after start, so its first value is the current table replayed.
    Recorder<DisplayRecencyTable> tables(recency->recencySubject().stream());
    desk.rt.advance(seconds(5));
    EXPECT_EQ(tables.values.size(), 1u);  // only the replayed table: an idle user causes no traffic

    desk.movePointer({300, 300});  // same display, but a move is an interaction (credited to display 2)
    desk.rt.advance(seconds(1));
    EXPECT_EQ(tables.values.size(), 2u);
    desk.rt.advance(seconds(5));
    EXPECT_EQ(tables.values.size(), 2u);

    // Window counts change on the next poll only.
    desk.windows.setWindows({SimWindowServer::window(1, kAppPID, {100, 100, 800, 600})});
    // Within these two seconds the next window poll runs and yields the third table, with one
    // window on display 1.
    desk.rt.advance(seconds(2));
    ASSERT_EQ(tables.values.size(), 3u);
    EXPECT_EQ(tables.values.back().at(1).windowCount, 1);
}

TEST_F(InteractionRecencyTest, GazeStampsOnceAndClearingItStampsNothing) {
    startAll();
    Recorder<DisplayRecencyTable> tables(recency->recencySubject().stream());
    desk.rt.advance(seconds(3));
    const rt::TimePoint gazedAt = desk.rt.now();
    // The first gaze at display 1 stamps its interaction at the call time and raises isGazedAt.
    // The two calls together produce only one new table.
    recency->setGazedDisplay(1);
    desk.rt.advance(seconds(3));
    recency->setGazedDisplay(1);  // the same display again: no new stamp
    desk.rt.advance(seconds(1));
    ASSERT_EQ(tables.values.size(), 2u);
    EXPECT_EQ(table().at(1).lastInteractionAt, gazedAt);
    EXPECT_TRUE(table().at(1).isGazedAt);

    // Clearing the gaze drops every isGazedAt flag but leaves display 1's stamp at gazedAt.
    recency->setGazedDisplay(std::nullopt);
    desk.rt.advance(seconds(1));
    ASSERT_EQ(tables.values.size(), 3u);
    EXPECT_EQ(table().at(1).lastInteractionAt, gazedAt);
    for (const auto& [id, record] : table()) EXPECT_FALSE(record.isGazedAt) << id;
}

TEST_F(InteractionRecencyTest, AnUnreadableWindowListEmptiesTheCountsUntilTheNextGoodPoll) {
    desk.addDisplay(3, {4480, 0, 1920, 1080});  // no stamps ever
    desk.windows.setWindows({SimWindowServer::window(1, kAppPID, {100, 100, 800, 600})});
    startAll();
    ASSERT_EQ(table().size(), 3u);

    // While the list cannot be read, every count drops to zero. Display 3, with neither stamps nor
    // windows, leaves the table. Display 1 stays because it still carries its interaction stamp.
    desk.windows.setWindowListReadable(false);
    desk.rt.advance(InteractionRecency::kWindowPollInterval);
    EXPECT_FALSE(table().contains(3));
    EXPECT_EQ(table().at(1).windowCount, 0);
    EXPECT_TRUE(table().at(1).lastInteractionAt.has_value());

    // The next readable poll restores display 1's count and display 3's entry.
    desk.windows.setWindowListReadable(true);
    desk.rt.advance(InteractionRecency::kWindowPollInterval);
    EXPECT_TRUE(table().contains(3));
    EXPECT_EQ(table().at(1).windowCount, 1);
}

TEST_F(InteractionRecencyTest, ADisconnectedDisplayKeepsItsDates) {
    // The window at x 2100 lies on display 2, giving that display a count of one alongside its
    // start stamps.
    desk.windows.setWindows({SimWindowServer::window(1, kAppPID, {2100, 100, 800, 600})});
    startAll();
    const DisplayRecency before = table().at(2);
    ASSERT_EQ(before.windowCount, 1);

    // After the disconnection, the next poll keeps display 2's entry and both its dates but drops
    // its count to zero.
    desk.displays.removeDisplay(2);
    desk.rt.advance(InteractionRecency::kWindowPollInterval);
    const DisplayRecency after = table().at(2);
    EXPECT_EQ(after.lastInteractionAt, before.lastInteractionAt);
    EXPECT_EQ(after.lastFocusAt, before.lastFocusAt);
    EXPECT_EQ(after.windowCount, 0);
}

TEST_F(InteractionRecencyTest, FocusMovingToAnotherDisplayStampsFocusAndInteraction) {
    startAll();
    desk.rt.advance(seconds(4));
    // Moving the focused window to x 100 shifts the focused display from 2 to 1.
    desk.windows.setFocusedWindowFrame(kEditor.pid, Rect{100, 100, 800, 600});
    desk.rt.advance(WindowFocusTracker::kPollInterval);  // the focus tracker sees it
    // movedAt is when the focus tracker saw the move. Display 1's focus and interaction stamps
    // both take that time, and the focused flag moves with them.
    const rt::TimePoint movedAt = desk.rt.now();
    desk.rt.advance(seconds(1));
    EXPECT_EQ(table().at(1).lastFocusAt, movedAt);
    EXPECT_EQ(table().at(1).lastInteractionAt, movedAt);
    EXPECT_TRUE(table().at(1).hasFocusedWindow);
    EXPECT_FALSE(table().at(2).hasFocusedWindow);
}

TEST_F(InteractionRecencyTest, RestartTearsDownWhatTheLastStartInstalled) {
    cursor->startTracking();
    focus->startTracking();
    // Only the trackers are running at this point, so these counts exclude anything the recency
    // tracker installs.
    const std::size_t monitorsBefore = desk.input.monitorCount();
    const std::size_t timersBefore = desk.rt.pendingTimers();
    recency->start();
    recency->start();
    // Two starts leave one input monitor and two timers beyond the trackers' own, so the second
    // start replaced what the first installed.
    EXPECT_EQ(desk.input.monitorCount(), monitorsBefore + 1);
    EXPECT_EQ(desk.rt.pendingTimers(), timersBefore + 2);

    recency.reset();  // destroyed: its monitor and timers go with it
    EXPECT_EQ(desk.input.monitorCount(), monitorsBefore);
    EXPECT_EQ(desk.rt.pendingTimers(), timersBefore);
    // Input and time after destruction check that nothing is still delivered into the destroyed
    // tracker.
    desk.press(InputEventKind::keyDown);
    desk.rt.advance(seconds(3));
}

}  // namespace
}  // namespace halvane::attention
