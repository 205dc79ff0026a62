/*
 * Tests how the hotplug monitor turns display-server notifications into one delayed
 * `onReconfigure` call. The fixture builds a virtual runtime whose clock the tests move by hand, a
 * simulated display server on its main strand, and a monitor held in a `unique_ptr` so one test
 * can destroy it mid-wait. Events are queued on the strand, so tests run the runtime until idle
 * before checking pending state. They then advance past the coalescing delay to see whether the
 * callback fired. Other tests cover registration retries, teardown, and invalidation of the DDC/CI
 * bus lookup on every change.
 */
#include "display/DisplayHotplugMonitor.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ddc/Hardware.hpp"
#include "platform/I2CChannelLookup.hpp"
#include "platform/sim/SimDisplayServer.hpp"
#include "runtime/VirtualRuntime.hpp"

namespace halvane::display {
namespace {

using namespace std::chrono_literals;
using platform::DisplayChange;
using platform::sim::SimDisplayServer;

class DisplayHotplugMonitorTest : public ::testing::Test {
protected:
    DisplayHotplugMonitorTest() {
        // Recording the virtual time of each call lets tests compare it with the last event plus
        // `kCoalesceDelay`. Setting the handler in the constructor puts it in place before any
        // `start()`.
        monitor->onReconfigure = [this] { calls.push_back(runtime.now()); };
    }

    // Declaration order matters: `runtime` must exist before `server` and `monitor` take its main
    // strand, and `monitor` takes `server` by reference. Members are destroyed in reverse order,
    // so the monitor goes before the server it observes.
    rt::VirtualRuntime runtime;
    SimDisplayServer server{runtime.mainStrand()};
    std::unique_ptr<DisplayHotplugMonitor> monitor =
        std::make_unique<DisplayHotplugMonitor>(runtime.mainStrand(), server);
    std::vector<rt::TimePoint> calls;
};

// One case of the flag table: the raw bitmask sent with a reconfiguration event and whether the
// monitor should schedule a call for it.
struct FlagRow {
    const char* name;
    std::uint32_t flags;
    bool schedules;
};

TEST_F(DisplayHotplugMonitorTest, OnlyAddRemoveEnableDisableWithoutBeginSchedule) {
    // Per these rows only `added`, `removed`, `enabled` and `disabled` count, and only without
    // `beginConfiguration`. Mode, move, main, mirror and shape flags count for nothing alone, but
    // do not stop a counting flag (`setMode | added` schedules). Zero flags schedule nothing.
    const FlagRow rows[] = {
        {"begin only", DisplayChange::beginConfiguration, false},
        {"added", DisplayChange::added, true},
        {"removed", DisplayChange::removed, true},
        {"enabled", DisplayChange::enabled, true},
        {"disabled", DisplayChange::disabled, true},
        {"begin + added", DisplayChange::beginConfiguration | DisplayChange::added, false},
        {"begin + removed", DisplayChange::beginConfiguration | DisplayChange::removed, false},
        {"mode only", DisplayChange::setMode, false},
        {"moved only", DisplayChange::moved, false},
        {"set main only", DisplayChange::setMain, false},
        {"mirror only", DisplayChange::mirror, false},
        {"unmirror only", DisplayChange::unMirror, false},
        {"desktop shape only", DisplayChange::desktopShapeChanged, false},
        {"mode + added", DisplayChange::setMode | DisplayChange::added, true},
        {"moved + disabled", DisplayChange::moved | DisplayChange::disabled, true},
        {"no flags", 0, false},
    };
    monitor->start();
    for (const FlagRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The static predicate is checked first and then the live path, so both must agree for
        // every row.
        EXPECT_EQ(DisplayHotplugMonitor::isRelevant(row.flags), row.schedules);

        // Cleared per row so the count below belongs to this row only.
        calls.clear();
        server.emitReconfiguration(7, row.flags);
        // Delivers the queued event without moving the clock, so the pending state is seen before
        // any delay has passed.
        runtime.runUntilIdle();
        EXPECT_EQ(monitor->hasPendingReconfigure(), row.schedules);
        // One second is far past the delay: a scheduled wait fires once and leaves nothing pending
        // for the next row.
        runtime.advance(1s);
        EXPECT_EQ(calls.size(), row.schedules ? 1u : 0u);
    }
}

TEST_F(DisplayHotplugMonitorTest, BurstIsCoalescedIntoOneCallAfterTheLastEvent) {
    monitor->start();
    runtime.advance(1s);
    // Events less than 0.15 s apart, mixing both sources, over much longer than 0.15 s in all.
    for (int i = 0; i < 6; ++i) {
        if (i % 2 == 0) {
            server.emitReconfiguration(3, DisplayChange::added);
        } else {
            server.emitScreenParametersChanged();
        }
        runtime.advance(100ms);
    }
    // Each iteration advances after emitting, so the loop ends 100 ms after the last event.
    const rt::TimePoint lastEvent = runtime.now() - 100ms;
    EXPECT_TRUE(calls.empty());

    // 100 + 49 = 149 ms after the last event, one millisecond short of the delay.
    runtime.advance(49ms);
    EXPECT_TRUE(calls.empty()) << "fired before 0.15 s had passed since the last event";
    runtime.advance(1s);
    ASSERT_EQ(calls.size(), 1u);
    // The call lands at the last event plus the delay, 500 ms after the first event, so the wait
    // restarts from each new event.
    EXPECT_EQ(calls[0], lastEvent + DisplayHotplugMonitor::kCoalesceDelay);
}

TEST_F(DisplayHotplugMonitorTest, PluggingADisplayOnTheSimulatedDeskGivesOneCall) {
    monitor->start();
    // The desk sends begin, added and a screen-parameters change for each plug; two plugs at once.
    server.addDisplay(SimDisplayServer::externalMonitor(2, {1920, 0, 1920, 1080}));
    server.addDisplay(SimDisplayServer::externalMonitor(3, {3840, 0, 1920, 1080}, 0xA0A1, 0, "DP-2"));
    // Both plugs are queued at the same virtual time, so their six notifications form one burst
    // and give one call.
    const rt::TimePoint plugged = runtime.now();
    runtime.advance(1s);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], plugged + DisplayHotplugMonitor::kCoalesceDelay);

    // A second has passed, so the removal starts a burst of its own.
    server.removeDisplay(2);
    runtime.advance(1s);
    EXPECT_EQ(calls.size(), 2u);

    server.setBounds(3, {0, 0, 1920, 1080});  // a move alone: only its screen-parameters event counts
    runtime.advance(1s);
    EXPECT_EQ(calls.size(), 3u);
}

// With no handler the wait still runs and is cleared when it fires.
TEST_F(DisplayHotplugMonitorTest, EventWithoutHandlerSchedulesAndFiresHarmlessly) {
    monitor->onReconfigure = nullptr;
    monitor->start();
    server.emitReconfiguration(1, DisplayChange::removed);
    runtime.runUntilIdle();
    EXPECT_TRUE(monitor->hasPendingReconfigure());
    runtime.advance(1s);
    EXPECT_FALSE(monitor->hasPendingReconfigure());

    // A handler set while a wait runs is the one called.
    server.emitReconfiguration(1, DisplayChange::added);
    runtime.runUntilIdle();
    // Assigned after the wait began and before it fires, so the handler is read when the wait
    // ends, not when it is scheduled.
    monitor->onReconfigure = [this] { calls.push_back(runtime.now()); };
    runtime.advance(1s);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(DisplayHotplugMonitorTest, StartTwiceRegistersOnceAndRetriesAFailedRegistration) {
    monitor->start();
    // The second start finds both observers in place and adds neither again.
    monitor->start();
    EXPECT_TRUE(monitor->isRegistered());
    EXPECT_EQ(server.reconfigurationObserverCount(), 1u);
    EXPECT_EQ(server.screenParametersObserverCount(), 1u);

    SimDisplayServer other{runtime.mainStrand()};
    DisplayHotplugMonitor retrying(runtime.mainStrand(), other);
    // The monitor registers the reconfiguration observer first, so the single forced failure hits
    // it.
    other.failNextRegistrations(1);  // the reconfiguration observer fails, the screen one succeeds
    retrying.start();
    // `isRegistered` follows the reconfiguration observer alone: here it failed and the flag is
    // false. In the next test it succeeded and the flag is true although the screen one failed.
    EXPECT_FALSE(retrying.isRegistered());
    EXPECT_EQ(other.reconfigurationObserverCount(), 0u);
    EXPECT_EQ(other.screenParametersObserverCount(), 1u);
    // The retry adds only the missing observer: the screen-parameters count stays at one.
    retrying.start();
    EXPECT_TRUE(retrying.isRegistered());
    EXPECT_EQ(other.reconfigurationObserverCount(), 1u);
    EXPECT_EQ(other.screenParametersObserverCount(), 1u);
}

// A display server that refuses screen-parameters registrations while told to; the rest is the simulated
// desk's.
class ScreenRegistrationRefusingServer final : public platform::DisplayServer {
public:
    explicit ScreenRegistrationRefusingServer(SimDisplayServer& desk) : desk_(desk) {}
    bool refuseScreenRegistrations = false;

    // Every other member forwards to the desk, so the monitor sees the same displays and events as
    // through the simulated server.
    std::vector<platform::DisplayID> activeDisplays() const override { return desk_.activeDisplays(); }
    std::vector<platform::DisplayID> onlineDisplays() const override { return desk_.onlineDisplays(); }
    std::optional<platform::DisplayInfo> display(platform::DisplayID id) const override {
        return desk_.display(id);
    }
    std::optional<platform::DisplayID> mainDisplay() const override { return desk_.mainDisplay(); }
    platform::Point pointerLocation() const override { return desk_.pointerLocation(); }
    bool warpPointer(platform::Point point) override { return desk_.warpPointer(point); }
    ObserverToken addReconfigurationObserver(ReconfigurationObserver observer) override {
        return desk_.addReconfigurationObserver(std::move(observer));
    }
    ObserverToken addScreenParametersObserver(ScreenParametersObserver observer) override {
        // `kInvalidObserver` is the refusal the monitor must treat as a failed registration and
        // try again on its next `start()`.
        if (refuseScreenRegistrations) return kInvalidObserver;
        return desk_.addScreenParametersObserver(std::move(observer));
    }
    void removeObserver(ObserverToken token) override { desk_.removeObserver(token); }

private:
    SimDisplayServer& desk_;
};

TEST_F(DisplayHotplugMonitorTest, FailedScreenParametersRegistrationIsRetriedAlone) {
    // Regression: once the reconfiguration observer was in, start() returned at once, so a failed
    // screen-parameters registration was never tried again and those events were missed for good.
    ScreenRegistrationRefusingServer refusing(server);
    DisplayHotplugMonitor retrying(runtime.mainStrand(), refusing);
    retrying.onReconfigure = [this] { calls.push_back(runtime.now()); };
    refusing.refuseScreenRegistrations = true;
    retrying.start();
    // The reconfiguration observer registered, so the monitor counts as registered even without
    // its screen-parameters observer.
    EXPECT_TRUE(retrying.isRegistered());
    EXPECT_EQ(server.screenParametersObserverCount(), 0u);

    refusing.refuseScreenRegistrations = false;
    retrying.start();
    EXPECT_EQ(server.reconfigurationObserverCount(), 1u) << "no second reconfiguration observer";
    EXPECT_EQ(server.screenParametersObserverCount(), 1u);
    // This event can only reach the monitor through the retried registration; one call proves it
    // arrived.
    server.emitScreenParametersChanged();
    runtime.advance(1s);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(DisplayHotplugMonitorTest, DestroyedMonitorUnregistersAndCallsNothing) {
    monitor->start();
    server.emitReconfiguration(1, DisplayChange::added);
    runtime.runUntilIdle();
    ASSERT_TRUE(monitor->hasPendingReconfigure());
    // Emitted but not delivered, so destruction must also drop this queued delivery.
    server.emitScreenParametersChanged();  // queued, not yet delivered
    // Destroying the monitor removes both observers at once. Neither the pending wait nor the
    // queued event may then call the handler, which still points into the fixture.
    monitor.reset();
    EXPECT_EQ(server.reconfigurationObserverCount(), 0u);
    EXPECT_EQ(server.screenParametersObserverCount(), 0u);
    runtime.advance(1s);
    EXPECT_TRUE(calls.empty());
}

TEST_F(DisplayHotplugMonitorTest, NothingHappensBeforeStart) {
    // Nothing is registered yet, so these events reach no monitor and nothing is scheduled.
    server.emitReconfiguration(1, DisplayChange::added);
    server.emitScreenParametersChanged();
    runtime.advance(1s);
    EXPECT_TRUE(calls.empty());
}

// A lookup that counts how often it was told to find its mapping afresh.
class CountingLookup final : public platform::I2CChannelLookup {
public:
    // Empty enumeration and null channels: only the invalidation count is looked at.
    std::vector<Display> onlineDisplays() override { return {}; }
    std::unique_ptr<platform::I2CChannel> channelFor(const Display&) override { return nullptr; }
    void invalidate() override { ++invalidations; }
    int invalidations = 0;
};

// Any change of the display configuration has the DDC/CI bus mapping found afresh, at once: a transfer
// right after a plug must not go to the bus the display had before.
TEST_F(DisplayHotplugMonitorTest, ConfigurationChangesHaveTheBusMappingFoundAfresh) {
    auto lookup = std::make_shared<CountingLookup>();
    // The lookup is process-wide state; `reset()` at the end keeps it from leaking into later
    // tests. The test uses only `EXPECT` checks, so that line always runs.
    ddc::Hardware::setChannelLookup(lookup);
    monitor->start();
    server.addDisplay(SimDisplayServer::externalMonitor(2, {0, 0, 10, 10}));
    runtime.runUntilIdle();  // the begin call, the added call and the screen-parameters event
    // One invalidation per delivered notification, each made at delivery rather than after the
    // delay, while the reconfigure call is still waiting.
    EXPECT_EQ(lookup->invalidations, 3);
    EXPECT_TRUE(calls.empty()) << "before the burst ends";
    server.setBounds(2, {10, 0, 10, 10});
    runtime.runUntilIdle();
    // A move may send more than one notification, so only a lower bound is checked.
    EXPECT_GT(lookup->invalidations, 3) << "a move counts too";
    ddc::Hardware::reset();
}

}  // namespace
}  // namespace halvane::display
