/*
 * Tracks the desktop portal's color-scheme setting for the Appearance port. The Watch is created
 * and destroyed inside calls on the session bus connection. It follows the portal's name owner,
 * subscribes to SettingChanged, and reads the value with ReadOne or, failing that, Read. Each
 * result lands in the atomic scheme_ that isDark() reads. Observers are notified on owner changes
 * and setting signals, but not on the first read.
 */
#include "platform/linux/LinuxAppearance.hpp"

#include <cstring>
#include <optional>

#include "runtime/Log.hpp"

namespace halvane::platform {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

const rt::Log& appearanceLog() {
    static const rt::Log log("appearance");
    return log;
}

// Reads a variant holding a uint32, or a variant holding such a variant (the older Read).
std::optional<std::uint32_t> readScheme(sd_bus_message* message) {
    const char* contents = nullptr;
    if (sd_bus_message_peek_type(message, nullptr, &contents) < 0 || !contents) return std::nullopt;
    if (sd_bus_message_enter_container(message, 'v', contents) < 0) return std::nullopt;
    std::optional<std::uint32_t> out;
    if (std::strcmp(contents, "u") == 0) {
        std::uint32_t value = 0;
        if (sd_bus_message_read(message, "u", &value) >= 0) out = value;
    } else if (std::strcmp(contents, "v") == 0) {
        out = readScheme(message);
    }
    (void)sd_bus_message_exit_container(message);
    return out;
}

}  // namespace

struct LinuxAppearance::Watch {
    Watch(sd_bus* bus, LinuxAppearance& owner)
        : bus(bus), self(owner), portal(bus, kPortalName, [this](const std::string& now) {
              // Only a new owner triggers a read; the portal going away leaves the last value in
              // place.
              if (!now.empty()) readNow(true);
          }) {
        const std::string rule = std::string("type='signal',sender='") + kPortalName + "',path='" + kPortalPath +
                                 "',interface='" + kSettingsInterface + "',member='SettingChanged',arg0='" +
                                 kNamespace + "'";
        // arg0 in the rule filters on the namespace, so the bus delivers only appearance changes.
        // Failure is logged, and the initial read still runs.
        const int r = sd_bus_add_match(bus, match.out(), rule.c_str(), &Watch::onSettingChanged, this);
        if (r < 0) appearanceLog().error("cannot follow the portal's settings: %s", std::strerror(-r));
        // The first read notifies nobody.
        readNow(false);
    }

    void readNow(bool notify) {
        // With no portal owner, nothing is called and scheme_ stays as it is.
        if (portal.owner().empty()) return;
        std::optional<std::uint32_t> scheme;
        for (const char* method : {"ReadOne", "Read"}) {
            sd_bus_error error = SD_BUS_ERROR_NULL;
            sd_bus_message* reply = nullptr;
            const int r = sd_bus_call_method(bus, portal.owner().c_str(), kPortalPath, kSettingsInterface, method,
                                             &error, &reply, "ss", kNamespace, kKey);
            if (r >= 0) scheme = readScheme(reply);
            const bool unknownMethod = r < 0 && sd_bus_error_has_name(&error, SD_BUS_ERROR_UNKNOWN_METHOD);
            sd_bus_error_free(&error);
            sd_bus_message_unref(reply);
            // Read is tried only when the portal lacks ReadOne. Any other failure leaves scheme
            // empty, and it is stored as 0.
            if (!unknownMethod) break;  // Read only where ReadOne does not exist
        }
        self.scheme_.store(scheme.value_or(0));
        if (notify) self.observers_.notify();
    }

    static int onSettingChanged(sd_bus_message* message, void* userdata, sd_bus_error*) {
        auto* watch = static_cast<Watch*>(userdata);
        // A signal from any other sender is dropped, even though the match rule names the portal.
        if (!watch->portal.isFromOwner(message)) return 0;  // not the portal: ignored
        const char* ns = nullptr;
        const char* key = nullptr;
        if (sd_bus_message_read(message, "ss", &ns, &key) < 0 || !ns || !key) return 0;
        if (std::strcmp(ns, kNamespace) != 0 || std::strcmp(key, kKey) != 0) return 0;
        // The new value is taken from the signal's own variant, without calling the portal again.
        watch->self.scheme_.store(readScheme(message).value_or(0));
        watch->self.observers_.notify();
        return 0;
    }

    sd_bus* bus;
    LinuxAppearance& self;
    DbusNameOwner portal;
    DbusSlot match;
};

std::unique_ptr<LinuxAppearance> LinuxAppearance::open(rt::Strand& deliveryStrand) {
    std::string error;
    auto bus = DbusConnection::open(DbusConnection::Bus::session, &error);
    if (!bus) appearanceLog().notice("session bus: %s", error.c_str());
    return std::make_unique<LinuxAppearance>(deliveryStrand, std::move(bus));
}

LinuxAppearance::LinuxAppearance(rt::Strand& deliveryStrand, std::unique_ptr<DbusConnection> sessionBus)
    : observers_(deliveryStrand), bus_(std::move(sessionBus)) {
    // Creating the Watch inside call() sets up its bus state through the connection's call rather
    // than on the constructing thread.
    if (bus_) bus_->call([this](sd_bus* bus) { watch_ = std::make_unique<Watch>(bus, *this); });
}

LinuxAppearance::~LinuxAppearance() {
    // The Watch is torn down the same way it was created.
    if (bus_) bus_->call([this](sd_bus*) { watch_.reset(); });
}

}  // namespace halvane::platform
