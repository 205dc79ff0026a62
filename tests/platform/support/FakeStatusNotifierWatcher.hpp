#pragma once
// A StatusNotifierWatcher of the test's own, as a panel runs it: it owns "org.kde.StatusNotifierWatcher" on
// a private bus (support/DbusDaemon.hpp), answers IsStatusNotifierHostRegistered, takes
// RegisterStatusNotifierItem calls (announcing each with StatusNotifierItemRegistered), and announces a
// host with StatusNotifierHostRegistered when the test says one registered. It can call Activate on a
// registered item, as a panel does when the user clicks the icon.
//
// Header-only, on its own DbusConnection; the setters wait until the bus has handled what they sent.

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/linux/DbusConnection.hpp"

namespace halvane::fakes {

class FakeStatusNotifierWatcher {
public:
    static constexpr const char* kName = "org.kde.StatusNotifierWatcher";
    static constexpr const char* kPath = "/StatusNotifierWatcher";
    static constexpr const char* kInterface = "org.kde.StatusNotifierWatcher";

    struct Item {
        std::string service;  // as registered: a bus name, or an object path on the sender
        std::string sender;   // the caller's unique name
    };

    FakeStatusNotifierWatcher(const std::string& address, bool hostRegistered) : hostRegistered_(hostRegistered) {
        std::string error;
        connection_ = platform::DbusConnection::openAddress(address, &error);
        if (!connection_) throw std::runtime_error("watcher: " + error);
        connection_->call([this](sd_bus* bus) {
            check(sd_bus_add_object_vtable(bus, slot_.out(), kPath, kInterface, vtable(), this), "vtable");
            check(sd_bus_request_name(bus, kName, 0), "RequestName");
        });
    }
    ~FakeStatusNotifierWatcher() {
        connection_->call([this](sd_bus*) { slot_.reset(); });
    }

    // A host (a panel) registered: the property turns true and the signal goes out.
    void registerHost() {
        connection_->call([this](sd_bus* bus) {
            {
                std::lock_guard lock(mutex_);
                hostRegistered_ = true;
            }
            check(sd_bus_emit_signal(bus, kPath, kInterface, "StatusNotifierHostRegistered", ""), "emit");
            roundTrip(bus);
        });
    }

    std::vector<Item> items() {
        std::lock_guard lock(mutex_);
        return items_;
    }

    // Calls Activate(x, y) on the item registered first, as a left click on it. True when it answered;
    // otherwise the reason is in `lastError`.
    bool activateFirstItem(int x, int y) {
        const auto registered = items();
        if (registered.empty()) return false;
        const Item item = registered.front();
        std::string destination = item.service, path = "/StatusNotifierItem";
        if (!destination.empty() && destination.front() == '/') {
            path = destination;
            destination = item.sender;
        }
        // Asynchronously: while the item handles the call it may ask the watcher something, which this
        // watcher's thread must then be free to answer.
        auto answer = std::make_shared<std::promise<std::string>>();
        auto future = answer->get_future();
        connection_->post([=](sd_bus* bus) {
            auto* waiting = new std::shared_ptr<std::promise<std::string>>(answer);
            const int r = sd_bus_call_method_async(
                bus, nullptr, destination.c_str(), path.c_str(), "org.kde.StatusNotifierItem", "Activate",
                [](sd_bus_message* reply, void* userdata, sd_bus_error*) {
                    auto* promise = static_cast<std::shared_ptr<std::promise<std::string>>*>(userdata);
                    const sd_bus_error* error = sd_bus_message_get_error(reply);
                    (*promise)->set_value(error ? std::string(error->message ? error->message : error->name) : "");
                    delete promise;
                    return 0;
                },
                waiting, "ii", x, y);
            if (r < 0) {
                (*waiting)->set_value(std::strerror(-r));
                delete waiting;
            }
        });
        if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            lastError = "no answer to Activate";
            return false;
        }
        lastError = future.get();
        return lastError.empty();
    }

    std::string lastError;

    void releaseName() {
        connection_->call([](sd_bus* bus) { check(sd_bus_release_name(bus, kName), "ReleaseName"); });
    }

private:
    static void check(int r, const char* what) {
        if (r < 0) throw std::runtime_error(std::string("watcher: ") + what + ": " + std::strerror(-r));
    }
    static void roundTrip(sd_bus* bus) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
                           &error, &reply, "");
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
    }

    static int onRegisterItem(sd_bus_message* message, void* userdata, sd_bus_error*) {
        auto* self = static_cast<FakeStatusNotifierWatcher*>(userdata);
        const char* service = nullptr;
        if (sd_bus_message_read(message, "s", &service) < 0 || !service) return -EINVAL;
        const char* sender = sd_bus_message_get_sender(message);
        {
            std::lock_guard lock(self->mutex_);
            self->items_.push_back({service, sender ? sender : ""});
        }
        sd_bus_emit_signal(sd_bus_message_get_bus(message), kPath, kInterface, "StatusNotifierItemRegistered", "s",
                           service);
        return sd_bus_reply_method_return(message, "");
    }
    static int onRegisterHost(sd_bus_message* message, void*, sd_bus_error*) {
        return sd_bus_reply_method_return(message, "");
    }
    static int getHost(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                       sd_bus_error*) {
        auto* self = static_cast<FakeStatusNotifierWatcher*>(userdata);
        std::lock_guard lock(self->mutex_);
        return sd_bus_message_append(reply, "b", self->hostRegistered_ ? 1 : 0);
    }
    static int getVersion(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                          sd_bus_error*) {
        return sd_bus_message_append(reply, "i", 0);
    }
    static int getItems(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                        sd_bus_error*) {
        auto* self = static_cast<FakeStatusNotifierWatcher*>(userdata);
        std::lock_guard lock(self->mutex_);
        int r = sd_bus_message_open_container(reply, 'a', "s");
        for (const Item& item : self->items_) {
            if (r >= 0) r = sd_bus_message_append(reply, "s", item.service.c_str());
        }
        return r < 0 ? r : sd_bus_message_close_container(reply);
    }
    static const sd_bus_vtable* vtable() {
        static const sd_bus_vtable table[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", &onRegisterItem, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("RegisterStatusNotifierHost", "s", "", &onRegisterHost, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", &getHost, 0, 0),
            SD_BUS_PROPERTY("ProtocolVersion", "i", &getVersion, 0, 0),
            SD_BUS_PROPERTY("RegisteredStatusNotifierItems", "as", &getItems, 0, 0),
            SD_BUS_SIGNAL("StatusNotifierItemRegistered", "s", 0),
            SD_BUS_SIGNAL("StatusNotifierItemUnregistered", "s", 0),
            SD_BUS_SIGNAL("StatusNotifierHostRegistered", "", 0),
            SD_BUS_VTABLE_END};
        return table;
    }

    std::unique_ptr<platform::DbusConnection> connection_;
    platform::DbusSlot slot_;
    std::mutex mutex_;
    bool hostRegistered_;
    std::vector<Item> items_;
};

}  // namespace halvane::fakes
