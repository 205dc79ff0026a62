#pragma once
// ProductivityTier: under the productivity preset every display is ranked by how recently and how strongly
// it held the user's attention, and lit between its floor and its lit level according to that rank. This
// file holds the pure rules: the rank from a DisplayRecency record, and the level of a rank.

#include <cstdint>
#include <string_view>

#include "attention/DisplayRecency.hpp"
#include "runtime/Time.hpp"

namespace halvane::orchestration {

// From most to least attention.
enum class ProductivityTier { focused, gazed, populated, empty, longStale };

constexpr std::string_view toString(ProductivityTier tier) {
    switch (tier) {
        case ProductivityTier::focused: return "focused";
        case ProductivityTier::gazed: return "gazed";
        case ProductivityTier::populated: return "populated";
        case ProductivityTier::empty: return "empty";
        case ProductivityTier::longStale: return "longStale";
    }
    return "longStale";
}

// A focused display counts as freshly used for this long after its last interaction.
inline constexpr double kFocusedFreshSeconds = 30.0;
// A display without the focused window still counts as populated this long after its last interaction.
inline constexpr double kPopulatedFreshSeconds = 300.0;

// The rank of a display (the first rule that applies), with age = now - lastInteractionAt:
//   focused window, and no interaction recorded or age < 30 s  -> focused
//   gazed at with at least one window                           -> gazed
//   no window                                                   -> empty
//   focused window (its interaction is 30 s old or more)        -> populated
//   interaction recorded and age <= 300 s                       -> populated
//   otherwise                                                   -> longStale
ProductivityTier resolveProductivityTier(const attention::DisplayRecency& recency, rt::TimePoint now);

// Share of the span from floor to lit level a tier gets: 1.0, 0.85, 0.55, 0.25, 0.0.
double levelFactor(ProductivityTier tier);

// floor + (preferred - floor) * factor, rounded half away from zero, then kept within [floor, preferred]
// with the floor winning (a lit level below the floor gives the floor for every tier).
std::int64_t productivityLevel(ProductivityTier tier, std::int64_t floor, std::int64_t preferred);

}  // namespace halvane::orchestration
