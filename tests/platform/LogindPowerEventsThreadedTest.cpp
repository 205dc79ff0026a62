// Sleep and wake from logind on a private system bus: the delay lock taken at start, released when the
// pre-sleep work lets go of its hold, taken again after wake; PrepareForSleep from anyone but logind's
// current owner ignored.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/linux/LogindPowerEvents.hpp"
#include "platform/support/FakeDbusServices.hpp"
#include "platform/support/RealLoop.hpp"
#include "runtime/RealRuntime.hpp"
#include "support/DbusDaemon.hpp"

namespace halvane::platform {
namespace {

using fakes::runUntil;

class LogindPowerEventsThreadedTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        bus = fakes::DbusDaemon::start(&error, fakes::DbusDaemon::Kind::system);
        ASSERT_TRUE(bus) << error;
        logind = std::make_unique<fakes::FakeLogind>(bus->address());
        auto connection = DbusConnection::openAddress(bus->address(), &error);
        ASSERT_TRUE(connection) << error;
        connectionRaw = connection.get();
        power = std::make_unique<LogindPowerEvents>(runtime, std::move(connection));
        subscription = power->observe({
            .willSleep = [this](std::shared_ptr<SleepHold> hold) {
                events.push_back("willSleep");
                holds.push_back(std::move(hold));
            },
            .didWake = [this] { events.push_back("didWake"); },
        });
        ASSERT_TRUE(runUntil(runtime, [&] { return logind->heldLocks() == 1 && power->holdsDelayLock(); }));
    }

    std::unique_ptr<fakes::DbusDaemon> bus;
    rt::RealRuntime runtime;
    std::unique_ptr<fakes::FakeLogind> logind;
    DbusConnection* connectionRaw = nullptr;
    std::unique_ptr<LogindPowerEvents> power;
    rt::Subscription subscription;
    std::vector<std::string> events;
    std::vector<std::shared_ptr<SleepHold>> holds;
};

TEST_F(LogindPowerEventsThreadedTest, TheDelayLockIsHeldUntilThePreSleepWorkLetsGoAndTakenAgainAfterWake) {
    EXPECT_EQ(logind->inhibitCalls, std::vector<std::string>{"sleep/delay"});
    EXPECT_TRUE(power->holdsDelayLock());

    logind->emitPrepareForSleep(true);
    ASSERT_TRUE(runUntil(runtime, [&] { return events.size() == 1; }));
    EXPECT_EQ(events, std::vector<std::string>{"willSleep"});
    EXPECT_EQ(logind->heldLocks(), 1) << "sleep waits while the hold is kept";

    holds.front()->release();
    ASSERT_TRUE(runUntil(runtime, [&] { return logind->heldLocks() == 0; }));
    EXPECT_FALSE(power->holdsDelayLock());

    logind->emitPrepareForSleep(false);
    ASSERT_TRUE(runUntil(runtime, [&] { return events.size() == 2; }));
    EXPECT_EQ(events.back(), "didWake");
    EXPECT_EQ(logind->heldLocks(), 1) << "the lock is taken again for the next sleep";
    EXPECT_EQ(logind->inhibitCalls.size(), 2u);
}

TEST_F(LogindPowerEventsThreadedTest, PrepareForSleepFromAnotherSenderIsIgnored) {
    fakes::Impostor impostor(bus->address());
    // Broadcast, and addressed straight to every client (which no match rule on the bus filters).
    std::vector<std::optional<std::string>> targets{std::nullopt};
    for (const auto& name : impostor.otherClients()) targets.emplace_back(name);
    for (const auto& target : targets) {
        impostor.sendPrepareForSleep(true, target);
        impostor.sendPrepareForSleep(false, target);
    }
    // A genuine signal after the spoofs: the spoofs were passed on before it.
    logind->emitPrepareForSleep(false);
    ASSERT_TRUE(runUntil(runtime, [&] { return !events.empty(); }));
    EXPECT_EQ(events, std::vector<std::string>{"didWake"});
    EXPECT_EQ(logind->heldLocks(), 1);
}

TEST_F(LogindPowerEventsThreadedTest, WithoutAnObserverSleepIsNotHeldBack) {
    subscription.cancel();
    logind->emitPrepareForSleep(true);
    ASSERT_TRUE(runUntil(runtime, [&] { return logind->heldLocks() == 0; }));
}

}  // namespace
}  // namespace halvane::platform
