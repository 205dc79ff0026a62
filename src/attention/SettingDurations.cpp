/*
 * Both functions end in settingDuration, so every duration read from settings passes the same NaN
 * and clamp rules.
 */
#include "attention/SettingDurations.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

namespace halvane::attention {

rt::Duration settingDuration(double seconds, double defaultSeconds) {
    if (std::isnan(seconds)) seconds = defaultSeconds;
    return rt::seconds(std::clamp(seconds, 0.0, kMaxSettingSeconds));
}

rt::Duration millisecondsSetting(const std::optional<rt::Value>& stored, double defaultMilliseconds) {
    // The default goes through the same clamp, so a negative default becomes zero.
    if (!stored) return settingDuration(defaultMilliseconds / 1000.0, defaultMilliseconds / 1000.0);
    const double* d = std::get_if<double>(&stored->v);
    // Only a stored double can be NaN; other types go straight to toInteger. Stored 1500.7 becomes
    // 1500 ms, so 1.5 s; 2e9 becomes 2e6 s, clamped to 86400 s.
    const double milliseconds = d && std::isnan(*d) ? defaultMilliseconds
                                                    : static_cast<double>(rt::DefaultsStore::toInteger(*stored));
    return settingDuration(milliseconds / 1000.0, defaultMilliseconds / 1000.0);
}

}  // namespace halvane::attention
