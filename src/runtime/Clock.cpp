/*
 * Reads the boot-time and real-time system clocks as durations for monotonic and wall time.
 */
#include "runtime/Clock.hpp"

#include <ctime>

namespace halvane::rt {

namespace {
Duration readClock(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    // Seconds and nanoseconds are summed, so 2 s plus 500000000 ns gives 2.5 s.
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}
}  // namespace

TimePoint SystemClock::now() const { return TimePoint(readClock(CLOCK_BOOTTIME)); }

double SystemClock::wallSeconds() const { return toSeconds(readClock(CLOCK_REALTIME)); }

SystemClock& SystemClock::instance() {
    static SystemClock clock;
    return clock;
}

}  // namespace halvane::rt
