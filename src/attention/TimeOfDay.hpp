#pragma once
// CircadianClock and DayNightMonitor: the time of day as signals.
//
// CircadianClock publishes a brightness target (percent) that follows the day: "circadianPeak" during the
// day, "circadianTrough" at night, and 30-minute linear ramps centred on the day start and the night start
// (minutes after local midnight). The morning ramp is checked before the evening ramp. Outside both ramps
// day or night follows the schedule rule (day from the day start up to the night start, across midnight
// when the night starts earlier; equal starts mean night all day), which is the plateau between the ramps
// whenever the ramps do not overlap and stays right when they do. Stored start minutes outside 0...1439
// (negative ones included) are taken modulo a day. With peak equal to trough there is no target (none).
// The target is assigned at every computation (start, then every 60 s), also when unchanged.
//
// DayNightMonitor publishes whether it is night, only on change: from the schedule rule above when
// "dayNightSource" is exactly "schedule", else from the desktop's dark appearance. It recomputes at start,
// every 60 s, at once when the appearance changes, and whenever recompute() is called (the settings do
// after changing the source).
//
// Both: owned by a std::shared_ptr (timers and observers hold them weakly); main strand only.

#include <functional>
#include <memory>
#include <optional>

#include "platform/Appearance.hpp"
#include "runtime/Published.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/Scheduler.hpp"
#include "settings/SettingsStore.hpp"

namespace halvane::attention {

// Minutes after local midnight (0...1439), seconds ignored.
using MinuteOfDayFn = std::function<int()>;
// The local time of the runtime's wall clock.
MinuteOfDayFn localMinuteOfDay(const rt::Runtime& runtime);

inline constexpr int kMinutesPerDay = 1440;
inline constexpr int kRampMinutes = 30;

// A stored number of minutes taken modulo a day, into 0...1439.
int normalisedMinutes(std::int64_t minutes);
// Night by the schedule rule, at minute m with day start d and night start n (all 0...1439).
bool scheduleIsNight(int m, int d, int n);
// The circadian target at minute m (see CircadianClock); none when peak equals trough.
std::optional<int> circadianTarget(int m, int dayStart, int nightStart, std::int64_t peak, std::int64_t trough);
// From a to b at fraction t (clamped to 0...1), rounded half away from zero.
int interpolate(std::int64_t a, std::int64_t b, double t);

class CircadianClock : public std::enable_shared_from_this<CircadianClock> {
public:
    static constexpr rt::Duration kInterval = std::chrono::seconds(60);
    static constexpr rt::Duration kTolerance = std::chrono::seconds(5);

    CircadianClock(rt::Runtime& runtime, settings::SettingsStore& settings, MinuteOfDayFn minuteOfDay = {});
    CircadianClock(const CircadianClock&) = delete;
    CircadianClock& operator=(const CircadianClock&) = delete;

    void startMonitoring();
    const rt::Published<std::optional<int>>& target() const { return target_; }

private:
    void recompute();

    rt::Runtime& runtime_;
    settings::SettingsStore& settings_;
    MinuteOfDayFn minuteOfDay_;
    rt::Published<std::optional<int>> target_{std::nullopt, rt::PublishMode::everyAssignment};
    rt::Timer timer_;
};

class DayNightMonitor : public std::enable_shared_from_this<DayNightMonitor> {
public:
    static constexpr rt::Duration kInterval = std::chrono::seconds(60);
    static constexpr rt::Duration kTolerance = std::chrono::seconds(5);

    DayNightMonitor(rt::Runtime& runtime, settings::SettingsStore& settings, platform::Appearance& appearance,
                    MinuteOfDayFn minuteOfDay = {});
    ~DayNightMonitor();
    DayNightMonitor(const DayNightMonitor&) = delete;
    DayNightMonitor& operator=(const DayNightMonitor&) = delete;

    void startMonitoring();
    void stopMonitoring();
    // Recomputes now; publishes isNight only when it changes.
    void recompute();

    const rt::Published<bool>& isNight() const { return isNight_; }

private:
    bool scheduleIsNightNow() const;

    rt::Runtime& runtime_;
    settings::SettingsStore& settings_;
    platform::Appearance& appearance_;
    MinuteOfDayFn minuteOfDay_;
    rt::Published<bool> isNight_{false};
    platform::Appearance::ObserverToken appearanceObservation_ = platform::Appearance::kInvalidObserver;
    rt::Timer timer_;
};

}  // namespace halvane::attention
