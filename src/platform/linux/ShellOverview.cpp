/*
 * Follows GNOME Shell's OverviewActive flag on the session bus. A Watch built and destroyed on the
 * connection's thread combines a tracker of the shell name's owner with a PropertiesChanged match.
 * The owner's appearance, a change of owner and each signal all end in Watch::set, which stores
 * the flag atomically and calls onChange only when the value flips.
 */
#include "platform/linux/ShellOverview.hpp"

#include <cstring>
#include <string>

#include "runtime/Log.hpp"

namespace halvane::platform {

namespace {

constexpr const char* kShellName = "org.gnome.Shell";
constexpr const char* kShellPath = "/org/gnome/Shell";
constexpr const char* kShellInterface = "org.gnome.Shell";
constexpr const char* kProperty = "OverviewActive";

const rt::Log& overviewLog() {
    static const rt::Log log("overview");
    return log;
}

}  // namespace

struct ShellOverview::Watch {
    Watch(sd_bus* bus, ShellOverview& owner)
        : bus(bus), self(owner), shell(bus, kShellName, [this](const std::string&) { readNow(); }) {
        // The rule narrows delivery to PropertiesChanged on the shell's path whose first argument
        // names the shell interface.
        const std::string rule = std::string("type='signal',sender='") + kShellName + "',path='" + kShellPath +
                                 "',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',arg0='" +
                                 kShellInterface + "'";
        const int r = sd_bus_add_match(bus, match.out(), rule.c_str(), &Watch::onPropertiesChanged, this);
        if (r < 0) overviewLog().error("cannot follow the shell's overview: %s", std::strerror(-r));
        // The first read sets the flag at once, without waiting for a signal.
        readNow();
    }

    void set(bool showing) {
        // exchange returns the old value: going from false to true calls onChange, while a
        // repeated true does not.
        if (self.showing_.exchange(showing) != showing && self.onChange_) self.onChange_();
    }

    void readNow() {
        if (shell.owner().empty()) return set(false);  // no shell, no overview
        sd_bus_error error = SD_BUS_ERROR_NULL;
        int value = 0;
        // A failed read counts as not showing.
        const int r = sd_bus_get_property_trivial(bus, shell.owner().c_str(), kShellPath, kShellInterface, kProperty,
                                                  &error, 'b', &value);
        sd_bus_error_free(&error);
        set(r >= 0 && value != 0);
    }

    // The signal's body is the interface name, a{sv} of changed values and an array of invalidated
    // names. Any malformed part returns 0 and leaves the flag as it stood.
    static int onPropertiesChanged(sd_bus_message* message, void* userdata, sd_bus_error*) {
        auto* watch = static_cast<Watch*>(userdata);
        if (!watch->shell.isFromOwner(message)) return 0;  // not the shell: ignored
        const char* interface = nullptr;
        if (sd_bus_message_read(message, "s", &interface) < 0 || !interface ||
            std::strcmp(interface, kShellInterface) != 0) {
            return 0;
        }
        bool mentioned = false;
        if (sd_bus_message_enter_container(message, 'a', "{sv}") < 0) return 0;
        while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
            const char* name = nullptr;
            if (sd_bus_message_read(message, "s", &name) < 0 || !name) return 0;
            // Only a boolean variant is read; a variant of any other type is skipped.
            if (std::strcmp(name, kProperty) == 0 && sd_bus_message_enter_container(message, 'v', "b") > 0) {
                int value = 0;
                if (sd_bus_message_read(message, "b", &value) < 0) return 0;
                watch->set(value != 0);
                (void)sd_bus_message_exit_container(message);
            } else if (sd_bus_message_skip(message, "v") < 0) {
                return 0;
            }
            if (sd_bus_message_exit_container(message) < 0) return 0;
        }
        (void)sd_bus_message_exit_container(message);
        // OverviewActive may be listed as invalidated without a value.
        if (sd_bus_message_enter_container(message, 'a', "s") >= 0) {
            const char* name = nullptr;
            while (sd_bus_message_read(message, "s", &name) > 0) {
                if (name && std::strcmp(name, kProperty) == 0) mentioned = true;
            }
        }
        if (mentioned) watch->readNow();  // invalidated without a value: ask
        return 0;
    }

    sd_bus* bus;
    ShellOverview& self;
    DbusNameOwner shell;
    DbusSlot match;
};

std::unique_ptr<ShellOverview> ShellOverview::open(std::function<void()> onChange) {
    std::string error;
    auto bus = DbusConnection::open(DbusConnection::Bus::session, &error);
    // No session bus: no object, and the overview counts as never showing.
    if (!bus) {
        overviewLog().notice("session bus: %s", error.c_str());
        return nullptr;
    }
    return std::make_unique<ShellOverview>(std::move(bus), std::move(onChange));
}

ShellOverview::ShellOverview(std::unique_ptr<DbusConnection> sessionBus, std::function<void()> onChange)
    : onChange_(std::move(onChange)), bus_(std::move(sessionBus)) {
    // The Watch is made through the connection so its match and name tracking live on that thread.
    if (bus_) bus_->call([this](sd_bus* bus) { watch_ = std::make_unique<Watch>(bus, *this); });
}

ShellOverview::~ShellOverview() {
    // The Watch is reset through the connection, before bus_ itself is destroyed.
    if (bus_) bus_->call([this](sd_bus*) { watch_.reset(); });
}

}  // namespace halvane::platform
