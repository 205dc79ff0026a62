#pragma once
// Time units of the whole system: durations in nanoseconds, monotonic time points on a clock that keeps
// counting while the machine sleeps, and wall time as seconds since 1970 for anything persisted.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

namespace halvane::rt {

using Duration = std::chrono::nanoseconds;

// Tag clock for monotonic time points. It has no now(): time is always read through a Clock object,
// so that tests can run on virtual time.
struct MonotonicClock {
    using duration = Duration;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<MonotonicClock, Duration>;
    static constexpr bool is_steady = true;
};
using TimePoint = MonotonicClock::time_point;

// Seconds as a double (the unit of every stored duration) to a Duration. NaN reads as zero, and values
// beyond what a Duration holds saturate, so a corrupt setting can never cause undefined behaviour.
constexpr Duration seconds(double s) {
    if (s != s) return Duration::zero();
    constexpr double maxSeconds = static_cast<double>(std::numeric_limits<Duration::rep>::max()) / 1e9;
    if (s >= maxSeconds) return Duration::max();
    if (s <= -maxSeconds) return Duration::min();
    return Duration(static_cast<Duration::rep>(s * 1e9));
}

// A stored duration in seconds where it enters timing: not a number or negative is zero, and anything
// longer than `longest` is `longest`.
constexpr Duration clampedSeconds(double s, Duration longest) {
    if (!(s > 0.0)) return Duration::zero();
    const Duration d = seconds(s);
    return d > longest ? longest : d;
}

// t + d without overflow: saturates at the largest and smallest time points.
constexpr TimePoint addSaturating(TimePoint t, Duration d) {
    const Duration::rep base = t.time_since_epoch().count();
    const Duration::rep step = d.count();
    if (step > 0 && base > std::numeric_limits<Duration::rep>::max() - step) return TimePoint::max();
    if (step < 0 && base < std::numeric_limits<Duration::rep>::min() - step) return TimePoint::min();
    return t + d;
}

constexpr double toSeconds(Duration d) { return static_cast<double>(d.count()) / 1e9; }

// Seconds since the monotonic epoch of the clock (only differences are meaningful).
constexpr double toSeconds(TimePoint t) { return toSeconds(t.time_since_epoch()); }

using namespace std::chrono_literals;

}  // namespace halvane::rt
