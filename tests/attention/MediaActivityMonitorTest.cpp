/*
 * Checks MediaActivityMonitor, which finds the displays showing media and publishes them as a set
 * through activeDisplays(). It pairs each process that holds a display-sleep power assertion with
 * its largest qualifying window, then picks the display that window overlaps most. The enable
 * switch and the allow list come from the settings store, and the monitor's own process is
 * skipped. It re-evaluates on a poll, or at once when a configuration notification arrives, and
 * each start evaluates immediately. Tests feed simulated assertions and windows, then read the
 * set.
 */
#include "attention/MediaActivityMonitor.hpp"

#include <gtest/gtest.h>

#include "attention/support/Desk.hpp"
#include "platform/sim/SimSession.hpp"
#include "runtime/DefaultsStore.hpp"
#include "settings/SettingsKeys.hpp"

namespace halvane::attention {
namespace {

using platform::PowerAssertion;
using platform::sim::SimWindowServer;
using testing::Desk;
using testing::kAppPID;
using testing::kOwnPID;
using testing::Recorder;
namespace keys = settings::keys;

constexpr platform::ProcessID kPlayerPID = 200;

class MediaActivityMonitorTest : public ::testing::Test {
protected:
    MediaActivityMonitorTest() {
        desk.addTwoDisplays();
        // Media reaction is switched on. The video app carries an identifier the allow list can
        // match; the player has none.
        defaults->set(keys::mediaReactEnabled, true);
        desk.windows.addApplication({kAppPID, std::string("org.example.video"), {}});
        desk.windows.addApplication({kPlayerPID, std::nullopt, {}});
    }

    // Each call restarts monitoring so a fresh evaluation runs against the current assertions,
    // windows and settings. It then settles the runtime before reading the set.
    std::set<platform::DisplayID> evaluateNow() {
        monitor->startMonitoring();
        desk.rt.runUntilIdle();
        return monitor->activeDisplays().get();
    }

    Desk desk;
    std::unique_ptr<rt::DefaultsStore> defaults = rt::DefaultsStore::inMemory();
    settings::SettingsStore settings{*defaults};
    platform::sim::SimPowerAssertions assertions;
    rt::NotificationCenter notifications;
    std::shared_ptr<MediaActivityMonitor> monitor = std::make_shared<MediaActivityMonitor>(
        desk.rt, MediaActivityMonitor::Services{
                     .settings = settings,
                     .assertions = assertions,
                     .windows = desk.windows,
                     .displays = desk.displays,
                     .notifications = notifications,
                     .ownPID = kOwnPID,
                 });
};

TEST_F(MediaActivityMonitorTest, AssertionLevelsAndTypes) {
    // There is a single window on display 2, so any counting assertion yields {2}.
    desk.windows.setWindows({SimWindowServer::window(1, kAppPID, {2000, 100, 800, 600})});
    struct Row {
        const char* name;
        std::vector<PowerAssertion> held;
        bool counts;
    };
    // Only the display-sleep assertion type counts. A missing level is treated as on and level 0
    // as off, and one matching assertion among several is enough.
    const std::vector<Row> rows = {
        {"level 1", {{platform::kPreventUserIdleDisplaySleep, 1}}, true},
        {"no level counts as on", {{platform::kPreventUserIdleDisplaySleep, std::nullopt}}, true},
        {"level 0 is off", {{platform::kPreventUserIdleDisplaySleep, 0}}, false},
        {"another type", {{"logind:sleep", 1}}, false},
        {"the second assertion counts", {{"logind:sleep", 1}, {platform::kPreventUserIdleDisplaySleep, 5}}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        assertions.setAssertions(platform::PowerAssertionsByProcess{{kAppPID, row.held}});
        EXPECT_EQ(evaluateNow(), row.counts ? std::set<platform::DisplayID>{2} : std::set<platform::DisplayID>{});
    }
    assertions.setAssertions(std::nullopt);  // the list cannot be read
    EXPECT_TRUE(evaluateNow().empty());
}

TEST_F(MediaActivityMonitorTest, AllowListAndOwnProcess) {
    // Window 3 belongs to kOwnPID and covers display 2, so it must be excluded for the later
    // own-only step to come out empty.
    desk.windows.setWindows({SimWindowServer::window(1, kAppPID, {100, 100, 800, 600}),
                             SimWindowServer::window(2, kPlayerPID, {2000, 100, 800, 600}),
                             SimWindowServer::window(3, kOwnPID, {2000, 0, 2560, 1440})});
    assertions.hold(kAppPID);
    assertions.hold(kPlayerPID);
    assertions.hold(kOwnPID);
    EXPECT_EQ(evaluateNow(), (std::set<platform::DisplayID>{1, 2}));  // empty list: all but ourselves

    settings.addMediaReactApp("org.example.video");
    EXPECT_EQ(evaluateNow(), (std::set<platform::DisplayID>{1}));  // the player has no identity

    assertions.clear();
    assertions.hold(kOwnPID);
    settings.removeMediaReactApp("org.example.video");
    EXPECT_TRUE(evaluateNow().empty());  // our own process never counts

    settings.addMediaReactApp("Org.Example.Video");  // exact match only
    assertions.hold(kAppPID);
    EXPECT_TRUE(evaluateNow().empty());
}

TEST_F(MediaActivityMonitorTest, LargestWindowAndTheDisplayItOverlapsMost) {
    assertions.hold(kAppPID);
    struct Row {
        const char* name;
        std::vector<platform::WindowListEntry> windows;
        std::set<platform::DisplayID> expected;
    };
    // In row 1 the 99-wide window is skipped even though its area, 39600, exceeds the 10000 of the
    // 100 x 100 window. In row 2 both areas are 120000, so the first window keeps it. In row 3, x
    // 1820..2220 puts 100 px on display 1 and 220 px on display 2. In row 4, x 1720..2120 splits
    // 200 and 200, and display 1 keeps it.
    const std::vector<Row> rows = {
        {"a 99 x 400 video is skipped, the next largest decides",
         {SimWindowServer::window(1, kAppPID, {2000, 100, 99, 400}),
          SimWindowServer::window(2, kAppPID, {100, 100, 100, 100})},
         {1}},
        {"a later window wins only when strictly larger",
         {SimWindowServer::window(1, kAppPID, {100, 100, 400, 300}),
          SimWindowServer::window(2, kAppPID, {2000, 100, 300, 400})},
         {1}},
        {"straddling: the larger part wins",
         {SimWindowServer::window(1, kAppPID, {1820, 100, 400, 300})},
         {2}},
        {"straddling equally: the first display keeps it",
         {SimWindowServer::window(1, kAppPID, {1720, 100, 400, 300})},
         {1}},
        {"other layers never count", {SimWindowServer::window(1, kAppPID, {100, 100, 800, 600}, 3)}, {}},
        {"off every display", {SimWindowServer::window(1, kAppPID, {9000, 9000, 800, 600})}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        desk.windows.setWindows(row.windows);
        EXPECT_EQ(evaluateNow(), row.expected);
    }
}

TEST_F(MediaActivityMonitorTest, PollSwitchAndConfigurationNotification) {
    desk.windows.setWindows({SimWindowServer::window(1, kAppPID, {100, 100, 800, 600}),
                             SimWindowServer::window(2, kPlayerPID, {200, 100, 800, 600})});
    assertions.hold(kAppPID);
    assertions.hold(kPlayerPID);
    Recorder<std::set<platform::DisplayID>> published(monitor->activeDisplays().stream());
    // Start evaluates synchronously, so the set is already {1} before any runtime step.
    monitor->startMonitoring();
    EXPECT_EQ(monitor->activeDisplays().get(), (std::set<platform::DisplayID>{1}));  // two players, one display

    // With only an unrelated app on the allow list, neither window's owner qualifies.
    settings.addMediaReactApp("org.example.other");
    notifications.post(MediaActivityMonitor::kConfigChangedNotification);
    desk.rt.runUntilIdle();  // at once, not at the next tick
    EXPECT_TRUE(monitor->activeDisplays().get().empty());

    // Removing that app empties the list again, so every process but ours counts once more; the
    // next poll picks this up without any notification.
    settings.removeMediaReactApp("org.example.other");
    desk.rt.advance(MediaActivityMonitor::kPollInterval);
    EXPECT_EQ(monitor->activeDisplays().get(), (std::set<platform::DisplayID>{1}));

    // With the switch off, the set empties and the assertion list is not read on any of the
    // following polls.
    defaults->set(keys::mediaReactEnabled, false);
    const int reads = assertions.reads();
    desk.rt.advance(MediaActivityMonitor::kPollInterval * 3);
    EXPECT_TRUE(monitor->activeDisplays().get().empty());
    EXPECT_EQ(assertions.reads(), reads);  // switched off: no query at all
    using Set = std::set<platform::DisplayID>;
    // The first empty set is the value replayed at subscription; the others follow one per change.
    EXPECT_EQ(published.values, (std::vector<Set>{Set{}, Set{1}, Set{}, Set{1}, Set{}}));  // each change once
}

}  // namespace
}  // namespace halvane::attention
