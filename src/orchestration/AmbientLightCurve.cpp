/*
 * Maps a lux reading to a brightness percent along two linear segments.
 */
#include "orchestration/AmbientLightCurve.hpp"

#include <cmath>

namespace halvane::orchestration {

int luxToBrightness(double lux) {
    // NaN fails every comparison, so it is caught first.
    if (std::isnan(lux) || lux >= kAmbientBrightLux) return 100;
    if (lux < kAmbientDarkLux) return 15;
    // 275 lux: 15 + 225 / 450 × 45 = 37.5, rounded to 38.
    double level = lux < kAmbientIndoorLux
                       ? 15.0 + (lux - kAmbientDarkLux) / (kAmbientIndoorLux - kAmbientDarkLux) * 45.0
                       : 60.0 + (lux - kAmbientIndoorLux) / (kAmbientBrightLux - kAmbientIndoorLux) * 40.0;
    return static_cast<int>(std::round(level));  // std::round rounds halves away from zero
}

}  // namespace halvane::orchestration
