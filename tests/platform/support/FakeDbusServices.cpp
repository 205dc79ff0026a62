#include "platform/support/FakeDbusServices.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <stdexcept>

namespace halvane::fakes {

using platform::DbusConnection;

namespace {

// Opens a connection to the given bus address and turns a failed open into a std::runtime_error
// carrying the error text that openAddress filled in.
std::unique_ptr<DbusConnection> connect(const std::string& address) {
    std::string error;
    auto connection = DbusConnection::openAddress(address, &error);
    if (!connection) throw std::runtime_error(error);
    return connection;
}

// sd-bus reports failure as a negative errno, so any negative result becomes an exception named
// after the step, such as "emit failed"; zero and positive results pass.
void check(int r, const char* what) {
    if (r < 0) throw std::runtime_error(std::string(what) + " failed");
}

}  // namespace

// A blocking GetId call to the bus daemon. sd_bus_call_method flushes queued outgoing messages
// before waiting, and the daemon handles one connection's messages in order, so any signal sent
// before this call has been routed once the reply arrives.
void roundTrip(sd_bus* bus) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    check(sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
                             &error, &reply, ""),
          "GetId");
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
}

// Flushes with a round trip, then dispatches every queued incoming message (such as method calls
// aimed at a fake's vtables) until sd_bus_process reports nothing left (0) or an error (negative).
void drain(platform::DbusConnection& connection) {
    connection.call([](sd_bus* bus) {
        roundTrip(bus);
        while (sd_bus_process(bus, nullptr) > 0) {
        }
    });
}

namespace {

// ---- logind ----

int getLocked(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
    // Property getters cast userdata back to the object that registered the vtable; sd-bus reads a
    // "b" value as an int, so the bool is widened first.
    return sd_bus_message_append(reply, "b", static_cast<int>(static_cast<FakeLogind*>(userdata)->locked));
}

int getActive(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
    return sd_bus_message_append(reply, "b", static_cast<int>(static_cast<FakeLogind*>(userdata)->active));
}

int getOverview(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                sd_bus_error*) {
    return sd_bus_message_append(reply, "b", static_cast<int>(static_cast<FakeShell*>(userdata)->overviewActive));
}

int getRemote(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
    return sd_bus_message_append(reply, "b", static_cast<int>(static_cast<FakeLogind*>(userdata)->remote));
}

// The "s" argument is never read, so every caller gets the same session path unless noSession is
// set, in which case logind's NoSessionForPID error is returned instead.
int getSession(sd_bus_message* call, void* userdata, sd_bus_error* error) {
    if (static_cast<FakeLogind*>(userdata)->noSession) {
        return sd_bus_error_set(error, "org.freedesktop.login1.NoSessionForPID", "PID does not belong to any known session");
    }
    return sd_bus_reply_method_return(call, "o", FakeLogind::kSessionPath);
}

int listInhibitors(sd_bus_message* call, void* userdata, sd_bus_error* error) {
    auto* self = static_cast<FakeLogind*>(userdata);
    if (self->failList) return sd_bus_error_set(error, "org.freedesktop.DBus.Error.Failed", "no");
    sd_bus_message* reply = nullptr;
    // Each step runs only while r is non-negative, so the first failure skips the rest and becomes
    // the return value. An empty inhibitors list still yields a valid empty array. sd_bus_send
    // with a null bus uses the reply's own bus.
    int r = sd_bus_message_new_method_return(call, &reply);
    if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "(ssssuu)");
    for (const auto& i : self->inhibitors) {
        if (r >= 0) {
            r = sd_bus_message_append(reply, "(ssssuu)", i.what.c_str(), i.who.c_str(), i.why.c_str(), i.mode.c_str(),
                                      i.uid, i.pid);
        }
    }
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
}

// Inhibit(what, who, why, mode): hands out the write end of a pipe and keeps the read end, which sees
// end-of-file once every copy of the lock's descriptor is closed.
int inhibit(sd_bus_message* call, void* userdata, sd_bus_error* error) {
    auto* self = static_cast<FakeLogind*>(userdata);
    const char *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
    int r = sd_bus_message_read(call, "ssss", &what, &who, &why, &mode);
    if (r < 0) return r;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) < 0) return sd_bus_error_set_errno(error, errno);
    // Recorded as what/mode, e.g. "sleep" with "delay" gives "sleep/delay", so tests can assert
    // which locks were requested.
    self->inhibitCalls.push_back(std::string(what) + "/" + mode);
    // heldLocks polls this read end later; it is closed only in ~FakeLogind.
    self->lockReadEnds.push_back(fds[0]);
    r = sd_bus_reply_method_return(call, "h", fds[1]);
    ::close(fds[1]);  // the reply carries its own copy
    return r;
}

// userdata for every entry is the FakeLogind, so handlers see its current fields. PrepareForSleep
// is declared so that emitPrepareForSleep sends a signal listed by the object.
const sd_bus_vtable kManagerVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Inhibit", "ssss", "h", inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("PrepareForSleep", "b", 0),
    SD_BUS_METHOD("GetSession", "s", "o", getSession, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ListInhibitors", "", "a(ssssuu)", listInhibitors, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// LockedHint and Active carry EMITS_CHANGE so sd_bus_emit_properties_changed can announce them.
// Remote is CONST, so changing it sends no signal and setRemote does not emit.
const sd_bus_vtable kSessionVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("LockedHint", "b", getLocked, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Active", "b", getActive, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Remote", "b", getRemote, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

// ---- portal ----

// Reads a Read/ReadOne call's namespace and key: 1 when they name the colour scheme and the portal has
// one, otherwise the negative result to return (a read failure or the portal's not-found error).
int readSchemeRequest(sd_bus_message* call, const FakePortal& portal, sd_bus_error* error) {
    const char* ns = nullptr;
    const char* key = nullptr;
    int r = sd_bus_message_read(call, "ss", &ns, &key);
    if (r < 0) return r;
    if (!portal.scheme || std::string(ns) != "org.freedesktop.appearance" || std::string(key) != "color-scheme") {
        return sd_bus_error_set(error, "org.freedesktop.portal.Error.NotFound", "Requested setting not found");
    }
    return 1;
}

// ReadOne answers with a single variant holding the scheme as a uint32, e.g. scheme 1 gives
// variant<u 1>.
int readOne(sd_bus_message* call, void* userdata, sd_bus_error* error) {
    auto* self = static_cast<FakePortal*>(userdata);
    if (int r = readSchemeRequest(call, *self, error); r < 0) return r;
    return sd_bus_reply_method_return(call, "v", "u", *self->scheme);
}

int readOld(sd_bus_message* call, void* userdata, sd_bus_error* error) {
    auto* self = static_cast<FakePortal*>(userdata);
    int r = readSchemeRequest(call, *self, error);
    if (r < 0) return r;
    // The older form wraps the value in a second variant.
    sd_bus_message* reply = nullptr;
    // For scheme 1 this builds variant<variant<u 1>>. The same r chain as listInhibitors stops at
    // the first failure, and the reply is unreferenced on every path.
    r = sd_bus_message_new_method_return(call, &reply);
    if (r >= 0) r = sd_bus_message_open_container(reply, 'v', "v");
    if (r >= 0) r = sd_bus_message_append(reply, "v", "u", *self->scheme);
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
}

// Both methods share readSchemeRequest, so their not-found rules match; they differ only in how
// deep the value is wrapped.
const sd_bus_vtable kSettingsVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("ReadOne", "ss", "v", readOne, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Read", "ss", "v", readOld, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("SettingChanged", "ssv", 0),
    SD_BUS_VTABLE_END,
};

// ---- shell ----

const sd_bus_vtable kShellVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("OverviewActive", "b", getOverview, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_VTABLE_END,
};

// ---- session manager ----

int getInhibitors(sd_bus_message* call, void* userdata, sd_bus_error*) {
    auto* self = static_cast<FakeSessionManager*>(userdata);
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_return(call, &reply);
    if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "o");
    // Paths are numbered from 1 in list order, e.g. two inhibitors give Inhibitor1 and Inhibitor2,
    // matching the objects the constructor registered. The loop stops as soon as an append fails.
    for (std::size_t i = 0; i < self->inhibitors.size() && r >= 0; ++i) {
        const std::string path = "/org/gnome/SessionManager/Inhibitor" + std::to_string(i + 1);
        r = sd_bus_message_append(reply, "o", path.c_str());
    }
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
}

std::optional<FakeSessionManager::Inhibitor> inhibitorAt(sd_bus_message* call, FakeSessionManager* self) {
    const std::string path = sd_bus_message_get_path(call);
    const std::string prefix = "/org/gnome/SessionManager/Inhibitor";
    if (path.rfind(prefix, 0) != 0) return std::nullopt;
    // The numeric suffix selects the entry one-based: Inhibitor2 gives n = 2 and returns a copy of
    // inhibitors[1].
    const std::size_t n = std::stoul(path.substr(prefix.size()));
    // Zero or a number past the current list size means no entry, which the callers report as
    // UnknownObject.
    if (n == 0 || n > self->inhibitors.size()) return std::nullopt;
    return self->inhibitors[n - 1];
}

int getFlags(sd_bus_message* call, void* userdata, sd_bus_error* error) {
    auto inhibitor = inhibitorAt(call, static_cast<FakeSessionManager*>(userdata));
    if (!inhibitor) return sd_bus_error_set(error, "org.freedesktop.DBus.Error.UnknownObject", "gone");
    return sd_bus_reply_method_return(call, "u", inhibitor->flags);
}

int getToplevelXid(sd_bus_message* call, void* userdata, sd_bus_error* error) {
    auto inhibitor = inhibitorAt(call, static_cast<FakeSessionManager*>(userdata));
    if (!inhibitor) return sd_bus_error_set(error, "org.freedesktop.DBus.Error.UnknownObject", "gone");
    return sd_bus_reply_method_return(call, "u", inhibitor->toplevelXid);
}

const sd_bus_vtable kSessionManagerVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetInhibitors", "", "ao", getInhibitors, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kInhibitorVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetFlags", "", "u", getFlags, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetToplevelXid", "", "u", getToplevelXid, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

}  // namespace

// ---- FakeDbusService ----

FakeDbusService::FakeDbusService(const std::string& address, std::string name)
    : connection_(connect(address)), name_(std::move(name)) {}

FakeDbusService::~FakeDbusService() {
    // Runs after any derived destructor, so the subclasses' own cleanup has finished before the
    // vtable slots are dropped through the connection.
    connection_->call([this](sd_bus*) { slots_.clear(); });
}

void FakeDbusService::releaseName() {
    // Fails with an exception if the bus rejects the release. Only the name is released; the
    // registered objects stay on the connection.
    connection_->call([this](sd_bus* bus) { check(sd_bus_release_name(bus, name_.c_str()), "ReleaseName"); });
}

// ---- FakeLogind ----

FakeLogind::FakeLogind(const std::string& address) : FakeDbusService(address, "org.freedesktop.login1") {
    connection_->call([this](sd_bus* bus) {
        slots_.emplace_back();
        // Both objects are added before the name is requested, so a client that sees the name
        // appear can already reach the Manager and Session objects.
        check(sd_bus_add_object_vtable(bus, slots_.back().out(), "/org/freedesktop/login1",
                                       "org.freedesktop.login1.Manager", kManagerVtable, this),
              "vtable");
        slots_.emplace_back();
        check(sd_bus_add_object_vtable(bus, slots_.back().out(), kSessionPath, "org.freedesktop.login1.Session",
                                       kSessionVtable, this),
              "vtable");
        check(sd_bus_request_name(bus, name_.c_str(), 0), "RequestName");
    });
}

void FakeLogind::setLocked(bool value) {
    connection_->call([this, value](sd_bus* bus) {
        // Set before emitting because sd_bus_emit_properties_changed calls the getter to fetch the
        // new value for the signal.
        locked = value;
        check(sd_bus_emit_properties_changed(bus, kSessionPath, "org.freedesktop.login1.Session", "LockedHint",
                                             nullptr),
              "emit");
        roundTrip(bus);
    });
}

void FakeLogind::setActive(bool value) {
    connection_->call([this, value](sd_bus* bus) {
        active = value;
        check(sd_bus_emit_properties_changed(bus, kSessionPath, "org.freedesktop.login1.Session", "Active", nullptr),
              "emit");
        roundTrip(bus);
    });
}

void FakeLogind::setRemote(bool value) {
    // Only the field changes; Remote is a const property, so clients see the new value only on
    // their next read.
    connection_->call([this, value](sd_bus*) { remote = value; });
}

void FakeLogind::setNoSession(bool value) {
    connection_->call([this, value](sd_bus*) { noSession = value; });
}

void FakeLogind::setInhibitors(std::vector<Inhibitor> list) {
    // The list is captured by reference and moved inside the lambda, so this relies on call having
    // run the lambda before setInhibitors returns.
    connection_->call([this, &list](sd_bus*) { inhibitors = std::move(list); });
}

void FakeLogind::failListInhibitors(bool fail) {
    connection_->call([this, fail](sd_bus*) { failList = fail; });
}

void FakeLogind::emitPrepareForSleep(bool start) {
    connection_->call([start](sd_bus* bus) {
        // Broadcast from the Manager object with the bool widened to int; the round trip
        // afterwards makes sure it has left before the test continues.
        check(sd_bus_emit_signal(bus, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                                 "b", static_cast<int>(start)),
              "emit");
        roundTrip(bus);
    });
}

int FakeLogind::heldLocks() {
    return connection_->call([this](sd_bus*) {
        int held = 0;
        for (int fd : lockReadEnds) {
            // A zero timeout makes the check non-blocking. poll returns 0 while some copy of the
            // write end is still open; end-of-file or hang-up makes it return 1. E.g. two locks
            // with one closed by the client counts 1. A poll error is not counted as held.
            pollfd p{fd, POLLIN, 0};
            // A lock is released once its read end reports end-of-file (or hang-up).
            if (::poll(&p, 1, 0) == 0) ++held;
        }
        return held;
    });
}

FakeLogind::~FakeLogind() {
    connection_->call([this](sd_bus*) {
        // Closes every kept read end on the connection before the base destructor drops the slots.
        for (int fd : lockReadEnds) ::close(fd);
        lockReadEnds.clear();
    });
}

// ---- FakeScreenSaver ----

std::string FakeScreenSaver::pathFor(const std::string& name) {
    // Turns a dotted bus name into an object path by prefixing "/" and replacing each dot, e.g.
    // "a.b.C" becomes "/a/b/C".
    std::string path = "/" + name;
    for (char& c : path) {
        if (c == '.') c = '/';
    }
    return path;
}

FakeScreenSaver::FakeScreenSaver(const std::string& address, const std::string& name)
    : FakeDbusService(address, name) {
    // No vtable is registered; this fake only owns the name and emits ActiveChanged from
    // pathFor(name_) with the name itself as interface.
    connection_->call([this](sd_bus* bus) { check(sd_bus_request_name(bus, name_.c_str(), 0), "RequestName"); });
}

void FakeScreenSaver::emitActiveChanged(bool active) {
    connection_->call([this, active](sd_bus* bus) {
        check(sd_bus_emit_signal(bus, pathFor(name_).c_str(), name_.c_str(), "ActiveChanged", "b",
                                 static_cast<int>(active)),
              "emit");
        roundTrip(bus);
    });
}

// ---- FakePortal ----

FakePortal::FakePortal(const std::string& address, std::optional<std::uint32_t> colorScheme)
    : FakeDbusService(address, "org.freedesktop.portal.Desktop"), scheme(colorScheme) {
    // The portal starts with the optional scheme from the constructor; while it is empty, both
    // read methods answer NotFound.
    connection_->call([this](sd_bus* bus) {
        slots_.emplace_back();
        check(sd_bus_add_object_vtable(bus, slots_.back().out(), "/org/freedesktop/portal/desktop",
                                       "org.freedesktop.portal.Settings", kSettingsVtable, this),
              "vtable");
        check(sd_bus_request_name(bus, name_.c_str(), 0), "RequestName");
    });
}

void FakePortal::setColorScheme(std::uint32_t value) {
    connection_->call([this, value](sd_bus* bus) {
        // Updated before the signal so a Read or ReadOne that arrives after SettingChanged returns
        // the same value.
        scheme = value;
        check(sd_bus_emit_signal(bus, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                 "SettingChanged", "ssv", "org.freedesktop.appearance", "color-scheme", "u", value),
              "emit");
        roundTrip(bus);
    });
}

void FakePortal::emitOtherSetting(const std::string& ns, const std::string& key, const std::string& value) {
    // Captures by reference, which relies on call running the lambda before this returns. The
    // value is sent as a string variant, so listeners can be tested against settings they should
    // ignore.
    connection_->call([&](sd_bus* bus) {
        check(sd_bus_emit_signal(bus, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                 "SettingChanged", "ssv", ns.c_str(), key.c_str(), "s", value.c_str()),
              "emit");
        roundTrip(bus);
    });
}

// ---- FakeShell ----

FakeShell::FakeShell(const std::string& address) : FakeDbusService(address, "org.gnome.Shell") {
    connection_->call([this](sd_bus* bus) {
        slots_.emplace_back();
        check(sd_bus_add_object_vtable(bus, slots_.back().out(), "/org/gnome/Shell", "org.gnome.Shell", kShellVtable,
                                       this),
              "vtable");
        check(sd_bus_request_name(bus, name_.c_str(), 0), "RequestName");
    });
}

void FakeShell::setOverviewActive(bool active) {
    connection_->call([this, active](sd_bus* bus) {
        overviewActive = active;
        check(sd_bus_emit_properties_changed(bus, "/org/gnome/Shell", "org.gnome.Shell", "OverviewActive", nullptr),
              "emit");
        roundTrip(bus);
    });
}

// ---- FakeSessionManager ----

FakeSessionManager::FakeSessionManager(const std::string& address, std::vector<Inhibitor> list)
    : FakeDbusService(address, "org.gnome.SessionManager"), inhibitors(std::move(list)) {
    connection_->call([this](sd_bus* bus) {
        slots_.emplace_back();
        check(sd_bus_add_object_vtable(bus, slots_.back().out(), "/org/gnome/SessionManager",
                                       "org.gnome.SessionManager", kSessionManagerVtable, this),
              "vtable");
        // One object per inhibitor, at the same one-based paths GetInhibitors reports. They all
        // share kInhibitorVtable and this, so handlers work out the entry from the call's path.
        // The set of objects is fixed at construction.
        for (std::size_t i = 0; i < inhibitors.size(); ++i) {
            const std::string path = "/org/gnome/SessionManager/Inhibitor" + std::to_string(i + 1);
            slots_.emplace_back();
            check(sd_bus_add_object_vtable(bus, slots_.back().out(), path.c_str(), "org.gnome.SessionManager.Inhibitor",
                                           kInhibitorVtable, this),
                  "vtable");
        }
        check(sd_bus_request_name(bus, name_.c_str(), 0), "RequestName");
    });
}

// ---- Impostor ----

Impostor::Impostor(const std::string& address) : connection_(connect(address)) {}

namespace {
// With a destination the signal is unicast to that one client; without it, it is broadcast. The
// message is released here, so callers must not use it afterwards.
void sendBuilt(sd_bus* bus, sd_bus_message* m, const std::optional<std::string>& destination) {
    if (destination) check(sd_bus_message_set_destination(m, destination->c_str()), "destination");
    check(sd_bus_send(bus, m, nullptr), "send");
    sd_bus_message_unref(m);
    roundTrip(bus);
}
}  // namespace

void Impostor::sendPropertiesChanged(const std::string& path, const std::string& interface,
                                     const std::string& property, bool value,
                                     const std::optional<std::string>& destination) {
    connection_->call([&](sd_bus* bus) {
        sd_bus_message* m = nullptr;
        check(sd_bus_message_new_signal(bus, &m, path.c_str(), "org.freedesktop.DBus.Properties", "PropertiesChanged"),
              "signal");
        check(sd_bus_message_append(m, "s", interface.c_str()), "append");
        // In sd-bus an array is appended with its element count first, here 1, followed by that
        // many key and variant pairs.
        check(sd_bus_message_append(m, "a{sv}", 1, property.c_str(), "b", static_cast<int>(value)), "append");
        // An empty invalidated-properties list, giving the standard "sa{sv}as" body.
        check(sd_bus_message_append(m, "as", 0), "append");
        sendBuilt(bus, m, destination);
    });
}

void Impostor::sendPrepareForSleep(bool start, const std::optional<std::string>& destination) {
    connection_->call([&](sd_bus* bus) {
        sd_bus_message* m = nullptr;
        check(sd_bus_message_new_signal(bus, &m, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                        "PrepareForSleep"),
              "signal");
        check(sd_bus_message_append(m, "b", static_cast<int>(start)), "append");
        sendBuilt(bus, m, destination);
    });
}

void Impostor::sendActiveChanged(const std::string& name, bool active, const std::optional<std::string>& destination) {
    connection_->call([&](sd_bus* bus) {
        sd_bus_message* m = nullptr;
        // Uses the same path and interface as FakeScreenSaver, so the receiver cannot tell the two
        // apart by object path or interface alone.
        check(sd_bus_message_new_signal(bus, &m, FakeScreenSaver::pathFor(name).c_str(), name.c_str(), "ActiveChanged"),
              "signal");
        check(sd_bus_message_append(m, "b", static_cast<int>(active)), "append");
        sendBuilt(bus, m, destination);
    });
}

void Impostor::sendSettingChanged(std::uint32_t scheme, const std::optional<std::string>& destination) {
    connection_->call([&](sd_bus* bus) {
        sd_bus_message* m = nullptr;
        check(sd_bus_message_new_signal(bus, &m, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                        "SettingChanged"),
              "signal");
        // Matches the body of FakePortal::setColorScheme, but it comes from a connection that does
        // not own the portal name.
        check(sd_bus_message_append(m, "ssv", "org.freedesktop.appearance", "color-scheme", "u", scheme), "append");
        sendBuilt(bus, m, destination);
    });
}

std::vector<std::string> Impostor::otherClients() {
    return connection_->call([this](sd_bus* bus) {
        std::vector<std::string> out;
        char** names = nullptr;
        check(sd_bus_list_names(bus, &names, nullptr), "ListNames");
        // Only unique names (starting with ':') are kept, and this connection's own name is
        // skipped. Each string and then the array are freed, because sd_bus_list_names hands
        // ownership to the caller.
        for (char** n = names; n && *n; ++n) {
            if ((*n)[0] == ':' && connection_->uniqueName() != *n) out.emplace_back(*n);
            free(*n);
        }
        free(names);
        return out;
    });
}

}  // namespace halvane::fakes
