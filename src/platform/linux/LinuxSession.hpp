#pragma once
// LinuxSession: the Session port on a Linux desktop.
//
// - logind on the system bus: the login session's LockedHint (screen locked / unlocked) and Active
//   (session became active / resigned active) properties, followed through PropertiesChanged on the
//   session's object. The session is the one logind resolves as "auto" (ours, or the user's graphical
//   session when we run outside one). Events are the changes from the values read at start; the values
//   themselves are not reported.
// - The desktop's screen saver on the session bus: ActiveChanged(true/false) of org.freedesktop.ScreenSaver
//   and of org.gnome.ScreenSaver, reported as locked / unlocked.
//
// Trust: every signal is accepted only when its sender is the current owner of the well-known name it
// belongs to (org.freedesktop.login1, org.freedesktop.ScreenSaver, org.gnome.ScreenSaver), followed
// through the bus driver's NameOwnerChanged. A signal sent by anyone else, broadcast or addressed to us,
// changes nothing: otherwise any local process could darken every display or fake an unlock. When logind
// restarts (a new owner) the session is looked up and read again.
//
// Threads: each bus has its connection thread (DbusConnection); observers are called on the delivery
// strand through ObserverList. Either bus may be missing: that half then never fires.

#include <memory>
#include <string>

#include "platform/ObserverList.hpp"
#include "platform/Session.hpp"
#include "platform/linux/DbusConnection.hpp"

namespace halvane::platform {

class LinuxSession final : public Session {
public:
    static constexpr const char* kLogindName = "org.freedesktop.login1";

    // Opens the system and the session bus of this user.
    static std::unique_ptr<LinuxSession> open(rt::Strand& deliveryStrand);
    // On given connections (tests, or shared ones); either may be null.
    LinuxSession(rt::Strand& deliveryStrand, std::unique_ptr<DbusConnection> systemBus,
                 std::unique_ptr<DbusConnection> sessionBus);
    ~LinuxSession() override;
    LinuxSession(const LinuxSession&) = delete;
    LinuxSession& operator=(const LinuxSession&) = delete;

    ObserverToken addObserver(Observer observer) override { return observers_.add(std::move(observer)); }
    void removeObserver(ObserverToken token) override { observers_.remove(token); }

    // The logind session object followed (empty when none was found); for tests and diagnostics.
    std::string sessionPath() const;

private:
    struct Logind;
    struct ScreenSavers;

    ObserverList<SessionEvent> observers_;
    std::unique_ptr<DbusConnection> systemBus_;
    std::unique_ptr<DbusConnection> sessionBus_;
    std::unique_ptr<Logind> logind_;          // lives on the system bus thread
    std::unique_ptr<ScreenSavers> savers_;    // lives on the session bus thread
};

}  // namespace halvane::platform
