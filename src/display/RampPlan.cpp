#include "display/RampPlan.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace halvane::display {

int RampPlan::stepCount(int from, int to) {
    // Levels are percents, but compute the distance in 64 bits so that no argument can overflow it.
    const long long distance = std::llabs(static_cast<long long>(to) - static_cast<long long>(from));
    if (distance <= 3) return 2;
    return static_cast<int>(std::min<long long>(distance / 2, kMaxSteps));
}

std::vector<RampStep> RampPlan::steps(int from, int to, double duration) {
    std::vector<RampStep> out;
    if (from == to) return out;
    const int n = stepCount(from, to);
    // Durations come from settings: not a number or negative is an instant ramp, an absurd one is capped.
    const double seconds = std::isnan(duration) || duration < 0.0 ? 0.0 : std::min(duration, kMaxDurationSeconds);
    const double interval = seconds / n;
    const double a = from;
    const double span = static_cast<double>(to) - a;
    out.reserve(static_cast<std::size_t>(n));
    for (int k = 1; k <= n; ++k) {
        const double value = (static_cast<double>(k) / n) * span + a;
        out.push_back({static_cast<int>(std::round(value)), interval});
    }
    out.back().value = to;
    return out;
}

}  // namespace halvane::display
