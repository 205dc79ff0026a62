#pragma once
// GammaDimming: how a level becomes gamma tables on the software path. Starting from the display's
// baseline tables (as they were before we changed them), the top of the range is scaled down to the level
// and the bottom is crushed to black, harder the lower the level, so that a dimmed screen loses its grey
// haze instead of only getting flatter:
//
//   b = max(level, kMinimumLevel) / 100          brightness factor (levels below 15 dim like 15)
//   c = (1 - b) x kCrushStrength                 share of the range, from black up, that becomes black
//   d = max(1 - c, kSmallestDivisor)
//   x -> max((x - c) / d, 0) x b                 for every entry x of every channel
//
// Baseline c becomes black and baseline 1.0 becomes b; c is 0 at level 100, 0.09 at 50, 0.153 at 15 and
// below. Computed in double precision, stored as 32-bit floats; the channels keep their lengths.
// Pure functions, callable from anywhere.

#include "platform/GammaTables.hpp"

namespace halvane::display {

class GammaDimming {
public:
    static constexpr int kMinimumLevel = 15;
    static constexpr double kCrushStrength = 0.18;
    static constexpr double kSmallestDivisor = 0.0001;

    // b for a level in percent. Levels above 100 count as 100, so that no entry can exceed 1.0.
    static double brightnessFactor(int level);
    // The dimmed tables for brightness factor b and crush strength (the formula above with c = (1 - b) x
    // crushStrength).
    static platform::GammaTable dimmedTable(const platform::GammaTable& baseline, double brightness,
                                            double crushStrength);
    // dimmedTable(baseline, brightnessFactor(level), kCrushStrength).
    static platform::GammaTable forLevel(const platform::GammaTable& baseline, int level);
};

}  // namespace halvane::display
