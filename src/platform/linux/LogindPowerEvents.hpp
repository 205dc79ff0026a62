#pragma once
// LogindPowerEvents: sleep and wake from logind on the system bus (PowerEvents.hpp has the contract).
//
// - At start it takes a "delay" inhibitor lock on "sleep" (Manager.Inhibit), so that logind waits for
//   us before the machine sleeps, up to its InhibitDelayMaxSec.
// - PrepareForSleep(true) from the current owner of org.freedesktop.login1 becomes willSleep on the main
//   strand with a hold; releasing the hold closes the lock's descriptor, which lets sleep proceed.
// - PrepareForSleep(false) from that owner takes the lock again, then becomes didWake on the main strand.
// - A PrepareForSleep from any other sender is ignored: another local process must not make us believe
//   the machine sleeps or woke.
// Without logind (no system bus, no such name) nothing is delivered; that is logged once.

#include <memory>

#include "platform/PowerEvents.hpp"
#include "platform/linux/DbusConnection.hpp"
#include "runtime/Runtime.hpp"

namespace halvane::platform {

class LogindPowerEvents : public PowerEvents {
public:
    // Who we are in logind's list of inhibitors.
    static constexpr const char* kInhibitWho = "Halvane";
    static constexpr const char* kInhibitWhy = "Bringing displays back to their levels before sleep";

    // `systemBus` is owned from now on; nullptr gives a backend that delivers nothing.
    LogindPowerEvents(rt::Runtime& runtime, std::unique_ptr<DbusConnection> systemBus);
    ~LogindPowerEvents() override;

    rt::Subscription observe(Observer observer) override;

    // Whether the delay lock is held now (tests and diagnostics). Any thread.
    bool holdsDelayLock() const;

private:
    struct State;
    std::shared_ptr<State> state_;
    std::unique_ptr<DbusConnection> bus_;
};

}  // namespace halvane::platform
