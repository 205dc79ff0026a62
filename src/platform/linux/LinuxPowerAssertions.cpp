/*
 * Builds the per-process list of idle-preventing assertions from logind's inhibitors on the system
 * bus. It then adds GNOME session-manager idle inhibitors, mapping each inhibitor's top-level
 * window to its owning process through the WindowServer window list. Each bus query runs inside
 * DbusConnection::call with the raw sd_bus and is sent to the unique name from GetNameOwner. The
 * system bus decides whether there is an answer at all; the session bus and window list can only
 * add to it.
 */
#include "platform/linux/LinuxPowerAssertions.hpp"

#include <sstream>
#include <string>
#include <vector>

#include "runtime/Log.hpp"

namespace halvane::platform {

namespace {

const rt::Log& assertionsLog() {
    static const rt::Log log("power");
    return log;
}

// Returns an empty string when the name has no owner or the reply cannot be read; callers treat
// empty as the service being absent.
std::string ownerOf(sd_bus* bus, const char* name) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::string owner;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetNameOwner", &error, &reply, "s", name) >= 0) {
        const char* unique = nullptr;
        if (sd_bus_message_read(reply, "s", &unique) >= 0 && unique) owner = unique;
    }
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return owner;
}

// Splits on ':' and matches whole parts: "sleep:idle" holds idle, while "idlex" does not.
bool holdsIdle(const std::string& what) {
    std::stringstream parts(what);
    std::string part;
    while (std::getline(parts, part, ':')) {
        if (part == "idle") return true;
    }
    return false;
}

std::optional<PowerAssertionsByProcess> listLogind(sd_bus* bus) {
    const std::string owner = ownerOf(bus, "org.freedesktop.login1");
    if (owner.empty()) return std::nullopt;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus, owner.c_str(), "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                               "ListInhibitors", &error, &reply, "");
    // The message is read before sd_bus_error_free below releases it.
    if (r < 0) assertionsLog().notice("ListInhibitors failed: %s", error.message ? error.message : "no answer");
    sd_bus_error_free(&error);
    if (r < 0) return std::nullopt;
    PowerAssertionsByProcess out;
    r = sd_bus_message_enter_container(reply, 'a', "(ssssuu)");
    while (r >= 0) {
        const char *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
        std::uint32_t uid = 0, pid = 0;
        r = sd_bus_message_read(reply, "(ssssuu)", &what, &who, &why, &mode, &uid, &pid);
        // A read of 0 marks the end of the array. A negative value stays in r so the reply is
        // rejected after the loop.
        if (r <= 0) break;
        // Entries with pid 0, a pid above the largest signed 32-bit value, or no what or mode are
        // skipped rather than failing the list.
        if (pid == 0 || pid > 0x7fffffffu || !what || !mode) continue;
        // Only a blocking idle inhibitor becomes kPreventUserIdleDisplaySleep. A "delay" idle one
        // or a "sleep" one is kept as "logind:<what>", such as "logind:sleep", so one pid can hold
        // several entries.
        const bool idle = holdsIdle(what) && std::string(mode) == "block";
        out[static_cast<ProcessID>(pid)].push_back(
            idle ? PowerAssertion{kPreventUserIdleDisplaySleep, 1} : PowerAssertion{"logind:" + std::string(what), 1});
    }
    sd_bus_message_unref(reply);
    if (r < 0) return std::nullopt;  // a garbled answer is no answer
    return out;
}

std::optional<std::uint32_t> callUint(sd_bus* bus, const std::string& owner, const char* path, const char* method) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::optional<std::uint32_t> out;
    if (sd_bus_call_method(bus, owner.c_str(), path, "org.gnome.SessionManager.Inhibitor", method, &error, &reply,
                           "") >= 0) {
        std::uint32_t value = 0;
        // Only a successfully read "u" sets the value; a failed call or an empty reply gives
        // nullopt, and the caller skips it.
        if (sd_bus_message_read(reply, "u", &value) > 0) out = value;
    }
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return out;
}

// The top-level windows of the session manager's idle inhibitors.
std::vector<std::uint32_t> sessionManagerIdleWindows(sd_bus* bus) {
    std::vector<std::uint32_t> out;
    const std::string owner = ownerOf(bus, "org.gnome.SessionManager");
    if (owner.empty()) return out;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus, owner.c_str(), "/org/gnome/SessionManager", "org.gnome.SessionManager",
                               "GetInhibitors", &error, &reply, "");
    sd_bus_error_free(&error);
    if (r < 0) return out;
    std::vector<std::string> paths;
    r = sd_bus_message_enter_container(reply, 'a', "o");
    const char* path = nullptr;
    // The paths are copied out so the reply can be released before the per-inhibitor calls below,
    // each of which is its own round trip.
    while (r >= 0 && sd_bus_message_read(reply, "o", &path) > 0) {
        if (path) paths.emplace_back(path);
    }
    sd_bus_message_unref(reply);
    for (const std::string& p : paths) {
        const auto flags = callUint(bus, owner, p.c_str(), "GetFlags");
        // An inhibitor is kept only when GetFlags answers with the idle bit set: flags 12 (8|4)
        // qualify, 4 does not.
        if (!flags || (*flags & LinuxPowerAssertions::kSessionManagerIdleFlag) == 0) continue;
        const auto xid = callUint(bus, owner, p.c_str(), "GetToplevelXid");
        if (xid && *xid != 0) out.push_back(*xid);
    }
    return out;
}

}  // namespace

// Either bus may fail to open, and the object is still built. A missing system bus then gives
// nullopt, and a missing session bus gives logind-only answers.
std::unique_ptr<LinuxPowerAssertions> LinuxPowerAssertions::open(const WindowServer* windows) {
    std::string error;
    auto system = DbusConnection::open(DbusConnection::Bus::system, &error);
    if (!system) assertionsLog().notice("system bus: %s", error.c_str());
    auto session = DbusConnection::open(DbusConnection::Bus::session, &error);
    if (!session) assertionsLog().notice("session bus: %s", error.c_str());
    return std::make_unique<LinuxPowerAssertions>(std::move(system), std::move(session), windows);
}

LinuxPowerAssertions::LinuxPowerAssertions(std::unique_ptr<DbusConnection> systemBus,
                                           std::unique_ptr<DbusConnection> sessionBus, const WindowServer* windows)
    : systemBus_(std::move(systemBus)), sessionBus_(std::move(sessionBus)), windows_(windows) {}

std::optional<PowerAssertionsByProcess> LinuxPowerAssertions::assertionsByProcess() const {
    if (!systemBus_ || !systemBus_->isConnected()) return std::nullopt;
    auto out = systemBus_->call([](sd_bus* bus) { return listLogind(bus); });
    if (!out) return std::nullopt;
    if (!sessionBus_ || !sessionBus_->isConnected() || !windows_) return out;
    const auto xids = sessionBus_->call([](sd_bus* bus) { return sessionManagerIdleWindows(bus); });
    // With no inhibitor window to match, the onScreenWindows query is not made.
    if (xids.empty()) return out;
    const auto windows = windows_->onScreenWindows(WindowListDetail::layout);
    if (!windows) return out;
    // Each xid adds one assertion under the first on-screen window with that number and a known
    // owner. Two inhibitors on one window give its process two entries, and an xid with no such
    // window adds nothing.
    for (std::uint32_t xid : xids) {
        for (const WindowListEntry& entry : *windows) {
            if (entry.windowNumber != xid || !entry.ownerPID) continue;
            (*out)[*entry.ownerPID].push_back({kPreventUserIdleDisplaySleep, 1});
            break;
        }
    }
    return out;
}

}  // namespace halvane::platform
