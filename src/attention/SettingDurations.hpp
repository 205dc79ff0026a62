#pragma once
// Durations read from settings that a user, a sync tool or a damaged file may have set to anything.
// A stored number that is not a number means the default; anything else is clamped to 0 ... 1 day, so a
// huge or infinite value can never overflow the clock and a negative one means "at once".

#include <optional>

#include "runtime/DefaultsStore.hpp"
#include "runtime/Time.hpp"

namespace halvane::attention {

inline constexpr double kMaxSettingSeconds = 86400.0;

// Seconds as read from a setting to a duration, by the rule above.
rt::Duration settingDuration(double seconds, double defaultSeconds);

// A setting stored as integer milliseconds: absent or a stored NaN means the default; other values are
// read as the settings store reads integers (a fraction truncated, a huge number saturated), then clamped.
rt::Duration millisecondsSetting(const std::optional<rt::Value>& stored, double defaultMilliseconds);

}  // namespace halvane::attention
