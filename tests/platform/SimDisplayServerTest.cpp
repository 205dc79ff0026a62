/*
 * Tests a simulated display server run by a virtual runtime. Its changes and emit calls only queue
 * observer callbacks on the main strand, and these run when runUntilIdle drains it, so a test can
 * act between queueing and delivery. The tests cover event order, active and online lists, main
 * display choice, EDID-derived UUIDs that take the connector name while identical monitors
 * coexist, point hit-testing, observer removal and failed registration, queued events dropped with
 * the server, and recorded pointer warps.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/DisplayIdentity.hpp"
#include "platform/sim/SimDisplayServer.hpp"
#include "runtime/VirtualRuntime.hpp"

using namespace halvane::platform;
using halvane::platform::sim::SimDisplayServer;

namespace {

// `events` records every callback as text so one vector comparison checks both order and content.
class SimDisplayServerTest : public ::testing::Test {
  protected:
    halvane::rt::VirtualRuntime runtime;
    SimDisplayServer server{runtime.mainStrand()};
    std::vector<std::string> events;

    // Both observers also check they are called on the main strand.
    void observe() {
        server.addReconfigurationObserver([this](DisplayID id, std::uint32_t flags) {
            EXPECT_TRUE(runtime.mainStrand().isCurrent());
            events.push_back("reconfigure " + std::to_string(id) + " " + std::to_string(flags));
        });
        server.addScreenParametersObserver([this] {
            EXPECT_TRUE(runtime.mainStrand().isCurrent());
            events.push_back("screen parameters");
        });
    }
};

}  // namespace

// Each change queues a reconfigure with flag 1, then one with the row's flag, then a
// screen-parameters event, all for display 2. Display 1 is added silently first so it adds no
// events.
TEST_F(SimDisplayServerTest, ChangesSendBeginThenTheChangeThenScreenParametersOnTheStrand) {
    observe();
    struct Row {
        const char* name;
        std::function<void()> change;
        std::uint32_t flags;
    };
    server.addDisplaySilently(SimDisplayServer::builtinPanel(1, {0, 0, 1440, 900}));
    const std::vector<Row> rows = {
        {"add",
         [&] {
             server.addDisplay(SimDisplayServer::externalMonitor(2, {1440, 0, 2560, 1440}));
         },
         0x10},
        {"disable", [&] { server.setEnabled(2, false); }, 0x200},
        {"enable", [&] { server.setEnabled(2, true); }, 0x100},
        {"move",
         [&] {
             server.setBounds(2, {-2560, 0, 2560, 1440});
         },
         0x2},
        {"remove", [&] { server.removeDisplay(2); }, 0x20},
    };
    for (const auto& row : rows) {
        events.clear();
        row.change();
        EXPECT_TRUE(events.empty()) << row.name << ": delivered later, on the strand";
        // Drains the strand so the queued callbacks run.
        runtime.runUntilIdle();
        const std::vector<std::string> expected = {
            "reconfigure 2 1", "reconfigure 2 " + std::to_string(row.flags), "screen parameters"};
        EXPECT_EQ(events, expected) << row.name;
    }
}

// Disabling display 1 drops it from activeDisplays but not from onlineDisplays, and the main
// display moves to 2, the next active one. Removal drops a display from both lists and from
// display().
TEST_F(SimDisplayServerTest, DisplayListsFollowTheChanges) {
    server.addDisplaySilently(SimDisplayServer::builtinPanel(1, {0, 0, 1440, 900}));
    server.addDisplay(SimDisplayServer::externalMonitor(2, {1440, 0, 2560, 1440}));
    server.addDisplay(SimDisplayServer::virtualDisplay(3, {4000, 0, 1920, 1080}));
    EXPECT_EQ(server.activeDisplays(), (std::vector<DisplayID>{1, 2, 3}));
    EXPECT_EQ(server.mainDisplay(), 1u);

    server.setEnabled(1, false);
    EXPECT_EQ(server.activeDisplays(), (std::vector<DisplayID>{2, 3}));
    EXPECT_EQ(server.onlineDisplays(), (std::vector<DisplayID>{1, 2, 3}));
    EXPECT_EQ(server.mainDisplay(), 2u);
    EXPECT_TRUE(server.display(1)) << "a disabled display is still online";

    server.removeDisplay(2);
    EXPECT_EQ(server.onlineDisplays(), (std::vector<DisplayID>{1, 3}));
    EXPECT_FALSE(server.display(2));
    const auto virt = server.display(3);
    ASSERT_TRUE(virt);
    EXPECT_TRUE(virt->isVirtual);
    // A virtual display reports a vendor number no lower than kVirtualVendorNumberMin.
    EXPECT_GE(virt->vendorNumber, kVirtualVendorNumberMin);
}

// A monitor's uuid comes from its EDID, and stableKey uses it. Two serial-less twins get equal
// uuids from the factory; once both are in the server, each is re-derived with its connector name.
// When one is removed, the other returns to its EDID-only uuid.
TEST_F(SimDisplayServerTest, ReadyMadeDisplaysCarryTheDerivedUuid) {
    const auto monitor = SimDisplayServer::externalMonitor(2, {0, 0, 10, 10}, 0xA0A0, 77, "DP-3");
    EXPECT_EQ(monitor.uuid, DisplayIdentity::uuidFromEdid(monitor.edid));
    EXPECT_EQ(DisplayIdentity::stableKey(monitor), *monitor.uuid);
    // Two identical monitors without serial on two connectors keep apart while both are connected.
    const auto left = SimDisplayServer::externalMonitor(3, {0, 0, 10, 10}, 0xA0A0, 0, "DP-1");
    const auto right = SimDisplayServer::externalMonitor(4, {10, 0, 10, 10}, 0xA0A0, 0, "DP-2");
    EXPECT_EQ(left.uuid, right.uuid);
    server.addDisplaySilently(left);
    server.addDisplaySilently(right);
    EXPECT_EQ(server.display(3)->uuid, DisplayIdentity::uuidFromEdid(left.edid, "DP-1"));
    EXPECT_EQ(server.display(4)->uuid, DisplayIdentity::uuidFromEdid(right.edid, "DP-2"));
    server.removeDisplay(3);
    EXPECT_EQ(server.display(4)->uuid, right.uuid) << "alone again: named by its EDID";
    const auto virt = SimDisplayServer::virtualDisplay(9, {0, 0, 10, 10});
    // A virtual display's key is checked against a fixed string.
    EXPECT_EQ(DisplayIdentity::stableKey(virt), "vms-65545-0-0");
}

// Removing the observer before the strand runs drops its already queued call, and a second removal
// of the same token does nothing.
TEST_F(SimDisplayServerTest, RemovedObserverIsNotCalledForQueuedEvents) {
    int calls = 0;
    const auto token = server.addReconfigurationObserver([&](DisplayID, std::uint32_t) { ++calls; });
    server.emitReconfiguration(5, DisplayChange::added);
    server.removeObserver(token);
    server.removeObserver(token);  // twice: no effect
    runtime.runUntilIdle();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(server.reconfigurationObserverCount(), 0u);
}

TEST_F(SimDisplayServerTest, ObserverRemovedByAnotherDuringDeliveryIsSkipped) {
    int secondCalls = 0;
    // Starts invalid and is assigned after the first observer exists; the first observer captures
    // it by reference, so it sees the real token when it runs.
    DisplayServer::ObserverToken second = DisplayServer::kInvalidObserver;
    server.addScreenParametersObserver([&] { server.removeObserver(second); });
    second = server.addScreenParametersObserver([&] { ++secondCalls; });
    // Both calls are queued by one emit; the first removes the second, and the second is not
    // called even within the same delivery.
    server.emitScreenParametersChanged();
    runtime.runUntilIdle();
    EXPECT_EQ(secondCalls, 0);
}

TEST_F(SimDisplayServerTest, RegistrationCanBeMadeToFail) {
    // Only the next registration fails, returning kInvalidObserver, and it is not counted.
    server.failNextRegistrations(1);
    EXPECT_EQ(server.addReconfigurationObserver([](DisplayID, std::uint32_t) {}),
              DisplayServer::kInvalidObserver);
    EXPECT_NE(server.addReconfigurationObserver([](DisplayID, std::uint32_t) {}),
              DisplayServer::kInvalidObserver);
    EXPECT_EQ(server.reconfigurationObserverCount(), 1u);
}

// The server is destroyed while its event is still queued; draining afterwards must not call the
// observer.
TEST_F(SimDisplayServerTest, EventsQueuedWhenTheServerIsDestroyedAreDropped) {
    int calls = 0;
    {
        SimDisplayServer shortLived(runtime.mainStrand());
        shortLived.addScreenParametersObserver([&] { ++calls; });
        shortLived.emitScreenParametersChanged();
    }
    runtime.runUntilIdle();
    EXPECT_EQ(calls, 0);
}

// Bounds are half-open: x in [x, x+w) and y in [y, y+h). So (1440, 0) belongs to display 2 and not
// the panel, and (100, 900) lies just past the panel's bottom edge. Display 3 covers y from −1080
// up to, but not including, 0, so −1 and −1080 hit it and −1081 misses. A NaN coordinate hits
// nothing.
TEST_F(SimDisplayServerTest, DisplayAtUsesHalfOpenBoundsAndListOrder) {
    server.addDisplaySilently(SimDisplayServer::builtinPanel(1, {0, 0, 1440, 900}));
    server.addDisplaySilently(SimDisplayServer::externalMonitor(2, {1440, 0, 2560, 1440}));
    server.addDisplaySilently(SimDisplayServer::externalMonitor(3, {0, -1080, 1920, 1080}, 0xB0B0));
    struct Row {
        Point p;
        std::optional<DisplayID> id;
    };
    const std::vector<Row> rows = {
        {{0, 0}, 1},
        {{1439.5, 899.5}, 1},
        {{1440, 0}, 2},
        {{1440, 900}, 2},
        {{100, 900}, std::nullopt},
        {{100, -1}, 3},
        {{100, -1080}, 3},
        {{100, -1081}, std::nullopt},
        {{4000, 10}, std::nullopt},
        {{std::nan(""), 0}, std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(server.displayAt(row.p), row.id) << row.p.x << "," << row.p.y;
    }
    server.setEnabled(3, false);
    runtime.runUntilIdle();
    EXPECT_EQ(server.displayAt({100, -1}), std::nullopt) << "only active displays are hit";
}

// setPointerLocation moves the pointer without being recorded as a warp. Once warps are refused,
// warpPointer returns false, the location stays, and nothing is added, leaving one recorded warp.
TEST_F(SimDisplayServerTest, PointerWarpsAreRecorded) {
    server.setPointerLocation({10, 20});
    EXPECT_EQ(server.pointerLocation(), (Point{10, 20}));
    EXPECT_TRUE(server.warpPointer({300, 400}));
    EXPECT_EQ(server.pointerLocation(), (Point{300, 400}));
    server.setRefuseWarps(true);
    EXPECT_FALSE(server.warpPointer({1, 1}));
    EXPECT_EQ(server.pointerLocation(), (Point{300, 400}));
    EXPECT_EQ(server.warps(), (std::vector<Point>{{300, 400}}));
}
