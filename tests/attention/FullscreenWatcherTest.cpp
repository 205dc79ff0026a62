/*
 * Tests FullscreenWatcher, which reads the simulated window list every kPollInterval and publishes
 * the set of displays that some other process's window nearly fills. Tests set a window list,
 * advance the simulated clock by at least one poll, and compare fullscreenDisplays with the
 * expected set. startMonitoring evaluates at once and keeps one timer however often it is called;
 * stopMonitoring or destroying the watcher removes that timer.
 */
#include "attention/FullscreenWatcher.hpp"

#include <gtest/gtest.h>

#include "attention/support/Desk.hpp"

namespace halvane::attention {
namespace {

using platform::WindowListEntry;
using platform::sim::SimWindowServer;
using testing::Desk;
using testing::kAppPID;
using testing::kOwnPID;
using testing::Recorder;
using DisplaySet = std::set<platform::DisplayID>;

// Two 1000 x 1000 displays side by side: 1 at x 0..1000, 2 at x 1000..2000.
class FullscreenWatcherTest : public ::testing::Test {
protected:
    FullscreenWatcherTest() {
        desk.addDisplay(1, {0, 0, 1000, 1000});
        desk.addDisplay(2, {1000, 0, 1000, 1000});
    }
    Desk desk;
    // kOwnPID tells the watcher which windows are ours, so the overlay row below covers nothing.
    std::shared_ptr<FullscreenWatcher> watcher =
        std::make_shared<FullscreenWatcher>(desk.rt, desk.windows, desk.displays, kOwnPID);
};

// The rows pin the limits: 980 x 920 on a 1000 x 1000 display counts while 979 wide or 919 tall
// does not, so at least 98 % of the width and 92 % of the height are needed; a window on layer 3
// never counts, and a window spanning both displays marks only display 1.
TEST_F(FullscreenWatcherTest, CoverageBoundaries) {
    struct Row {
        const char* name;
        std::vector<WindowListEntry> windows;
        DisplaySet expected;
    };
    const Row rows[] = {
        {"98 % wide, 92 % tall", {SimWindowServer::window(1, kAppPID, {0, 0, 980, 920})}, {1}},
        {"97.9 % wide", {SimWindowServer::window(1, kAppPID, {0, 0, 979, 1000})}, {}},
        {"91.9 % tall", {SimWindowServer::window(1, kAppPID, {0, 0, 1000, 919})}, {}},
        {"maximised between a top panel and a dock",
         {SimWindowServer::window(1, kAppPID, {0, 30, 1000, 930})},
         {1}},
        {"larger than the display", {SimWindowServer::window(1, kAppPID, {-50, -50, 1100, 1100})}, {1}},
        {"spanning both displays marks only the first",
         {SimWindowServer::window(1, kAppPID, {0, 0, 2000, 1000})},
         {1}},
        {"one window per display",
         {SimWindowServer::window(1, kAppPID, {1000, 0, 1000, 1000}),
          SimWindowServer::window(2, kAppPID + 1, {0, 0, 1000, 1000})},
         {1, 2}},
        {"floating layer", {SimWindowServer::window(1, kAppPID, {0, 0, 1000, 1000}, 3)}, {}},
        {"our own overlay", {SimWindowServer::window(1, kOwnPID, {0, 0, 1000, 1000})}, {}},
        {"small window", {SimWindowServer::window(1, kAppPID, {100, 100, 400, 300})}, {}},
    };
    watcher->startMonitoring();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        desk.windows.setWindows(row.windows);
        // Each row waits exactly one poll interval, so every check sees a fresh reading of the
        // list just set.
        desk.rt.advance(FullscreenWatcher::kPollInterval);
        EXPECT_EQ(watcher->fullscreenDisplays().get(), row.expected);
    }
}

TEST_F(FullscreenWatcherTest, ADisplayBeyondTheEighthIsNeverReported) {
    // Displays 3 to 9 sit at x 1000 * (id - 1), so the windows at x 8000 and 7000 cover displays 9
    // and 8, and only 8 is reported.
    for (platform::DisplayID id = 3; id <= 9; ++id) desk.addDisplay(id, {1000.0 * (id - 1), 0, 1000, 1000});
    desk.windows.setWindows({SimWindowServer::window(1, kAppPID, {8000, 0, 1000, 1000}),
                             SimWindowServer::window(2, kAppPID, {7000, 0, 1000, 1000})});
    watcher->startMonitoring();
    EXPECT_EQ(watcher->fullscreenDisplays().get(), DisplaySet{8});
}

TEST_F(FullscreenWatcherTest, PublishesOnlyOnChangeAndEmptiesWhenTheListCannotBeRead) {
    desk.windows.setWindows({SimWindowServer::window(1, kAppPID, {0, 0, 1000, 1000})});
    Recorder<DisplaySet> published(watcher->fullscreenDisplays().stream());
    watcher->startMonitoring();  // evaluates at once
    desk.rt.advance(std::chrono::seconds(5));
    desk.windows.setWindowListReadable(false);
    desk.rt.advance(std::chrono::seconds(3));
    // The Recorder first gets the empty set held before start, then {1} from the immediate
    // evaluation, then the empty set once the list cannot be read; five seconds of identical polls
    // in between publish nothing.
    EXPECT_EQ(published.values, (std::vector<DisplaySet>{{}, {1}, {}}));
}

TEST_F(FullscreenWatcherTest, RestartKeepsOnePollAndStopEndsIt) {
    watcher->startMonitoring();
    watcher->startMonitoring();
    // Starting twice leaves one pending timer, so polls are not doubled.
    EXPECT_EQ(desk.rt.pendingTimers(), 1u);
    const std::size_t reads = desk.windows.windowListReads();
    desk.rt.advance(std::chrono::seconds(3));
    // Three seconds produce three reads of the list from that single timer.
    EXPECT_EQ(desk.windows.windowListReads(), reads + 3);

    watcher->stopMonitoring();
    EXPECT_EQ(desk.rt.pendingTimers(), 0u);
    watcher->startMonitoring();
    // Dropping the only shared_ptr destroys the watcher, and its pending timer is removed with it.
    watcher.reset();  // the timer goes with the watcher
    EXPECT_EQ(desk.rt.pendingTimers(), 0u);
}

}  // namespace
}  // namespace halvane::attention
