/*
 * Tests the pure helpers behind the hints column. It checks luxText's formatting of a light
 * reading, columnChildren's choice and order of the column's children from a ColumnInput, the
 * accessibility banner's grant button, and two fixed texts. Each parameterized suite feeds every
 * named row through one function and compares the result with the row's expected value.
 * testing::rowName names each generated case after the row's name field.
 */
#include "ui/models/HintsModel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/RowName.hpp"

namespace halvane::ui {
namespace {

using P = settings::DimmingPreset;
using C = ColumnChild;

// One LuxText case: name labels the generated test, lux is the input, and text is the exact string
// luxText must return.
struct LuxRow {
    const char* name;
    double lux;
    const char* text;
};
class LuxText : public ::testing::TestWithParam<LuxRow> {};
// The rows pin the rule: the fraction is dropped (312.8 gives "312 lux", 0.9 gives "0 lux") and no
// grouping is added. A value that is not finite, or that does not fit a signed 64-bit integer,
// gives the dash. 2^63 is the first value past that range. 9223372036854774784, which is 2^63 −
// 1024, is the largest double below it, so it still prints in full.
TEST_P(LuxText, TruncatedNoGrouping) { EXPECT_EQ(luxText(GetParam().lux), GetParam().text); }
INSTANTIATE_TEST_SUITE_P(Rows, LuxText,
                         ::testing::Values(LuxRow{"belowOne", 0.9, "0 lux"}, LuxRow{"fraction", 312.8, "312 lux"},
                                           LuxRow{"noGrouping", 1234.5, "1234 lux"},
                                           LuxRow{"nan", std::numeric_limits<double>::quiet_NaN(), "—"},
                                           LuxRow{"infinity", std::numeric_limits<double>::infinity(), "—"},
                                           LuxRow{"beyond64Bits", 9.3e18, "—"},
                                           LuxRow{"twoToThe63", 9223372036854775808.0, "—"},
                                           LuxRow{"largestThatFits", 9223372036854774784.0, "9223372036854774784 lux"}),
                         testing::rowName);

// expected lists the children from top to bottom, so both membership and order are checked.
struct ColumnRow {
    const char* name;
    ColumnInput in;
    std::vector<ColumnChild> expected;
};
class ColumnChildren : public ::testing::TestWithParam<ColumnRow> {};
// The rows show that header always comes first and actionRow last. ambientHint follows presetCard
// only for an ambient preset with no sensor. statusBar needs both a sensor and a lux reading.
// Banners sit between header and presetCard, with accessibility first.
TEST_P(ColumnChildren, InTheirPlaces) { EXPECT_EQ(columnChildren(GetParam().in), GetParam().expected); }
INSTANTIATE_TEST_SUITE_P(
    Rows, ColumnChildren,
    ::testing::Values(
        ColumnRow{"manualNothingElse", {}, {C::header, C::presetCard, C::displayList, C::actionRow}},
        ColumnRow{"focusTimeoutCard", {.preset = P::focus},
                  {C::header, C::presetCard, C::displayList, C::presetTimeoutCard, C::actionRow}},
        ColumnRow{"ambientNoSensorHint", {.preset = P::ambient},
                  {C::header, C::presetCard, C::ambientHint, C::displayList, C::actionRow}},
        ColumnRow{"focusAmbientNoSensorHintAndTimeout", {.preset = P::focusAmbient},
                  {C::header, C::presetCard, C::ambientHint, C::displayList, C::presetTimeoutCard, C::actionRow}},
        ColumnRow{"ambientSensorNoReading", {.preset = P::ambient, .sensorAvailable = true},
                  {C::header, C::presetCard, C::displayList, C::actionRow}},
        ColumnRow{"manualSensorReadingStatusBar", {.sensorAvailable = true, .lux = 40.0},
                  {C::header, C::presetCard, C::displayList, C::statusBar, C::actionRow}},
        ColumnRow{"readingWithoutSensorNoStatusBar", {.sensorAvailable = false, .lux = 40.0},
                  {C::header, C::presetCard, C::displayList, C::actionRow}},
        ColumnRow{"updateOffered", {.updateOffered = true},
                  {C::header, C::updateBanner, C::presetCard, C::displayList, C::actionRow}},
        ColumnRow{"accessibilityAndUpdate", {.updateOffered = true, .accessibilityRevoked = true},
                  {C::header, C::accessibilityBanner, C::updateBanner, C::presetCard, C::displayList, C::actionRow}},
        ColumnRow{"everything",
                  {P::theater, true, 3.0, true, true, true, true},
                  {C::header, C::accessibilityBanner, C::updateBanner, C::presetCard, C::displayList,
                   C::presetTimeoutCard, C::statusBar, C::focusDimSection, C::attentionDimSection, C::actionRow}}),
    testing::rowName);

// grantShown simply follows the argument, true or false.
TEST(AccessibilityBanner, GrantOnlyWhereTheBackendCanPrompt) {
    EXPECT_TRUE(accessibilityBanner(true).grantShown);
    EXPECT_FALSE(accessibilityBanner(false).grantShown);
}

// EXPECT_STREQ compares the characters, so any change to this user-facing wording must be made
// here too.
TEST(Hints, Texts) {
    EXPECT_STREQ(kAmbientHintText, "Ambient sensor not available on this computer.");
    EXPECT_STREQ(kNoDisplaysTitle, "No external displays detected");
}

}  // namespace
}  // namespace halvane::ui
