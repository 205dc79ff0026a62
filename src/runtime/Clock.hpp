#pragma once

#include "runtime/Time.hpp"

namespace halvane::rt {

// The one source of time. `now()` is monotonic and continuous (it counts time the machine spent
// asleep); `wallSeconds()` is seconds since 1 January 1970 UTC, used for persisted dates.
// Implementations are safe to call from any thread.
class Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    virtual double wallSeconds() const = 0;
};

// The machine's clocks: CLOCK_BOOTTIME for monotonic time, CLOCK_REALTIME for wall time.
class SystemClock final : public Clock {
public:
    TimePoint now() const override;
    double wallSeconds() const override;
    static SystemClock& instance();
};

}  // namespace halvane::rt
