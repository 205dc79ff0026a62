// The pure level rules: productivity tiers, their levels, and the ambient-light curve.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "orchestration/AmbientLightCurve.hpp"
#include "orchestration/DimOrchestrator.hpp"
#include "orchestration/ProductivityTier.hpp"
#include "support/RowName.hpp"

namespace halvane::orchestration {
namespace {

using T = ProductivityTier;

// One row of the rank table; `interactionAgo` is measured back from the test's fixed `now`, and
// `std::nullopt` leaves the display with no interaction on record.
struct TierRow {
    const char* name;
    std::optional<double> interactionAgo;  // seconds before now; none: never
    int windows;
    bool focused;
    bool gazed;
    ProductivityTier expected;
};

class ProductivityTierRule : public ::testing::TestWithParam<TierRow> {};

TEST_P(ProductivityTierRule, RanksAsTheRowSays) {
    const TierRow& row = GetParam();
    // `now` sits at 5000 s, so the largest offset in the rows (1000 s) still gives a time after
    // the clock's start.
    const rt::TimePoint now = rt::TimePoint(rt::seconds(5000));
    attention::DisplayRecency recency;
    recency.displayID = 7;
    if (row.interactionAgo) recency.lastInteractionAt = now - rt::seconds(*row.interactionAgo);
    recency.windowCount = row.windows;
    recency.hasFocusedWindow = row.focused;
    recency.isGazedAt = row.gazed;
    // The ID passed here must match `recency.displayID` set above, or the rule would be ranking a
    // record for another display.
    EXPECT_EQ(DimOrchestrator::resolveProductivityTier(7, recency, now), row.expected);
}

// The rows pin the thresholds: focus counts under 30 s (29 focused, 30 not), populated holds
// through 300 s (301 is longStale), and gazed needs at least one window. A focused window with no
// interaction on record ranks focused even with zero windows.
INSTANTIATE_TEST_SUITE_P(
    Rows, ProductivityTierRule,
    ::testing::Values(
        TierRow{"focused29s", 29, 2, true, false, T::focused},
        TierRow{"focused30sIsPopulated", 30, 2, true, false, T::populated},
        TierRow{"focused30sGazed", 30, 2, true, true, T::gazed},
        TierRow{"focused30sNoWindows", 30, 0, true, false, T::empty},
        TierRow{"focusedNeverInteracted", std::nullopt, 0, true, false, T::focused},
        TierRow{"threeWindows300s", 300, 3, false, false, T::populated},
        TierRow{"threeWindows301s", 301, 3, false, false, T::longStale},
        TierRow{"threeWindowsNever", std::nullopt, 3, false, false, T::longStale},
        TierRow{"gazedNoWindows", std::nullopt, 0, false, true, T::empty},
        TierRow{"gazedWithWindowsNever", std::nullopt, 1, false, true, T::gazed},
        TierRow{"gazedWithWindowsStale", 1000, 1, false, true, T::gazed},
        TierRow{"nothingAtAll", std::nullopt, 0, false, false, T::empty},
        TierRow{"recentButEmpty", 1, 0, false, false, T::empty}),
    halvane::testing::rowName);

TEST(ProductivityLevel, WorkedLevelsBetweenFloorAndPreferred) {
    // Floor 20, preferred 100.
    EXPECT_EQ(productivityLevel(T::focused, 20, 100), 100);
    // Worked with floor 20 and preferred 100: gazed 20 + 80 * 0.85 = 88, populated 20 + 80 * 0.55
    // = 64, empty 20 + 80 * 0.25 = 40.
    EXPECT_EQ(productivityLevel(T::gazed, 20, 100), 88);
    EXPECT_EQ(productivityLevel(T::populated, 20, 100), 64);
    EXPECT_EQ(productivityLevel(T::empty, 20, 100), 40);
    EXPECT_EQ(productivityLevel(T::longStale, 20, 100), 20);
    // Halves round away from zero: 0 + 10 * 0.25 = 2.5 -> 3; 5 + 75 * 0.85 = 68.75 -> 69.
    EXPECT_EQ(productivityLevel(T::empty, 0, 10), 3);
    EXPECT_EQ(productivityLevel(T::gazed, 5, 80), 69);
}

TEST(ProductivityLevel, PreferredBelowTheFloorGivesTheFloorForEveryTier) {
    for (T tier : {T::focused, T::gazed, T::populated, T::empty, T::longStale}) {
        // Preferred 10 sits below floor 30, so every tier returns the floor rather than a level
        // between them.
        EXPECT_EQ(productivityLevel(tier, 30, 10), 30) << toString(tier);
    }
}

TEST(ProductivityLevel, FloorsStoredFarOutsideTheRangeDoNotOverflow) {
    constexpr auto big = std::numeric_limits<std::int64_t>::max();
    // A floor at the int64 maximum returns the floor unchanged, without computing an overflowing
    // preferred minus floor.
    EXPECT_EQ(productivityLevel(T::gazed, big, 100), big);
    // Absurd floors lose precision but never leave [floor, preferred] (and never overflow).
    for (T tier : {T::focused, T::empty}) {
        // Only the upper bound is checked here, because a floor this low loses precision in the
        // computation.
        const std::int64_t level = productivityLevel(tier, std::numeric_limits<std::int64_t>::min(), 100);
        EXPECT_LE(level, 100);
    }
}

TEST(AmbientLightCurve, MapsLuxToLevels) {
    // The curve is 15 up to 50 lux, 60 at 500, and 100 from 3000 up, linear in between: 275 gives
    // 15 + 45 * 0.5 = 37.5 -> 38. Further, 65 gives 15 + 45 * 15 / 450 = 16.5 -> 17, and 531.25
    // gives 60 + 40 * 31.25 / 2500 = 60.5 -> 61. Negative lux and minus infinity clamp to 15.
    const std::vector<std::pair<double, int>> rows{
        {0, 15},    {49.9, 15}, {50, 15},    {275, 38},    {499, 60},  {500, 60},
        {1750, 80}, {2999, 100}, {3000, 100}, {100000, 100}, {-5, 15},
        // Exact halves with an even integer below: away from zero, not to even (16.5 -> 17, 60.5 -> 61).
        {65, 17},   {531.25, 61},
        {std::numeric_limits<double>::infinity(), 100}, {-std::numeric_limits<double>::infinity(), 15}};
    for (const auto& [lux, level] : rows) EXPECT_EQ(DimOrchestrator::luxToBrightness(lux), level) << lux << " lux";
    // NaN maps to the full 100, unlike negative infinity; this line calls the free function rather
    // than the orchestrator's static one.
    EXPECT_EQ(luxToBrightness(std::numeric_limits<double>::quiet_NaN()), 100);
}

}  // namespace
}  // namespace halvane::orchestration
