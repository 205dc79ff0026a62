#include "orchestration/ProductivityTier.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace halvane::orchestration {

ProductivityTier resolveProductivityTier(const attention::DisplayRecency& recency, rt::TimePoint now) {
    std::optional<double> age;
    if (recency.lastInteractionAt) age = rt::toSeconds(now - *recency.lastInteractionAt);

    if (recency.hasFocusedWindow && (!age || *age < kFocusedFreshSeconds)) return ProductivityTier::focused;
    if (recency.isGazedAt && recency.windowCount > 0) return ProductivityTier::gazed;
    if (recency.windowCount == 0) return ProductivityTier::empty;
    if (recency.hasFocusedWindow) return ProductivityTier::populated;
    if (age && *age <= kPopulatedFreshSeconds) return ProductivityTier::populated;
    return ProductivityTier::longStale;
}

double levelFactor(ProductivityTier tier) {
    static constexpr std::array<double, 5> factors{1.0, 0.85, 0.55, 0.25, 0.0};
    return factors[static_cast<std::size_t>(tier)];
}

std::int64_t productivityLevel(ProductivityTier tier, std::int64_t floor, std::int64_t preferred) {
    double span = static_cast<double>(preferred) - static_cast<double>(floor);
    double level = std::round(static_cast<double>(floor) + span * levelFactor(tier));  // halves away from zero
    // The level lies between floor and preferred (up to rounding), so it is converted back only below
    // `preferred`: floors stored far outside 0...100 cannot overflow the conversion.
    std::int64_t capped = level >= static_cast<long double>(preferred) ? preferred : static_cast<std::int64_t>(level);
    return std::max(capped, floor);
}

}  // namespace halvane::orchestration
