/*
 * Turns logind session state and screen-saver signals into SessionEvent notifications through
 * observers_. Logind follows the session that GetSession("auto") returns: it reads LockedHint and
 * Active, listens for PropertiesChanged on that object, and re-attaches when the logind name gets
 * a new owner. ScreenSavers listens for ActiveChanged from the freedesktop and GNOME screen-saver
 * names. Both watchers are created and destroyed inside DbusConnection::call on their own bus, and
 * each signal handler checks the sender against the name's current owner before acting.
 */
#include "platform/linux/LinuxSession.hpp"

#include <cstring>
#include <optional>
#include <vector>

#include "runtime/Log.hpp"

namespace halvane::platform {

namespace {

const rt::Log& sessionLog() {
    static const rt::Log log("session");
    return log;
}

constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";

// Returns nullopt when the property cannot be read, so callers see "unknown" rather than false.
std::optional<bool> getBoolProperty(sd_bus* bus, const std::string& destination, const std::string& path,
                                    const char* interface, const char* property) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int value = 0;
    const int r = sd_bus_get_property_trivial(bus, destination.c_str(), path.c_str(), interface, property, &error,
                                              'b', &value);
    sd_bus_error_free(&error);
    if (r < 0) return std::nullopt;
    return value != 0;
}

}  // namespace

// ---- logind ----------------------------------------------------------------------------------------------

struct LinuxSession::Logind {
    Logind(sd_bus* bus, const ObserverList<SessionEvent>& observers)
        : bus(bus), observers(observers), owner(bus, kLogindName, [this](const std::string& now) {
              // An empty new owner means logind left the bus; the old path and match are kept
              // until a new owner appears.
              if (!now.empty()) attach();
          }) {
        // The first attach sets locked and active without notifying, so observers only hear of
        // later changes.
        attach();
    }

    // Finds our session at the current owner, reads its state and follows its changes.
    void attach() {
        if (owner.owner().empty()) return;  // keep following the old path until a new logind answers
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        // Addressed to the unique name: the answer comes from the owner we check signals against.
        int r = sd_bus_call_method(bus, owner.owner().c_str(), "/org/freedesktop/login1",
                                   "org.freedesktop.login1.Manager", "GetSession", &error, &reply, "s", "auto");
        const char* object = nullptr;
        if (r >= 0) r = sd_bus_message_read(reply, "o", &object);
        if (r < 0 || !object) {
            sessionLog().notice("no login session to follow: %s", error.message ? error.message : "no answer");
            sd_bus_error_free(&error);
            sd_bus_message_unref(reply);
            return;
        }
        // samePath requires an existing match, so on the first successful attach the rule is
        // added.
        const bool samePath = match && path == object;
        path = object;
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        // After a logind restart both values are overwritten directly, so a change that happened
        // across the restart sends no event.
        locked = getBoolProperty(bus, owner.owner(), path, kSessionInterface, "LockedHint");
        active = getBoolProperty(bus, owner.owner(), path, kSessionInterface, "Active");
        // The same session object keeps its match: removing and adding it again would lose a change sent
        // in between.
        if (samePath) return;

        // The rule only narrows delivery to this path and the Session interface;
        // onPropertiesChanged still checks the unique sender and the path itself.
        const std::string rule = "type='signal',sender='" + std::string(kLogindName) + "',path='" + path +
                                 "',interface='" + kPropertiesInterface + "',member='PropertiesChanged',arg0='" +
                                 kSessionInterface + "'";
        r = sd_bus_add_match(bus, match.out(), rule.c_str(), &Logind::onPropertiesChanged, this);
        if (r < 0) sessionLog().error("cannot follow the login session: %s", std::strerror(-r));
    }

    static int onPropertiesChanged(sd_bus_message* message, void* userdata, sd_bus_error*) {
        auto* self = static_cast<Logind*>(userdata);
        // Returning 0 lets sd-bus pass the message on to any other handler; ignored and handled
        // signals are treated alike.
        if (!self->owner.isFromOwner(message)) return 0;  // not logind: ignored
        const char* objectPath = sd_bus_message_get_path(message);
        if (!objectPath || self->path != objectPath) return 0;
        self->read(message);
        return 0;
    }

    // Parses the PropertiesChanged body (s a{sv} as). Any malformed part ends the read without an
    // event, even for values already parsed.
    void read(sd_bus_message* message) {
        const char* interface = nullptr;
        if (sd_bus_message_read(message, "s", &interface) < 0 || !interface ||
            std::strcmp(interface, kSessionInterface) != 0) {
            return;
        }
        std::optional<bool> newLocked, newActive;
        std::vector<std::string> invalidated;
        if (sd_bus_message_enter_container(message, 'a', "{sv}") < 0) return;
        while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
            const char* name = nullptr;
            if (sd_bus_message_read(message, "s", &name) < 0 || !name) return;
            std::optional<bool>* target = nullptr;
            if (std::strcmp(name, "LockedHint") == 0) target = &newLocked;
            if (std::strcmp(name, "Active") == 0) target = &newActive;
            int value = 0;
            // Only LockedHint and Active variants that hold a boolean are taken; every other
            // variant is skipped so parsing can continue.
            if (target && sd_bus_message_enter_container(message, 'v', "b") > 0) {
                if (sd_bus_message_read(message, "b", &value) < 0) return;
                *target = value != 0;
                if (sd_bus_message_exit_container(message) < 0) return;
            } else if (sd_bus_message_skip(message, "v") < 0) {
                return;
            }
            if (sd_bus_message_exit_container(message) < 0) return;
        }
        if (sd_bus_message_exit_container(message) < 0) return;
        // The invalidated list is optional: if it cannot be entered, the changed values alone are
        // used.
        if (sd_bus_message_enter_container(message, 'a', "s") >= 0) {
            const char* name = nullptr;
            while (sd_bus_message_read(message, "s", &name) > 0) {
                if (name) invalidated.emplace_back(name);
            }
        }
        // Invalidated properties carry no value, so they are fetched again; a failed fetch gives
        // nullopt and sends no event.
        for (const std::string& name : invalidated) {
            if (name == "LockedHint") newLocked = getBoolProperty(bus, owner.owner(), path, kSessionInterface, "LockedHint");
            if (name == "Active") newActive = getBoolProperty(bus, owner.owner(), path, kSessionInterface, "Active");
        }
        // An event goes out on a change from the stored value, or when the stored value was
        // unknown: locked nullopt and newLocked false sends screenUnlocked.
        if (newLocked && newLocked != locked) {
            locked = newLocked;
            observers.notify(*newLocked ? SessionEvent::screenLocked : SessionEvent::screenUnlocked);
        }
        if (newActive && newActive != active) {
            active = newActive;
            observers.notify(*newActive ? SessionEvent::sessionBecameActive : SessionEvent::sessionResignedActive);
        }
    }

    sd_bus* bus;
    const ObserverList<SessionEvent>& observers;
    DbusNameOwner owner;
    DbusSlot match;
    // The session object path; empty until the first successful GetSession, and read by
    // sessionPath().
    std::string path;
    // nullopt while unknown, either before attach or after a failed property read.
    std::optional<bool> locked;
    std::optional<bool> active;
};

// ---- screen savers ----------------------------------------------------------------------------------------

struct LinuxSession::ScreenSavers {
    struct Saver {
        Saver(sd_bus* bus, const char* name, const char* path, const ObserverList<SessionEvent>& observers)
            : owner(bus, name), observers(observers) {
            const std::string rule = std::string("type='signal',sender='") + name + "',path='" + path +
                                     "',interface='" + name + "',member='ActiveChanged'";
            const int r = sd_bus_add_match(bus, match.out(), rule.c_str(), &Saver::onActiveChanged, this);
            if (r < 0) sessionLog().error("cannot follow %s: %s", name, std::strerror(-r));
        }
        static int onActiveChanged(sd_bus_message* message, void* userdata, sd_bus_error*) {
            auto* self = static_cast<Saver*>(userdata);
            // The signal is accepted only from the name's current unique owner.
            if (!self->owner.isFromOwner(message)) return 0;  // an impostor: ignored
            int active = 0;
            if (sd_bus_message_read(message, "b", &active) < 0) return 0;
            // No state is kept here: every ActiveChanged sends an event, even one that repeats the
            // last.
            self->observers.notify(active ? SessionEvent::screenLocked : SessionEvent::screenUnlocked);
            return 0;
        }
        DbusNameOwner owner;
        const ObserverList<SessionEvent>& observers;
        DbusSlot match;
    };

    // Both names are watched whether or not they have an owner; a name without one simply sends
    // nothing.
    ScreenSavers(sd_bus* bus, const ObserverList<SessionEvent>& observers)
        : freedesktop(bus, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", observers),
          gnome(bus, "org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", observers) {}

    Saver freedesktop;
    Saver gnome;
};

// ---- LinuxSession -----------------------------------------------------------------------------------------

std::unique_ptr<LinuxSession> LinuxSession::open(rt::Strand& deliveryStrand) {
    std::string error;
    auto system = DbusConnection::open(DbusConnection::Bus::system, &error);
    if (!system) sessionLog().notice("system bus: %s", error.c_str());
    auto session = DbusConnection::open(DbusConnection::Bus::session, &error);
    if (!session) sessionLog().notice("session bus: %s", error.c_str());
    return std::make_unique<LinuxSession>(deliveryStrand, std::move(system), std::move(session));
}

LinuxSession::LinuxSession(rt::Strand& deliveryStrand, std::unique_ptr<DbusConnection> systemBus,
                           std::unique_ptr<DbusConnection> sessionBus)
    : observers_(deliveryStrand), systemBus_(std::move(systemBus)), sessionBus_(std::move(sessionBus)) {
    // Each watcher is built inside its bus's call because its matches and owner tracking use that
    // sd_bus. A missing bus leaves its pointer null.
    if (systemBus_) systemBus_->call([this](sd_bus* bus) { logind_ = std::make_unique<Logind>(bus, observers_); });
    if (sessionBus_) sessionBus_->call([this](sd_bus* bus) { savers_ = std::make_unique<ScreenSavers>(bus, observers_); });
}

// Each watcher is reset inside its own bus's call while that connection still exists, since member
// destruction only follows this body.
LinuxSession::~LinuxSession() {
    // The watchers' slots belong to their bus threads.
    if (systemBus_) systemBus_->call([this](sd_bus*) { logind_.reset(); });
    if (sessionBus_) sessionBus_->call([this](sd_bus*) { savers_.reset(); });
}

std::string LinuxSession::sessionPath() const {
    if (!systemBus_) return {};
    // The path is copied inside the bus call, the same context in which Logind sets it. It is
    // empty without a system bus or a Logind watcher.
    return systemBus_->call([this](sd_bus*) { return logind_ ? logind_->path : std::string(); });
}

}  // namespace halvane::platform
