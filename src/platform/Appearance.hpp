#pragma once
// Appearance: whether the desktop asks applications for a dark appearance, and when that changes.
//
// isDark() answers the desktop's current preference: true only when the desktop prefers dark; a light
// preference, no preference and a preference that cannot be read all answer false.
//
// Threads: called on the main strand; answers at once (a backend keeps the last value its service sent).
// Observers are called on the strand the backend was given at construction (the main strand), never
// inside addObserver, whenever the preference may have changed; receivers read isDark() again. After
// removeObserver returns (called on that strand) the observer is not called again.
//
// Unsupported backends (no settings service): never dark; registrations succeed and never fire.

#include <cstdint>
#include <functional>

namespace halvane::platform {

class Appearance {
public:
    using ObserverToken = std::uint64_t;
    static constexpr ObserverToken kInvalidObserver = 0;
    using Observer = std::function<void()>;

    virtual ~Appearance() = default;

    virtual bool isDark() const = 0;
    virtual ObserverToken addObserver(Observer observer) = 0;
    virtual void removeObserver(ObserverToken token) = 0;
};

}  // namespace halvane::platform
