// Following a StatusNotifierItem host on a private session bus: a watcher of the test's own that has a
// host, has none yet, comes late or is played by an impostor.

#include "platform/linux/StatusNotifierHostWatch.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "platform/support/FakeDbusServices.hpp"
#include "platform/support/FakeStatusNotifierWatcher.hpp"
#include "platform/support/RealLoop.hpp"
#include "runtime/RealRuntime.hpp"
#include "support/DbusDaemon.hpp"

namespace halvane::platform {
namespace {

using State = StatusNotifierHostWatch::State;
using fakes::FakeStatusNotifierWatcher;

// Each test gets its own D-Bus daemon; the watch under test connects to it and records every state
// it reports on the main strand of a real runtime.
class StatusNotifierHostWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        daemon_ = fakes::DbusDaemon::start(&error);
        ASSERT_TRUE(daemon_) << error;
    }
    // The watch is dropped first, while the runtime and daemon it used still exist.
    void TearDown() override { watch_.reset(); }

    void startWatch() {
        std::string error;
        auto connection = DbusConnection::openAddress(daemon_->address(), &error);
        ASSERT_TRUE(connection) << error;
        // Unowned pointer to the connection that is moved into the watch, kept so a test can drain
        // it directly.
        bus_ = connection.get();
        watch_ = StatusNotifierHostWatch::start(std::move(connection), runtime_.mainStrand(),
                                                [this](State state) { states_.push_back(state); });
        ASSERT_TRUE(watch_);
    }
    bool waitForStates(std::size_t count) {
        // Runs the real runtime until at least count states have been reported; tests assert on
        // the result.
        return fakes::runUntil(runtime_, [&] { return states_.size() >= count; });
    }

    std::unique_ptr<fakes::DbusDaemon> daemon_;
    rt::RealRuntime runtime_;
    DbusConnection* bus_ = nullptr;
    std::unique_ptr<StatusNotifierHostWatch> watch_;
    std::vector<State> states_;
};

TEST_F(StatusNotifierHostWatchTest, AHostAlreadyRegisteredIsSeenAtStart) {
    // The flag says whether the fake watcher starts with a host registered; here it does, so the
    // first report is already hostRegistered.
    FakeStatusNotifierWatcher watcher(daemon_->address(), true);
    startWatch();
    ASSERT_TRUE(waitForStates(1));
    EXPECT_EQ(states_, (std::vector{State::hostRegistered}));
}

TEST_F(StatusNotifierHostWatchTest, AHostRegisteringLaterIsSeenByItsSignal) {
    FakeStatusNotifierWatcher watcher(daemon_->address(), false);
    startWatch();
    ASSERT_TRUE(waitForStates(1));
    watcher.registerHost();
    ASSERT_TRUE(waitForStates(2));
    // noHost comes from the initial read, and hostRegistered from the later signal.
    EXPECT_EQ(states_, (std::vector{State::noHost, State::hostRegistered}));
}

TEST_F(StatusNotifierHostWatchTest, AWatcherStartingLaterIsFollowed) {
    startWatch();
    ASSERT_TRUE(waitForStates(1));
    // With no watcher on the bus, the first report is watcherMissing.
    EXPECT_EQ(states_, (std::vector{State::watcherMissing}));
    FakeStatusNotifierWatcher watcher(daemon_->address(), true);
    ASSERT_TRUE(waitForStates(2));
    EXPECT_EQ(states_.back(), State::hostRegistered) << "a new watcher's property is read when it appears";
}

TEST_F(StatusNotifierHostWatchTest, AWatcherLeavingIsSeen) {
    FakeStatusNotifierWatcher watcher(daemon_->address(), false);
    startWatch();
    ASSERT_TRUE(waitForStates(1));
    // The watcher giving up its bus name is reported as watcherMissing.
    watcher.releaseName();
    ASSERT_TRUE(waitForStates(2));
    EXPECT_EQ(states_, (std::vector{State::noHost, State::watcherMissing}));
}

TEST_F(StatusNotifierHostWatchTest, AHostSignalFromAnyoneButTheWatcherIsIgnored) {
    FakeStatusNotifierWatcher watcher(daemon_->address(), false);
    startWatch();
    ASSERT_TRUE(waitForStates(1));
    // Another client announces a host, broadcast: not the watcher, so nothing.
    std::string error;
    auto impostor = DbusConnection::openAddress(daemon_->address(), &error);
    ASSERT_TRUE(impostor) << error;
    // The signal uses the watcher's own path and interface, so only its sender tells it apart from
    // the real one.
    impostor->call([](sd_bus* bus) {
        sd_bus_emit_signal(bus, FakeStatusNotifierWatcher::kPath, FakeStatusNotifierWatcher::kInterface,
                           "StatusNotifierHostRegistered", "");
        fakes::roundTrip(bus);
    });
    // The watch's connection and the strand are run down first, so a wrongly accepted signal would
    // already show in states_.
    fakes::drain(*bus_);
    fakes::runQueued(runtime_);
    EXPECT_EQ(states_, (std::vector{State::noHost}));
    watcher.registerHost();  // the genuine one after it
    ASSERT_TRUE(waitForStates(2));
    EXPECT_EQ(states_, (std::vector{State::noHost, State::hostRegistered}));
}

TEST(StatusNotifierHostWatchWithoutBus, NoBusGivesNoWatch) {
    rt::RealRuntime runtime;
    // Given no connection, start returns nullptr instead of a watch.
    EXPECT_EQ(StatusNotifierHostWatch::start(nullptr, runtime.mainStrand(), [](State) {}), nullptr);
}

}  // namespace
}  // namespace halvane::platform
