/*
 * Applies the header's formula: forLevel turns the level into the brightness factor and passes the
 * fixed crush strength to dimmedTable, which maps each entry of the three channels on its own.
 */
#include "display/GammaDimming.hpp"

#include <algorithm>

namespace halvane::display {

double GammaDimming::brightnessFactor(int level) {
    return static_cast<double>(std::clamp(level, kMinimumLevel, 100)) / 100.0;
}

platform::GammaTable GammaDimming::dimmedTable(const platform::GammaTable& baseline, double brightness,
                                               double crushStrength) {
    const double crush = (1.0 - brightness) * crushStrength;
    // Keeps the division finite when the crush reaches 1.
    const double divisor = std::max(1.0 - crush, kSmallestDivisor);
    auto dim = [&](const std::vector<float>& channel) {
        std::vector<float> out;
        out.reserve(channel.size());
        for (float x : channel) {
            // Example, level 50: b 0.5, c 0.09, d 0.91; x 0.5 becomes (0.41 / 0.91) x 0.5, about
            // 0.225.
            const double v = std::max((static_cast<double>(x) - crush) / divisor, 0.0) * brightness;
            out.push_back(static_cast<float>(v));
        }
        return out;
    };
    return {dim(baseline.red), dim(baseline.green), dim(baseline.blue)};
}

platform::GammaTable GammaDimming::forLevel(const platform::GammaTable& baseline, int level) {
    return dimmedTable(baseline, brightnessFactor(level), kCrushStrength);
}

}  // namespace halvane::display
