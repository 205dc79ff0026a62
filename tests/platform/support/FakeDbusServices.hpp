#pragma once
// Small fake D-Bus services for the tests of the D-Bus backends, each on its own connection to a private
// dbus-daemon (support/DbusDaemon.hpp), owning the well-known name of the service it plays:
//   FakeLogind         org.freedesktop.login1: GetSession, ListInhibitors, a session with LockedHint/Active/Remote
//   FakeScreenSaver    org.freedesktop.ScreenSaver or org.gnome.ScreenSaver: ActiveChanged
//   FakePortal         org.freedesktop.portal.Desktop: Settings.ReadOne / Read and SettingChanged
//   FakeShell          org.gnome.Shell: the OverviewActive property
//   FakeSessionManager org.gnome.SessionManager: GetInhibitors and the inhibitors' GetFlags/GetToplevelXid
//   Impostor           a client that owns nothing and sends the same signals, broadcast or addressed
// Setters change the state and emit the signal a real service emits; each waits until the message is
// handled by the bus (roundTrip). The backend under test receives it on its own thread, so tests wait for
// the delivery, or drain() the backend's connection.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/linux/DbusConnection.hpp"

namespace halvane::fakes {

// A round trip to the bus driver. Once it answers, the bus has handled every message this connection sent
// before, so each receiver gets them before anything sent after. Call on the connection's thread.
void roundTrip(sd_bus* bus);
// Makes a connection under test read and dispatch everything the bus passed on to it before this call
// (a round trip, then processing until nothing is left). From any thread but the connection's.
void drain(platform::DbusConnection& connection);

class FakeDbusService {
public:
    FakeDbusService(const std::string& address, std::string name);
    virtual ~FakeDbusService();
    platform::DbusConnection& connection() { return *connection_; }
    const std::string& uniqueName() const { return connection_->uniqueName(); }
    // Gives the name up (the service "exits" while its connection stays).
    void releaseName();

protected:
    std::unique_ptr<platform::DbusConnection> connection_;
    std::string name_;
    std::vector<platform::DbusSlot> slots_;  // bus thread only
};

class FakeLogind : public FakeDbusService {
public:
    static constexpr const char* kSessionPath = "/org/freedesktop/login1/session/_31";
    struct Inhibitor {
        std::string what, who, why, mode;
        std::uint32_t uid = 0, pid = 0;
    };

    explicit FakeLogind(const std::string& address);
    ~FakeLogind() override;
    void setLocked(bool locked);
    void setActive(bool active);
    // The session's Remote property (constant: no signal); GetSession answering NoSessionForPID.
    void setRemote(bool remote);
    void setNoSession(bool none);
    void setInhibitors(std::vector<Inhibitor> inhibitors);
    // Makes ListInhibitors fail.
    void failListInhibitors(bool fail);
    // Emits Manager.PrepareForSleep.
    void emitPrepareForSleep(bool start);
    // How many inhibitor locks handed out by Inhibit are still held by their takers.
    int heldLocks();

    // Fields read by the bus callbacks, on the bus thread.
    bool locked = false;
    bool active = true;
    bool remote = false;
    bool noSession = false;
    bool failList = false;
    std::vector<Inhibitor> inhibitors;
    std::vector<std::string> inhibitCalls;  // "what/mode" of each Inhibit call
    std::vector<int> lockReadEnds;
};

class FakeScreenSaver : public FakeDbusService {
public:
    // `name` is "org.freedesktop.ScreenSaver" or "org.gnome.ScreenSaver"; the object path and interface
    // follow it.
    FakeScreenSaver(const std::string& address, const std::string& name);
    void emitActiveChanged(bool active);
    static std::string pathFor(const std::string& name);
};

class FakePortal : public FakeDbusService {
public:
    explicit FakePortal(const std::string& address, std::optional<std::uint32_t> colorScheme = 0);
    // Changes the colour scheme (0 no preference, 1 dark, 2 light) and emits SettingChanged.
    void setColorScheme(std::uint32_t scheme);
    // Emits SettingChanged for another key, with a string value.
    void emitOtherSetting(const std::string& ns, const std::string& key, const std::string& value);

    std::optional<std::uint32_t> scheme;  // nullopt: ReadOne answers "not found"
};

class FakeShell : public FakeDbusService {
public:
    explicit FakeShell(const std::string& address);
    void setOverviewActive(bool active);
    bool overviewActive = false;
};

class FakeSessionManager : public FakeDbusService {
public:
    struct Inhibitor {
        std::uint32_t flags = 8;
        std::uint32_t toplevelXid = 0;
    };
    FakeSessionManager(const std::string& address, std::vector<Inhibitor> inhibitors);
    std::vector<Inhibitor> inhibitors;
};

// A client that plays a service without owning its name.
class Impostor {
public:
    explicit Impostor(const std::string& address);
    // Sends a signal: broadcast, or addressed to `destination` when given. `append` fills the body.
    void sendPropertiesChanged(const std::string& path, const std::string& interface, const std::string& property,
                               bool value, const std::optional<std::string>& destination = std::nullopt);
    // Manager.PrepareForSleep from the impostor's own name, broadcast or addressed.
    void sendPrepareForSleep(bool start, const std::optional<std::string>& destination = std::nullopt);
    void sendActiveChanged(const std::string& name, bool active,
                           const std::optional<std::string>& destination = std::nullopt);
    void sendSettingChanged(std::uint32_t scheme, const std::optional<std::string>& destination = std::nullopt);
    // The unique names of every client on the bus except this one (the places to address a spoof to).
    std::vector<std::string> otherClients();
    platform::DbusConnection& connection() { return *connection_; }

private:
    std::unique_ptr<platform::DbusConnection> connection_;
};

}  // namespace halvane::fakes
