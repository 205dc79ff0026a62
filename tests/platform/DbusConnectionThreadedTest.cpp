// The D-Bus connection and name-owner tracking of the Linux backends, on a private dbus-daemon.

#include "platform/linux/DbusConnection.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "support/DbusDaemon.hpp"

namespace halvane::platform {
namespace {

// Starts a private dbus-daemon and records a failed start together with its message. The result
// may be null, so callers ASSERT on it.
std::unique_ptr<fakes::DbusDaemon> startBus() {
    std::string error;
    auto daemon = fakes::DbusDaemon::start(&error);
    EXPECT_TRUE(daemon) << error;
    return daemon;
}

bool requestName(DbusConnection& connection, const char* name) {
    // Runs on the connection's own thread through call. sd_bus_request_name returns a negative
    // errno on failure, so any non-negative result counts as success.
    return connection.call([name](sd_bus* bus) { return sd_bus_request_name(bus, name, 0) >= 0; });
}

TEST(DbusConnectionThreadedTest, ConnectsToThePrivateBusAndRunsJobsInOrder) {
    auto daemon = startBus();
    ASSERT_TRUE(daemon);
    auto connection = DbusConnection::openAddress(daemon->address());
    ASSERT_TRUE(connection);
    // rfind with position 0 is a prefix test: the unique name the bus gave must start with ":1.".
    EXPECT_EQ(connection->uniqueName().rfind(":1.", 0), 0u);
    std::vector<int> order;
    for (int i = 0; i < 5; ++i) connection->post([&order, i](sd_bus*) { order.push_back(i); });
    // call waits for its result, and the test requires jobs to run in posting order on the
    // connection thread. So once call returns, all five posted jobs have run and order can be read
    // here.
    EXPECT_TRUE(connection->call([&](sd_bus*) { return connection->isOnConnectionThread(); }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));

    std::string error;
    EXPECT_FALSE(DbusConnection::openAddress("unix:path=/nonexistent/bus", &error));
    EXPECT_FALSE(error.empty());
}

TEST(DbusConnectionThreadedTest, NameOwnerFollowsTheBusDriver) {
    auto daemon = startBus();
    ASSERT_TRUE(daemon);
    auto watcher = DbusConnection::openAddress(daemon->address());
    auto first = DbusConnection::openAddress(daemon->address());
    auto second = DbusConnection::openAddress(daemon->address());
    ASSERT_TRUE(watcher && first && second);

    ASSERT_TRUE(requestName(*first, "org.example.Service"));
    std::unique_ptr<DbusNameOwner> owner;
    auto changes = std::make_shared<std::promise<std::string>>();
    watcher->call([&](sd_bus* bus) {
        owner = std::make_unique<DbusNameOwner>(bus, "org.example.Service",
                                                [&](const std::string& now) { changes->set_value(now); });
    });
    EXPECT_EQ(watcher->call([&](sd_bus*) { return owner->owner(); }), first->uniqueName());

    // The owner leaves: nobody owns the name, then the second connection takes it.
    auto gone = changes->get_future();
    // Closing the first connection releases its name, and the watcher must then report an empty
    // owner.
    first.reset();
    EXPECT_EQ(gone.get(), "");
    // A promise can be fulfilled only once, so a fresh one is installed for the next change. The
    // callback captured changes by reference, so it reaches the new promise.
    changes = std::make_shared<std::promise<std::string>>();
    auto taken = changes->get_future();
    ASSERT_TRUE(requestName(*second, "org.example.Service"));
    EXPECT_EQ(taken.get(), second->uniqueName());
    // owner is destroyed on the watcher's thread, before any of the connections are.
    watcher->call([&](sd_bus*) { owner.reset(); });
}

}  // namespace
}  // namespace halvane::platform
