#pragma once
// What the monitors' timers and observers hold of their monitor: a weak handle, so that nothing they
// schedule runs for a monitor that is gone.

#include <memory>
#include <stdexcept>
#include <string>

#include "runtime/Runtime.hpp"
#include "runtime/Scheduler.hpp"

namespace halvane::attention {

// The monitor's weak handle. Throws std::logic_error naming the monitor when no std::shared_ptr owns it
// yet (a start before that would schedule work nothing can hold).
template <class Monitor>
std::weak_ptr<Monitor> weakOwner(Monitor& monitor, const char* name) {
    std::weak_ptr<Monitor> weak = monitor.weak_from_this();
    if (weak.expired()) throw std::logic_error(std::string(name) + " must be owned by a std::shared_ptr before it starts");
    return weak;
}

// A repeating timer on `strand` calling `(monitor.*method)()` every `interval` while the monitor lives.
template <class Monitor>
rt::Timer repeatWhileAlive(rt::Strand& strand, std::weak_ptr<Monitor> monitor, void (Monitor::*method)(),
                           rt::Duration interval, rt::Duration tolerance) {
    return rt::Scheduler::repeating(
        strand, interval,
        [monitor = std::move(monitor), method] {
            if (auto self = monitor.lock()) ((*self).*method)();
        },
        tolerance);
}

// The same for the polls of the desk (window lists, the focused window, media): ticks on the multiples of
// `interval` (rt::Scheduler::aligned), so that polls of 0.5, 1 and 2 s share their wake-ups whenever each
// started.
template <class Monitor>
rt::Timer pollWhileAlive(rt::Strand& strand, std::weak_ptr<Monitor> monitor, void (Monitor::*method)(),
                         rt::Duration interval, rt::Duration tolerance) {
    return rt::Scheduler::aligned(
        strand, interval,
        [monitor = std::move(monitor), method] {
            if (auto self = monitor.lock()) ((*self).*method)();
        },
        tolerance);
}

}  // namespace halvane::attention
