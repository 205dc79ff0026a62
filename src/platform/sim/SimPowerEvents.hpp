#pragma once
// SimPowerEvents: scripted sleep and wake for tests and the simulated desk. sleep() announces a sleep to
// the observer on the main strand and records when its hold is released (virtual time); wake() announces
// the wake-up. Main strand only.

#include <memory>
#include <optional>

#include "platform/PowerEvents.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/Time.hpp"

namespace halvane::platform::sim {

class SimPowerEvents : public PowerEvents {
public:
    explicit SimPowerEvents(rt::Runtime& runtime);
    ~SimPowerEvents() override;

    rt::Subscription observe(Observer observer) override;

    // Posts the will-sleep announcement to the main strand.
    void sleep();
    // Posts the did-wake announcement to the main strand.
    void wake();

    bool isObserved() const;
    // Whether the hold of the last announced sleep is still unreleased.
    bool isSleepHeld() const;
    // When the hold of the last announced sleep was released (none: not yet, or no sleep announced).
    std::optional<rt::TimePoint> lastReleaseAt() const;

private:
    struct State;
    rt::Runtime& runtime_;
    std::shared_ptr<State> state_;
};

}  // namespace halvane::platform::sim
