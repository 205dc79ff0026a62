#pragma once
// StatusNotifierHostWatch: whether a panel can show a tray icon as a StatusNotifierItem right now. It
// follows the owner of "org.kde.StatusNotifierWatcher" on the session bus and, while there is one, its
// "IsStatusNotifierHostRegistered" property (read when the owner appears) and its
// "StatusNotifierHostRegistered" signal (taken only from that owner).
//
// Each state is delivered on `deliveryStrand`, the first one while start() returns (the call blocks
// briefly on the bus), later ones as they change. No session bus: start() returns nothing.
//
// Threads: construct and destroy on any one thread; callbacks run on the delivery strand.

#include <functional>
#include <memory>
#include <string>

#include "platform/linux/DbusConnection.hpp"
#include "runtime/Runtime.hpp"

namespace halvane::platform {

class StatusNotifierHostWatch {
public:
    static constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
    static constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
    static constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";

    enum class State { watcherMissing, noHost, hostRegistered };

    // On `bus` (the session bus); null `bus`: nothing.
    static std::unique_ptr<StatusNotifierHostWatch> start(std::unique_ptr<DbusConnection> bus, rt::Strand& deliveryStrand,
                                                          std::function<void(State)> onState);
    ~StatusNotifierHostWatch();
    StatusNotifierHostWatch(const StatusNotifierHostWatch&) = delete;
    StatusNotifierHostWatch& operator=(const StatusNotifierHostWatch&) = delete;

private:
    struct Watch;
    StatusNotifierHostWatch(std::unique_ptr<DbusConnection> bus, rt::Strand& deliveryStrand,
                            std::function<void(State)> onState);
    void deliver(State state);

    std::unique_ptr<DbusConnection> bus_;
    rt::Strand& strand_;
    std::function<void(State)> onState_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<Watch> watch_;  // on the connection's thread
};

const char* toString(StatusNotifierHostWatch::State state);

}  // namespace halvane::platform
