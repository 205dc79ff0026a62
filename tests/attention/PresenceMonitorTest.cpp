/*
 * Checks PresenceMonitor, which turns screen-lock and session-activity events into
 * isUserPresent(), and the default audio output's transport into isBluetoothAudioActive().
 * Presence holds exactly when the screen is not locked and the session is not inactive. The two
 * states are kept apart, so their events may arrive in any order. Start subscribes once to the
 * session and audio sources, replacing earlier subscriptions; stop and destruction unsubscribe,
 * and events already queued are dropped.
 */
#include "attention/PresenceMonitor.hpp"

#include <gtest/gtest.h>

#include "attention/support/Desk.hpp"
#include "platform/sim/SimSession.hpp"

namespace halvane::attention {
namespace {

using platform::AudioTransport;
using platform::SessionEvent;
using testing::Recorder;

// Bundles a runtime, a simulated session, an audio output and a monitor over them. post and
// switchTo run the runtime until idle, so each event is handled before the caller checks.
struct PresenceDesk {
    rt::VirtualRuntime rt;
    platform::sim::SimSession session{rt.mainStrand()};
    platform::sim::SimAudioOutput audio{rt.mainStrand()};
    std::shared_ptr<PresenceMonitor> monitor = std::make_shared<PresenceMonitor>(rt, session, audio);

    PresenceDesk() {
        // Covers each transport kind the tests need, including one output whose transport is
        // unknown; speakers is made the default before the monitor starts.
        audio.addDevice("speakers", AudioTransport::builtIn);
        audio.addDevice("usb-dac", AudioTransport::usb);
        audio.addDevice("headphones", AudioTransport::bluetooth);
        audio.addDevice("earbuds", AudioTransport::bluetoothLowEnergy);
        audio.addDevice("mystery", std::nullopt);
        audio.setDefaultOutputSilently("speakers");
    }
    void post(SessionEvent event) {
        session.post(event);
        rt.runUntilIdle();
    }
    void switchTo(std::optional<std::string> device) {
        audio.switchDefaultOutput(std::move(device));
        rt.runUntilIdle();
    }
};

struct OrderCase {
    const char* name;
    std::vector<SessionEvent> events;
    std::vector<bool> presentAfterEach;
};

TEST(PresenceMonitorTest, LockAndSessionEventsInAnyOrder) {
    // Each case lists the present value after every event. Two locks need only one unlock, a stray
    // unlock changes nothing, and becoming active while locked leaves the user absent.
    const std::vector<OrderCase> cases = {
        {"lock, resign, unlock, become active",
         {SessionEvent::screenLocked, SessionEvent::sessionResignedActive, SessionEvent::screenUnlocked,
          SessionEvent::sessionBecameActive},
         {false, false, false, true}},
        {"resign, lock, become active, unlock",
         {SessionEvent::sessionResignedActive, SessionEvent::screenLocked, SessionEvent::sessionBecameActive,
          SessionEvent::screenUnlocked},
         {false, false, false, true}},
        {"lock twice, unlock", {SessionEvent::screenLocked, SessionEvent::screenLocked, SessionEvent::screenUnlocked},
         {false, false, true}},
        {"an unlock without a lock", {SessionEvent::screenUnlocked}, {true}},
        {"become active while locked", {SessionEvent::screenLocked, SessionEvent::sessionBecameActive},
         {false, false}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        PresenceDesk desk;
        desk.monitor->startMonitoring();
        // The recorder attaches after start, so its first value is the replayed present state.
        Recorder<bool> published(desk.monitor->isUserPresent().stream());
        for (std::size_t i = 0; i < c.events.size(); ++i) {
            desk.post(c.events[i]);
            EXPECT_EQ(desk.monitor->isUserPresent().get(), c.presentAfterEach[i]) << "after event " << i;
            // The published flag must always agree with the two underlying states.
            EXPECT_EQ(desk.monitor->isUserPresent().get(),
                      !desk.monitor->isScreenLocked() && !desk.monitor->isSessionInactive());
        }
        // Replayed value, then one value per change: a repeated lock publishes nothing.
        for (std::size_t i = 1; i < published.values.size(); ++i) {
            EXPECT_NE(published.values[i], published.values[i - 1]);
        }
    }
}

TEST(PresenceMonitorTest, StartsPresentWhateverTheLockStateAndStopsListening) {
    PresenceDesk desk;
    desk.monitor->startMonitoring();
    EXPECT_TRUE(desk.monitor->isUserPresent().get());
    EXPECT_EQ(desk.session.observerCount(), 1u);
    desk.monitor->startMonitoring();  // a restart replaces, never doubles, the observers
    EXPECT_EQ(desk.session.observerCount(), 1u);
    EXPECT_EQ(desk.audio.listenerCount(), 1u);

    desk.session.post(SessionEvent::screenLocked);
    desk.monitor->stopMonitoring();  // an event already queued is not delivered after the stop
    desk.rt.runUntilIdle();
    EXPECT_TRUE(desk.monitor->isUserPresent().get());
    EXPECT_EQ(desk.session.observerCount(), 0u);
    EXPECT_EQ(desk.audio.listenerCount(), 0u);
}

TEST(PresenceMonitorTest, ALockArrivingAfterTheMonitorIsGoneIsIgnored) {
    PresenceDesk desk;
    desk.monitor->startMonitoring();
    desk.session.post(SessionEvent::screenLocked);
    // Dropping the last owner destroys the monitor while a lock is still queued.
    desk.monitor.reset();
    desk.rt.runUntilIdle();  // nothing to crash into
    EXPECT_EQ(desk.session.observerCount(), 0u);
}

TEST(PresenceMonitorTest, BluetoothFlagPublishesOnlyWhenTheKindOfOutputChanges) {
    PresenceDesk desk;
    Recorder<bool> published(desk.monitor->isBluetoothAudioActive().stream());
    desk.monitor->startMonitoring();
    desk.monitor->startMonitoring();  // each start sends the current value, even unchanged
    // The three falses are the replayed value plus one from each start.
    EXPECT_EQ(published.values, (std::vector<bool>{false, false, false}));
    published.values.clear();

    desk.switchTo("headphones");  // wired to Bluetooth: once
    desk.switchTo("earbuds");     // Bluetooth to Bluetooth (Low Energy): nothing
    desk.switchTo("headphones");
    EXPECT_EQ(published.values, (std::vector<bool>{true}));

    desk.switchTo(std::nullopt);  // no default output
    EXPECT_EQ(published.values, (std::vector<bool>{true, false}));
    desk.switchTo("earbuds");
    desk.switchTo("mystery");  // a transport that cannot be read
    desk.switchTo("usb-dac");
    // An unreadable transport reads as not Bluetooth, so moving from it to the USB device
    // publishes nothing.
    EXPECT_EQ(published.values, (std::vector<bool>{true, false, true, false}));
}

}  // namespace
}  // namespace halvane::attention
