#pragma once
// Session: the port that tells the program when the screen locks and unlocks and when the login session
// stops or starts being the active one (another user switched in, the session moved to another seat or
// virtual terminal). The presence monitor turns these into whether the user is at the machine.
//
// Only changes are reported; nothing here answers what the state is now. A backend may report the same
// event twice in a row (two sources announcing one lock); receivers treat a repeat as no change.
//
// Trust: a backend reports an event only when it comes from the service that owns the state (on Linux the
// current owner of the service's well-known bus name, checked on every message). Any other local process
// could otherwise darken every display or fake an unlock.
//
// Threads: add/remove are called on the main strand. Observers are called on the strand the backend was
// given at construction (the main strand), never inside addObserver; after removeObserver returns (called
// on that strand) the observer is not called again. Removing an unknown token does nothing.
//
// Unsupported backends (no session service reachable): registrations succeed and never fire.

#include <cstdint>
#include <functional>

namespace halvane::platform {

enum class SessionEvent {
    screenLocked,
    screenUnlocked,
    sessionResignedActive,  // the login session is no longer the active one
    sessionBecameActive,
};
const char* toString(SessionEvent event);

class Session {
public:
    using ObserverToken = std::uint64_t;
    static constexpr ObserverToken kInvalidObserver = 0;
    using Observer = std::function<void(SessionEvent event)>;

    virtual ~Session() = default;

    virtual ObserverToken addObserver(Observer observer) = 0;
    virtual void removeObserver(ObserverToken token) = 0;
};

}  // namespace halvane::platform
