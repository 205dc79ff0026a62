// The D-Bus backends (session and screen lock, appearance, shell overview, power assertions) against fake
// services on private dbus-daemons: one standing for the system bus, one for the session bus.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <atomic>

#include "platform/linux/LinuxAppearance.hpp"
#include "platform/linux/LinuxPowerAssertions.hpp"
#include "platform/linux/LinuxSession.hpp"
#include "platform/linux/ShellOverview.hpp"
#include "platform/sim/SimWindowServer.hpp"
#include "platform/support/FakeDbusServices.hpp"
#include "platform/support/RealLoop.hpp"
#include "runtime/RealRuntime.hpp"
#include "support/DbusDaemon.hpp"

namespace halvane::platform {
namespace {

using namespace std::chrono_literals;
using fakes::DbusDaemon;
using fakes::runQueued;
using fakes::runUntil;

// Opens a fresh connection to one private daemon. The failure is recorded with EXPECT, not ASSERT,
// because a fatal assertion can't be used in a function that returns a value, so the caller gets
// the null pointer.
std::unique_ptr<DbusConnection> connectTo(const DbusDaemon& daemon) {
    std::string error;
    auto connection = DbusConnection::openAddress(daemon.address(), &error);
    EXPECT_TRUE(connection) << error;
    return connection;
}


// Starts one private daemon of each kind. A constructor can't use fatal assertions, so failures
// are only recorded, and every user checks ok() before touching either daemon.
struct Buses {
    std::unique_ptr<DbusDaemon> system;
    std::unique_ptr<DbusDaemon> session;
    Buses() {
        std::string error;
        system = DbusDaemon::start(&error, DbusDaemon::Kind::system);
        EXPECT_TRUE(system) << error;
        session = DbusDaemon::start(&error, DbusDaemon::Kind::session);
        EXPECT_TRUE(session) << error;
    }
    bool ok() const { return system && session; }
};

// ---- Session ------------------------------------------------------------------------------------------------

class LinuxSessionThreadedTest : public ::testing::Test {
protected:
    // The fakes claim their names before LinuxSession is built, so the session finds logind's
    // session during construction. That is why sessionPath() already holds the fake's path in the
    // first test.
    void SetUp() override {
        ASSERT_TRUE(buses.ok());
        logind = std::make_unique<fakes::FakeLogind>(buses.system->address());
        freedesktopSaver = std::make_unique<fakes::FakeScreenSaver>(buses.session->address(), "org.freedesktop.ScreenSaver");
        gnomeSaver = std::make_unique<fakes::FakeScreenSaver>(buses.session->address(), "org.gnome.ScreenSaver");
        auto systemConnection = connectTo(*buses.system);
        // The raw pointer is taken before the connection moves into the session. It stays valid
        // only while session lives, and it lets a test drain that very connection.
        systemBus = systemConnection.get();
        session = std::make_unique<LinuxSession>(runtime.mainStrand(), std::move(systemConnection),
                                                 connectTo(*buses.session));
        // Every event is appended in order, and tests read events only after runUntil reports the
        // wanted count.
        session->addObserver([this](SessionEvent event) { events.push_back(event); });
    }

    // Waits until `count` events arrived; they are then in `events`.
    bool waitForEvents(std::size_t count) {
        return runUntil(runtime, [&] { return events.size() >= count; });
    }

    // Members are built in this order and torn down in reverse. The daemons outlive the fakes and
    // the session, and the runtime outlives the session that was handed its main strand.
    Buses buses;
    rt::RealRuntime runtime;
    std::unique_ptr<fakes::FakeLogind> logind;
    std::unique_ptr<fakes::FakeScreenSaver> freedesktopSaver;
    std::unique_ptr<fakes::FakeScreenSaver> gnomeSaver;
    std::unique_ptr<LinuxSession> session;
    DbusConnection* systemBus = nullptr;  // the session's own connection to the system bus
    std::vector<SessionEvent> events;
};

// Five changes, one of them a repeat, give four events: locked true, active false, locked false,
// active true. Then the freedesktop saver turning active gives screenLocked and the GNOME one
// turning inactive gives screenUnlocked, making six.
TEST_F(LinuxSessionThreadedTest, LogindPropertiesAndScreenSaversBecomeEvents) {
    EXPECT_EQ(session->sessionPath(), fakes::FakeLogind::kSessionPath);
    logind->setLocked(true);
    logind->setActive(false);
    logind->setActive(false);  // unchanged: nothing
    logind->setLocked(false);
    logind->setActive(true);
    // The two buses are read on two threads: the screen savers speak once logind's events are in.
    ASSERT_TRUE(waitForEvents(4));
    freedesktopSaver->emitActiveChanged(true);
    gnomeSaver->emitActiveChanged(false);
    ASSERT_TRUE(waitForEvents(6));
    EXPECT_EQ(events, (std::vector<SessionEvent>{SessionEvent::screenLocked, SessionEvent::sessionResignedActive,
                                                 SessionEvent::screenUnlocked, SessionEvent::sessionBecameActive,
                                                 SessionEvent::screenLocked, SessionEvent::screenUnlocked}));
}

// The impostors are separate connections that own none of the watched names, so each spoof must be
// dropped by its sender, even when it is addressed directly to a client.
TEST_F(LinuxSessionThreadedTest, SignalsFromAnyoneButTheOwnerChangeNothing) {
    fakes::Impostor impostor(buses.system->address());
    fakes::Impostor sessionImpostor(buses.session->address());
    // Broadcast, and addressed straight to every client (which no match rule on the bus filters).
    std::vector<std::optional<std::string>> targets{std::nullopt};
    for (const auto& name : impostor.otherClients()) targets.emplace_back(name);
    for (const auto& target : targets) {
        impostor.sendPropertiesChanged(fakes::FakeLogind::kSessionPath, "org.freedesktop.login1.Session", "LockedHint",
                                       true, target);
    }
    std::vector<std::optional<std::string>> sessionTargets{std::nullopt};
    for (const auto& name : sessionImpostor.otherClients()) sessionTargets.emplace_back(name);
    for (const auto& target : sessionTargets) {
        sessionImpostor.sendActiveChanged("org.freedesktop.ScreenSaver", true, target);
        sessionImpostor.sendActiveChanged("org.gnome.ScreenSaver", true, target);
    }
    // Genuine events after the spoofs, on both buses: the spoofs were passed on before them.
    logind->setActive(false);
    gnomeSaver->emitActiveChanged(false);
    // Had any spoof become an event, the list would hold more than these two, or a screenLocked,
    // and the match would fail.
    ASSERT_TRUE(waitForEvents(2));
    // The two buses are read on two threads: their events may arrive in either order.
    EXPECT_THAT(events, ::testing::UnorderedElementsAre(SessionEvent::sessionResignedActive,
                                                         SessionEvent::screenUnlocked));
}

// The old fake gives up the name and a second FakeLogind takes it, so the session must move to the
// new owner.
TEST_F(LinuxSessionThreadedTest, ANewOwnerOfTheNameIsFollowedAndTheOldOneIgnored) {
    logind->releaseName();
    fakes::FakeLogind successor(buses.system->address());
    fakes::drain(*systemBus);  // the session has seen the new owner and read its state
    logind->setLocked(true);       // the old service: no longer logind
    successor.setActive(false);    // the new one
    // The first event must be the successor's sessionResignedActive. Had the old owner's
    // LockedHint change still counted, screenLocked would come first.
    ASSERT_TRUE(waitForEvents(1));
    successor.setLocked(true);
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(events, (std::vector<SessionEvent>{SessionEvent::sessionResignedActive, SessionEvent::screenLocked}));
}

// There is no session bus connection and no logind on the system bus, so the session has no path,
// yet it still hands out a valid observer id.
TEST(LinuxSessionWithoutServices, NothingFiresAndNothingBreaks) {
    Buses buses;
    ASSERT_TRUE(buses.ok());
    rt::RealRuntime runtime;
    LinuxSession session(runtime.mainStrand(), connectTo(*buses.system), nullptr);
    EXPECT_EQ(session.sessionPath(), "");
    EXPECT_NE(session.addObserver([](SessionEvent) {}), Session::kInvalidObserver);
}

// ---- Appearance ---------------------------------------------------------------------------------------------


TEST(LinuxAppearanceThreadedTest, ColourSchemeFromThePortalOwnerOnly) {
    Buses buses;
    ASSERT_TRUE(buses.ok());
    // The portal starts at colour scheme 1, which LinuxAppearance already reads as dark in its
    // constructor. Setting it to 2 below makes it not dark.
    fakes::FakePortal portal(buses.session->address(), 1);
    rt::RealRuntime runtime;
    auto connection = connectTo(*buses.session);
    // A reference is kept before the connection moves into appearance, so the test can drain it
    // later.
    DbusConnection& bus = *connection;
    LinuxAppearance appearance(runtime.mainStrand(), std::move(connection));
    EXPECT_TRUE(appearance.isDark());
    int calls = 0;
    appearance.addObserver([&] { ++calls; });

    portal.setColorScheme(2);
    // The change from 1 to 2 fires the observer once, and runUntil drives the runtime until it
    // has.
    ASSERT_TRUE(runUntil(runtime, [&] { return calls == 1; }));
    EXPECT_FALSE(appearance.isDark());

    fakes::Impostor impostor(buses.session->address());
    // A broadcast, then one copy addressed to each other client, all claiming scheme 1 from a
    // sender that does not own the portal name.
    impostor.sendSettingChanged(1);
    for (const auto& name : impostor.otherClients()) impostor.sendSettingChanged(1, name);
    portal.emitOtherSetting("org.gnome.desktop.interface", "gtk-theme", "Adwaita-dark");  // not ours
    // Draining the connection and then running what is queued lets every spoof be read and any
    // resulting callback run. So calls still being 1 shows that none counted.
    fakes::drain(bus);
    runQueued(runtime);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(appearance.isDark());

    portal.setColorScheme(1);
    ASSERT_TRUE(runUntil(runtime, [&] { return calls == 2; }));
    EXPECT_TRUE(appearance.isDark());
}

TEST(LinuxAppearanceThreadedTest, NoPortalOrNoSettingIsNotDark) {
    Buses buses;
    ASSERT_TRUE(buses.ok());
    rt::RealRuntime runtime;
    // Three ways to have no answer: no portal on the bus, a portal with no colour scheme setting,
    // and no connection at all. Each reads as not dark.
    EXPECT_FALSE(LinuxAppearance(runtime.mainStrand(), connectTo(*buses.session)).isDark());
    fakes::FakePortal portal(buses.session->address(), std::nullopt);
    EXPECT_FALSE(LinuxAppearance(runtime.mainStrand(), connectTo(*buses.session)).isDark());
    EXPECT_FALSE(LinuxAppearance(runtime.mainStrand(), nullptr).isDark());
}

// ---- Overview -----------------------------------------------------------------------------------------------

TEST(ShellOverviewThreadedTest, FollowsTheShellsOverviewFlag) {
    Buses buses;
    ASSERT_TRUE(buses.ok());
    auto shell = std::make_unique<fakes::FakeShell>(buses.session->address());
    // The counter is atomic so reading it here is defined whatever thread the callback runs on,
    // since ShellOverview is given no strand.
    std::atomic<int> changes{0};
    auto connection = connectTo(*buses.session);
    DbusConnection& bus = *connection;
    ShellOverview overview(std::move(connection), [&] { ++changes; });
    EXPECT_FALSE(overview.isShowing());
    shell->setOverviewActive(true);
    fakes::drain(bus);
    EXPECT_TRUE(overview.isShowing());
    EXPECT_EQ(changes.load(), 1);

    fakes::Impostor impostor(buses.session->address());
    // Spoofs go to each other client and then out as a broadcast, all claiming the overview
    // closed. None comes from the shell's name, so the flag stays set and no change is counted.
    for (const auto& name : impostor.otherClients()) {
        impostor.sendPropertiesChanged("/org/gnome/Shell", "org.gnome.Shell", "OverviewActive", false, name);
    }
    impostor.sendPropertiesChanged("/org/gnome/Shell", "org.gnome.Shell", "OverviewActive", false);
    fakes::drain(bus);
    EXPECT_TRUE(overview.isShowing());
    EXPECT_EQ(changes.load(), 1);

    shell->releaseName();  // the shell goes: no overview
    fakes::drain(bus);
    EXPECT_FALSE(overview.isShowing());
    EXPECT_EQ(changes.load(), 2);
}

// ---- Power assertions ---------------------------------------------------------------------------------------

TEST(LinuxPowerAssertionsThreadedTest, LogindIdleLocksAndTheSessionManagersWindows) {
    Buses buses;
    ASSERT_TRUE(buses.ok());
    fakes::FakeLogind logind(buses.system->address());
    // Each row ends with the pid the expected map is keyed by. Pids 501 and 502, whose first field
    // includes idle, become the idle assertion. 503 and 504 keep that field prefixed with logind:,
    // and 503's delay mode does not drop it. The row with pid 0 appears nowhere.
    logind.setInhibitors({
        {"idle", "Video Player", "Playing", "block", 1000, 501},
        {"sleep:idle", "Presenter", "Presenting", "block", 1000, 502},
        {"sleep", "Updater", "Installing", "delay", 0, 503},
        {"handle-lid-switch", "Desktop", "Docked", "block", 1000, 504},
        {"idle", "Broken", "no pid", "block", 1000, 0},
    });
    // Each entry pairs a flag value with a window id. Windows 0x400001 and 0x400003, whose flags
    // include 8, become idle for pids 601 and 603. 0x400002 with only 4, window 0, and 0x999999,
    // which no simulated window has, add nothing.
    fakes::FakeSessionManager manager(buses.session->address(),
                                      {{8, 0x400001}, {4, 0x400002}, {8 | 4, 0x400003}, {8, 0}, {8, 0x999999}});
    rt::RealRuntime runtime;
    sim::SimWindowServer windows(runtime.mainStrand());
    windows.setWindows({sim::SimWindowServer::window(0x400001, 601, {0, 0, 800, 600}),
                        sim::SimWindowServer::window(0x400002, 602, {0, 0, 800, 600}),
                        sim::SimWindowServer::window(0x400003, 603, {0, 0, 800, 600})});
    // The window server supplies the pid of each session-manager window.
    LinuxPowerAssertions assertions(connectTo(*buses.system), connectTo(*buses.session), &windows);

    const PowerAssertion idle{kPreventUserIdleDisplaySleep, 1};
    const auto read = assertions.assertionsByProcess();
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, (PowerAssertionsByProcess{
                         {501, {idle}},
                         {502, {idle}},
                         {503, {{"logind:sleep", 1}}},
                         {504, {{"logind:handle-lid-switch", 1}}},
                         {601, {idle}},
                         {603, {idle}},
                     }));

    // One failing logind call makes the whole answer std::nullopt, even though the session manager
    // part still works. With no connections at all it is std::nullopt too.
    logind.failListInhibitors(true);
    EXPECT_EQ(assertions.assertionsByProcess(), std::nullopt);
    EXPECT_EQ(LinuxPowerAssertions(nullptr, nullptr, nullptr).assertionsByProcess(), std::nullopt);
}

}  // namespace
}  // namespace halvane::platform
