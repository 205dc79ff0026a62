/*
 * Reports whether this process can reach monitors' DDC/CI buses and the panel backlight, reading
 * only through the injected SysfsRoot and asking logind over D-Bus. ddcAccess collects the
 * distinct /dev nodes behind the connectors' buses and tests each one with options_.accessCheck.
 * backlightAccess asks LinuxPanelBrightness whether a backlight exists, then opens a system bus
 * connection and runs readSession inside its call. readSession asks logind for the session object
 * and reads two boolean properties from it. Each method answers with a state, a reason and the
 * nodes concerned.
 */
#include "platform/linux/LinuxDesktopAccess.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <unistd.h>

#include "platform/linux/DbusConnection.hpp"
#include "platform/linux/LinuxI2CLookup.hpp"
#include "platform/linux/LinuxPanelBrightness.hpp"

namespace halvane::platform {

namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";
// With three calls at most, a silent logind costs at most 1.2 s in all.
constexpr std::uint64_t kLogindTimeoutUs = 400'000;  // per call; three calls at most

// "card0-DP-1" and the like: the connector entries of /sys/class/drm (not "card0", "renderD128", "version").
bool isConnectorEntry(const std::string& entry) {
    // "card0-DP-1" passes because its dash is at 5 and is followed by text; "card-x" fails because
    // the dash is at 4, with no card number before it.
    if (!entry.starts_with("card")) return false;
    const auto dash = entry.find('-');
    return dash != std::string::npos && dash > 4 && dash + 1 < entry.size();
}

struct SessionReading {
    AccessState state = AccessState::unknown;
    AccessReason reason = AccessReason::noLogind;
};

// Any bus or logind failure gives nothing rather than false, so the caller can tell an unreadable
// property from a false one.
std::optional<bool> boolProperty(sd_bus* bus, const char* path, const char* property) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int value = 0;
    const int r = sd_bus_get_property_trivial(bus, kLogind, path, kSessionInterface, property, &error, 'b', &value);
    sd_bus_error_free(&error);
    if (r < 0) return std::nullopt;
    return value != 0;
}

SessionReading readSession(sd_bus* bus) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus, kLogind, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                               "GetSession", &error, &reply, "s", "auto");
    const char* object = nullptr;
    if (r >= 0) r = sd_bus_message_read(reply, "o", &object);
    SessionReading reading;
    // A failed call leaves reply null; a call that succeeded without an object path takes this
    // branch too.
    if (r < 0 || !object) {
        // A logind that answers with its own error knows no session of ours; the bus's errors (nobody
        // owns the name, no answer, access denied by policy) leave it unknown.
        const bool fromLogind = sd_bus_error_is_set(&error) && error.name &&
                                std::strncmp(error.name, "org.freedesktop.login1.", 23) == 0;
        reading = fromLogind ? SessionReading{AccessState::pending, AccessReason::noSession} : SessionReading{};
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        return reading;
    }
    // object points into the reply, so it is copied before the reply is released.
    const std::string path = object;
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    const std::optional<bool> active = boolProperty(bus, path.c_str(), "Active");
    const std::optional<bool> remote = boolProperty(bus, path.c_str(), "Remote");
    // Either property unreadable gives the default reading: unknown, noLogind.
    if (!active || !remote) return {};
    // Remote is tested before Active, so an active remote session is still pending
    // (sessionRemote).
    if (*remote) return {AccessState::pending, AccessReason::sessionRemote};
    if (!*active) return {AccessState::pending, AccessReason::sessionInactive};
    return {AccessState::granted, AccessReason::none};
}

}  // namespace

int LinuxDesktopAccess::systemAccessCheck(const std::string& path, int mode) {
    // errno is read at once, before any other call can change it; AT_EACCESS makes the test use
    // the effective user and group IDs.
    return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0 ? 0 : errno;
}

AccessAnswer LinuxDesktopAccess::ddcAccess() {
    const SysfsRoot& root = options_.root;
    if (!root.isDirectory("/sys/class/drm")) return {AccessState::unknown, AccessReason::noDrm, {}};
    if (!root.exists("/sys/module/i2c_dev") && !root.isDirectory("/sys/class/i2c-dev")) {
        return {AccessState::pending, AccessReason::i2cModuleMissing, {}};
    }

    // The lookup's own rules for which bus a connector's DDC/CI goes over; it needs no displays for that.
    const LinuxI2CLookup lookup(nullptr, root);
    std::vector<std::string> nodes;
    for (const std::string& entry : root.list("/sys/class/drm")) {
        if (!isConnectorEntry(entry)) continue;
        const std::optional<std::string> device = lookup.busFor(entry);
        if (!device) continue;
        // A bus path ending in "i2c-5" becomes "/dev/i2c-5"; connectors that share a bus add the
        // node only once.
        const std::string node = "/dev/" + std::filesystem::path(*device).filename().string();
        if (std::find(nodes.begin(), nodes.end(), node) == nodes.end()) nodes.push_back(node);
    }
    if (nodes.empty()) return {AccessState::unknown, AccessReason::noExternalBus, {}};

    std::vector<std::string> denied;
    std::vector<std::string> missing;
    for (const std::string& node : nodes) {
        if (!root.exists(node)) {
            missing.push_back(node);
            continue;
        }
        // The node is mapped through the injected root, so tests can check a node in a fake tree.
        if (options_.accessCheck(root.path(node).string(), R_OK | W_OK) != 0) denied.push_back(node);
    }
    // Denial outranks absence: if one node is denied and another is missing, the answer is pending
    // (i2cNodeDenied).
    if (!denied.empty()) return {AccessState::pending, AccessReason::i2cNodeDenied, denied};
    if (!missing.empty()) return {AccessState::unknown, AccessReason::i2cNodeMissing, missing};
    return {AccessState::granted, AccessReason::none, nodes};
}

AccessAnswer LinuxDesktopAccess::backlightAccess() {
    // The panel is only opened to learn whether a backlight exists; its write callback refuses
    // every write with ENOSYS.
    LinuxPanelBrightness panel(nullptr, options_.root,
                               [](const std::string&, const std::string&, std::uint32_t) { return ENOSYS; });
    if (!panel.open().available) return {AccessState::notNeeded, AccessReason::noBacklight, {}};

    std::string error;
    std::unique_ptr<DbusConnection> bus =
        options_.systemBusAddress.empty() ? DbusConnection::open(DbusConnection::Bus::system, &error)
                                          : DbusConnection::openAddress(options_.systemBusAddress, &error);
    if (!bus) return {AccessState::unknown, AccessReason::noSystemBus, {}};
    const SessionReading reading = bus->call([](sd_bus* b) {
        // A logind that does not answer must not hold the probe's worker (and the cards waiting on it) long.
        (void)sd_bus_set_method_call_timeout(b, kLogindTimeoutUs);
        return readSession(b);
    });
    return {reading.state, reading.reason, {}};
}

}  // namespace halvane::platform
