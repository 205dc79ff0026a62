/*
 * Checks the two helpers that turn stored setting values into durations. Both clamp into the range
 * zero to 24 hours and fall back to the given default for NaN.
 */
#include "attention/SettingDurations.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace halvane::attention {
namespace {

using namespace std::chrono_literals;

TEST(SettingDurations, SecondsAreClampedAndNaNMeansTheDefault) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double stored;
        rt::Duration expected;
    } rows[] = {
        {2.5, 2500ms},   {0.0, 0s},      {-4.0, 0s},     {-inf, 0s},
        {86400.0, 24h},  {86400.5, 24h}, {1e300, 24h},   {inf, 24h},
        {std::numeric_limits<double>::quiet_NaN(), 8s},
    };
    // Negative values and minus infinity give zero, anything above 86400 s gives 24 h, and 2.5 s
    // becomes 2500 ms.
    for (const auto& row : rows) EXPECT_EQ(settingDuration(row.stored, 8.0), row.expected) << row.stored;
}

TEST(SettingDurations, MillisecondsFollowTheIntegerReadingWithNaNAsTheDefault) {
    const struct {
        std::optional<rt::Value> stored;
        rt::Duration expected;
    } rows[] = {
        {std::nullopt, 600ms},
        {rt::Value(std::int64_t{250}), 250ms},
        {rt::Value(std::int64_t{-1}), 0ms},
        {rt::Value(std::numeric_limits<double>::quiet_NaN()), 600ms},
        {rt::Value(1e300), 24h},
        {rt::Value(std::numeric_limits<double>::infinity()), 24h},
        {rt::Value(std::int64_t{std::numeric_limits<std::int64_t>::max()}), 24h},
        {rt::Value(std::string("900")), 900ms},
    };
    // A missing value falls back to the default, an integer is read as milliseconds, and the
    // string "900" is read as 900 ms.
    for (const auto& row : rows) EXPECT_EQ(millisecondsSetting(row.stored, 600.0), row.expected);
}

}  // namespace
}  // namespace halvane::attention
