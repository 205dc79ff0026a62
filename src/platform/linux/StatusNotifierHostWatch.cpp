/*
 * Tracks whether a StatusNotifierItem host is registered. A Watch on the connection's thread
 * follows the watcher name's owner, reads IsStatusNotifierHostRegistered whenever that owner
 * appears or changes, and listens for StatusNotifierHostRegistered from that owner. Each finding
 * passes through deliver, which posts it to the delivery strand behind a shared alive flag, so
 * deliveries queued before destruction reach no callback.
 */
#include "platform/linux/StatusNotifierHostWatch.hpp"

#include <cstring>

#include "runtime/Log.hpp"

namespace halvane::platform {

namespace {
const rt::Log& trayLog() {
    static const rt::Log log("tray");
    return log;
}
}  // namespace

// Text for log lines; "?" covers values outside the enum.
const char* toString(StatusNotifierHostWatch::State state) {
    switch (state) {
        case StatusNotifierHostWatch::State::watcherMissing: return "no StatusNotifierWatcher";
        case StatusNotifierHostWatch::State::noHost: return "no StatusNotifierItem host";
        case StatusNotifierHostWatch::State::hostRegistered: return "a StatusNotifierItem host is registered";
    }
    return "?";
}

struct StatusNotifierHostWatch::Watch {
    Watch(sd_bus* bus, StatusNotifierHostWatch& self)
        : bus(bus), self(self), watcher(bus, kWatcherName, [this](const std::string&) { readNow(); }) {
        // The rule filters by interface and member only; onHostRegistered checks that the sender
        // is the current owner.
        const std::string rule = std::string("type='signal',interface='") + kWatcherInterface +
                                 "',member='StatusNotifierHostRegistered'";
        const int r = sd_bus_add_match(bus, match.out(), rule.c_str(), &Watch::onHostRegistered, this);
        if (r < 0) trayLog().error("cannot follow StatusNotifierHostRegistered: %s", std::strerror(-r));
        readNow();
    }

    void readNow() {
        if (watcher.owner().empty()) {
            self.deliver(State::watcherMissing);
            return;
        }
        sd_bus_error error = SD_BUS_ERROR_NULL;
        int registered = 0;
        const int r = sd_bus_get_property_trivial(bus, watcher.owner().c_str(), kWatcherPath, kWatcherInterface,
                                                  "IsStatusNotifierHostRegistered", &error, 'b', &registered);
        // A failed read is logged and delivered as noHost.
        if (r < 0) {
            trayLog().notice("the StatusNotifierWatcher did not say whether a host is registered: %s",
                             error.message ? error.message : std::strerror(-r));
        }
        sd_bus_error_free(&error);
        // Every read delivers, even an unchanged state; the owner's callers see repeats.
        self.deliver(r >= 0 && registered ? State::hostRegistered : State::noHost);
    }

    static int onHostRegistered(sd_bus_message* message, void* userdata, sd_bus_error*) {
        auto* watch = static_cast<Watch*>(userdata);
        if (!watch->watcher.isFromOwner(message)) return 0;  // not the watcher: ignored
        // No signal handled here takes the host away again; only a reread after an owner change
        // can leave hostRegistered.
        watch->self.deliver(State::hostRegistered);
        return 0;
    }

    sd_bus* bus;
    StatusNotifierHostWatch& self;
    DbusNameOwner watcher;
    DbusSlot match;
};

std::unique_ptr<StatusNotifierHostWatch> StatusNotifierHostWatch::start(std::unique_ptr<DbusConnection> bus,
                                                                        rt::Strand& deliveryStrand,
                                                                        std::function<void(State)> onState) {
    // A null bus yields no watch, and onState is never called.
    if (!bus) return nullptr;
    return std::unique_ptr<StatusNotifierHostWatch>(
        new StatusNotifierHostWatch(std::move(bus), deliveryStrand, std::move(onState)));
}

StatusNotifierHostWatch::StatusNotifierHostWatch(std::unique_ptr<DbusConnection> bus, rt::Strand& deliveryStrand,
                                                 std::function<void(State)> onState)
    : bus_(std::move(bus)), strand_(deliveryStrand), onState_(std::move(onState)) {
    bus_->call([this](sd_bus* bus) { watch_ = std::make_unique<Watch>(bus, *this); });
}

StatusNotifierHostWatch::~StatusNotifierHostWatch() {
    *alive_ = false;
    bus_->call([this](sd_bus*) { watch_.reset(); });
}

void StatusNotifierHostWatch::deliver(State state) {
    // The weak pointer guards the case where the object is already destroyed when the task runs;
    // lock then fails and nothing is touched.
    std::weak_ptr<bool> alive = alive_;
    strand_.post([this, alive, state] {
        if (auto a = alive.lock(); a && *a && onState_) onState_(state);
    });
}

}  // namespace halvane::platform
