/*
 * Turns the local minute of the day and the circadian settings into two published signals: a
 * brightness target that ramps between trough and peak around the day and night starts, and a
 * night flag taken from the schedule or from the desktop appearance. The free functions work on
 * minutes already normalised to 0...1439. Each class re-reads clock and settings in recompute(),
 * which startMonitoring() runs once and then repeats on a 60 s timer that holds the owner weakly.
 */
#include "attention/TimeOfDay.hpp"

#include <cmath>
#include <ctime>

#include "attention/MonitorLifetime.hpp"
#include "runtime/Clock.hpp"

namespace halvane::attention {

namespace {

// Whether m lies in [s, e), a window that wraps past midnight when s > e.
bool inWindow(int m, int s, int e) { return s <= e ? (s <= m && m < e) : (m >= s || m < e); }

// Same modulo-a-day rule as normalisedMinutes, for int offsets that may be negative: wrap(-15) =
// 1425, wrap(1450) = 10.
int wrap(int minutes) { return ((minutes % kMinutesPerDay) + kMinutesPerDay) % kMinutesPerDay; }

}  // namespace

MinuteOfDayFn localMinuteOfDay(const rt::Runtime& runtime) {
    // The function keeps a reference to the runtime, which must outlive it. Wall seconds are
    // floored before conversion, and a failed local-time conversion reads as minute 0.
    return [&runtime] {
        const std::time_t seconds = static_cast<std::time_t>(std::floor(runtime.clock().wallSeconds()));
        std::tm local{};
        if (!::localtime_r(&seconds, &local)) return 0;
        return local.tm_hour * 60 + local.tm_min;
    };
}

// Computed in 64 bits so that any stored value works: -30 gives 1410 and 1500 gives 60.
int normalisedMinutes(std::int64_t minutes) {
    return static_cast<int>(((minutes % kMinutesPerDay) + kMinutesPerDay) % kMinutesPerDay);
}

// Equal starts mean night all day. With d = 420 and n = 1320, day is 07:00-22:00; with d = 1320
// and n = 420, day runs from 22:00 through midnight to 07:00.
bool scheduleIsNight(int m, int d, int n) {
    if (d == n) return true;
    const bool day = d < n ? (d <= m && m < n) : (m >= d || m < n);
    return !day;
}

int interpolate(std::int64_t a, std::int64_t b, double t) {
    // Written as !(t > 0) so that a NaN fraction also clamps to 0.
    if (!(t > 0.0)) t = 0.0;
    if (t > 1.0) t = 1.0;
    const double v = static_cast<double>(a) + static_cast<double>(b - a) * t;
    return static_cast<int>(std::round(v));  // halves away from zero
}

std::optional<int> circadianTarget(int m, int dayStart, int nightStart, std::int64_t peak, std::int64_t trough) {
    if (peak == trough) return std::nullopt;
    const int half = kRampMinutes / 2;
    // Each ramp is centred on its start: dayStart 420 gives [405, 435), while dayStart 5 wraps to
    // [1430, 20).
    const int dS = wrap(dayStart - half), dE = wrap(dayStart + half);
    const int nS = wrap(nightStart - half), nE = wrap(nightStart + half);
    // The morning ramp wins where the two ramps overlap. Example: m = 420, dayStart 420, trough 20
    // and peak 80 give a fraction of 15/30 and a target of 50, while m = 405 gives 20.
    if (inWindow(m, dS, dE)) return interpolate(trough, peak, wrap(m - dS) / double(kRampMinutes));
    if (inWindow(m, nS, nE)) return interpolate(peak, trough, wrap(m - nS) / double(kRampMinutes));
    // Outside the ramps: the schedule says day or night. It equals the plateau [dE, nS) when the ramps do
    // not overlap; when they do (or the starts are equal) that window would call the night a day.
    return scheduleIsNight(m, dayStart, nightStart) ? static_cast<int>(trough) : static_cast<int>(peak);
}

// ---- CircadianClock ---------------------------------------------------------------------------------------

CircadianClock::CircadianClock(rt::Runtime& runtime, settings::SettingsStore& settings, MinuteOfDayFn minuteOfDay)
    : runtime_(runtime),
      settings_(settings),
      minuteOfDay_(minuteOfDay ? std::move(minuteOfDay) : localMinuteOfDay(runtime)) {}

void CircadianClock::startMonitoring() {
    std::weak_ptr<CircadianClock> weak = weakOwner(*this, "CircadianClock");
    // Cancelling first lets a repeated start replace the old timer, and the immediate recompute()
    // publishes a target before the first tick.
    timer_.cancel();
    recompute();
    timer_ = repeatWhileAlive(runtime_.mainStrand(), weak, &CircadianClock::recompute, kInterval, kTolerance);
}

void CircadianClock::recompute() {
    target_.set(circadianTarget(normalisedMinutes(minuteOfDay_()),
                                normalisedMinutes(settings_.circadianDayStartMinutes()),
                                normalisedMinutes(settings_.circadianNightStartMinutes()),
                                settings_.circadianPeak(), settings_.circadianTrough()));
}

// ---- DayNightMonitor --------------------------------------------------------------------------------------

DayNightMonitor::DayNightMonitor(rt::Runtime& runtime, settings::SettingsStore& settings,
                                 platform::Appearance& appearance, MinuteOfDayFn minuteOfDay)
    : runtime_(runtime),
      settings_(settings),
      appearance_(appearance),
      minuteOfDay_(minuteOfDay ? std::move(minuteOfDay) : localMinuteOfDay(runtime)) {}

DayNightMonitor::~DayNightMonitor() { stopMonitoring(); }

void DayNightMonitor::startMonitoring() {
    std::weak_ptr<DayNightMonitor> weak = weakOwner(*this, "DayNightMonitor");
    // Clears an earlier start, so a second call still leaves one observer and one timer.
    stopMonitoring();
    appearanceObservation_ = appearance_.addObserver([weak] {
        if (auto self = weak.lock()) self->recompute();
    });
    timer_ = repeatWhileAlive(runtime_.mainStrand(), weak, &DayNightMonitor::recompute, kInterval, kTolerance);
    recompute();
}

void DayNightMonitor::stopMonitoring() {
    if (appearanceObservation_ != platform::Appearance::kInvalidObserver) {
        appearance_.removeObserver(appearanceObservation_);
        appearanceObservation_ = platform::Appearance::kInvalidObserver;
    }
    timer_.cancel();
}

bool DayNightMonitor::scheduleIsNightNow() const {
    return scheduleIsNight(normalisedMinutes(minuteOfDay_()), normalisedMinutes(settings_.circadianDayStartMinutes()),
                           normalisedMinutes(settings_.circadianNightStartMinutes()));
}

void DayNightMonitor::recompute() {
    // Any source other than schedule uses the desktop's dark appearance, and isNight_ publishes
    // only when the value flips.
    const bool bySchedule = settings_.dayNightSource() == settings::DayNightSource::schedule;
    isNight_.set(bySchedule ? scheduleIsNightNow() : appearance_.isDark());
}

}  // namespace halvane::attention
