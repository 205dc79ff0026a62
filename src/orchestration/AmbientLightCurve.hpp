#pragma once
// AmbientLightCurve: the lit level that follows the room's light under the ambient presets. Piecewise
// linear through (50 lux, 15 %), (500 lux, 60 %) and (3000 lux, 100 %), flat outside; a reading that is
// not a number gives 100 %. Pure.

namespace halvane::orchestration {

inline constexpr double kAmbientDarkLux = 50.0;
inline constexpr double kAmbientIndoorLux = 500.0;
inline constexpr double kAmbientBrightLux = 3000.0;

// A level from 15 to 100, rounded to the nearest integer, halves away from zero:
//   below 50 lux -> 15; 50 up to 500 -> 15 + (lux - 50) / 450 * 45; 500 up to 3000 -> 60 + (lux - 500) /
//   2500 * 40; 3000 and above, or NaN -> 100.
int luxToBrightness(double lux);

}  // namespace halvane::orchestration
