#pragma once
// DbusDaemon: a private D-Bus message bus for the tests of the D-Bus backends. It writes a bus
// configuration into a private temporary folder, starts `dbus-daemon --config-file=<it> --print-address`
// and reads the address the daemon prints once it accepts connections (no polling, no sleeps), and ends
// the daemon when the object goes. Nothing here touches the user's session or system bus.
//
// One instance stands for a session bus, another for the system bus: a test owns both, runs its fake
// services (logind, the portal, a shell) on them as small sd-bus services owning the well-known names, and
// points the code under test at them, either by address (DbusConnection::openAddress(address())) or
// through the environment with BusEnvironment below.
//
// The bus lets every local client of this user own any name and send anything (like a session bus with
// no policy), so that a test can also play an impostor.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "support/TempFolder.hpp"

namespace halvane::fakes {

class DbusDaemon {
public:
    enum class Kind { session, system };

    // nullptr and a reason in *error when dbus-daemon cannot be started or does not announce its address
    // within `timeout`.
    static std::unique_ptr<DbusDaemon> start(std::string* error, Kind kind = Kind::session,
                                             std::chrono::milliseconds timeout = std::chrono::seconds(10));
    ~DbusDaemon();
    DbusDaemon(const DbusDaemon&) = delete;
    DbusDaemon& operator=(const DbusDaemon&) = delete;

    // "unix:path=/tmp/.../bus,guid=..."
    const std::string& address() const { return address_; }
    Kind kind() const { return kind_; }
    // Ends the daemon now (for tests of a bus that goes away); waits for it to exit.
    void stop();

private:
    DbusDaemon(Kind kind) : kind_(kind) {}

    Kind kind_;
    testing::TempFolder folder_{"halvane-dbus"};
    pid_t pid_ = -1;
    std::string address_;
};

// Points DBUS_SESSION_BUS_ADDRESS or DBUS_SYSTEM_BUS_ADDRESS (by the daemon's kind) at a private daemon
// while it lives, and puts the old value back afterwards. For code that opens "the" session or system
// bus; use it on the test's main thread before any thread opens a bus.
class BusEnvironment {
public:
    explicit BusEnvironment(const DbusDaemon& daemon);
    ~BusEnvironment();
    BusEnvironment(const BusEnvironment&) = delete;
    BusEnvironment& operator=(const BusEnvironment&) = delete;

private:
    const char* variable_;
    std::optional<std::string> previous_;
};

}  // namespace halvane::fakes
