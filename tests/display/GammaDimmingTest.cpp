// The gamma dimming formula: scale the top of the range to the level, crush the bottom to black.

#include <gtest/gtest.h>

#include "display/GammaDimming.hpp"

namespace halvane::display {
namespace {

using platform::GammaTable;

// An identity baseline sampled at a few telling points.
GammaTable probeBaseline() {
    // The same five points go into all three channels, so dimming must give all three channels the
    // same values.
    const std::vector<float> points{0.0f, 0.1f, 0.25f, 0.5f, 1.0f};
    return {points, points, points};
}

struct FormulaRow {
    const char* name;
    int level;
    std::vector<double> expected;  // for the entries 0.0, 0.1, 0.25, 0.5, 1.0
    // Lets gtest print a failing row by its name instead of by its bytes.
    friend void PrintTo(const FormulaRow& row, std::ostream* os) { *os << row.name; }
};

class GammaDimmingFormula : public ::testing::TestWithParam<FormulaRow> {};

TEST_P(GammaDimmingFormula, MapsTheBaselineEntries) {
    const FormulaRow& row = GetParam();
    const GammaTable dimmed = GammaDimming::forLevel(probeBaseline(), row.level);
    ASSERT_EQ(dimmed.size(), 5u);
    for (std::size_t i = 0; i < row.expected.size(); ++i) {
        EXPECT_NEAR(dimmed.red[i], row.expected[i], 1e-4) << "entry " << i;
        // With identical input channels the outputs must match exactly, not merely within the
        // tolerance.
        EXPECT_EQ(dimmed.green[i], dimmed.red[i]);
        EXPECT_EQ(dimmed.blue[i], dimmed.red[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, GammaDimmingFormula,
    ::testing::Values(FormulaRow{"level50", 50, {0.0, 0.0055, 0.0879, 0.2253, 0.5}},
                      FormulaRow{"level20CrushesTheTenthToBlack", 20, {0.0, 0.0, 0.0248, 0.0832, 0.2}},
                      FormulaRow{"level15", 15, {0.0, 0.0, 0.0172, 0.0615, 0.15}},
                      FormulaRow{"level10DimsLike15", 10, {0.0, 0.0, 0.0172, 0.0615, 0.15}},
                      FormulaRow{"level0DimsLike15", 0, {0.0, 0.0, 0.0172, 0.0615, 0.15}},
                      FormulaRow{"aboveFullCountsAsFull", 150, {0.0, 0.1, 0.25, 0.5, 1.0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GammaDimming, FullLevelWritesTheBaselineExactly) {
    GammaTable baseline;  // an uneven, non-identity baseline of 256 entries
    for (int i = 0; i < 256; ++i) {
        baseline.red.push_back(static_cast<float>(i) / 255.0f * 0.9f + 0.05f);
        baseline.green.push_back(static_cast<float>(i * i) / (255.0f * 255.0f));
        baseline.blue.push_back(1.0f - static_cast<float>(255 - i) / 255.0f);
    }
    // Exact equality with an uneven baseline means level 100 must copy the baseline rather than
    // recompute it.
    EXPECT_EQ(GammaDimming::forLevel(baseline, 100), baseline);
}

TEST(GammaDimming, ChannelsKeepTheirOwnShapeAndLength) {
    GammaTable baseline{{0.0f, 0.5f, 1.0f}, {0.2f, 0.4f, 0.6f}, {1.0f, 1.0f, 1.0f}};
    const GammaTable dimmed = GammaDimming::forLevel(baseline, 50);
    EXPECT_EQ(dimmed.red.size(), 3u);
    // Each channel is mapped on its own: green's 0.2 becomes (0.2 - 0.09) / 0.91 * 0.5 ≈ 0.0604,
    // while blue's 1.0 becomes 0.5.
    EXPECT_NEAR(dimmed.green[0], (0.2 - 0.09) / 0.91 * 0.5, 1e-6);
    EXPECT_NEAR(dimmed.blue[2], 0.5, 1e-6);
    EXPECT_TRUE(dimmed.isWellFormed());
}

TEST(GammaDimming, BrightnessFactorClampsToTheMinimumAndFull) {
    // The factor is level / 100, clamped to between 0.15 and 1.0.
    EXPECT_DOUBLE_EQ(GammaDimming::brightnessFactor(-20), 0.15);
    EXPECT_DOUBLE_EQ(GammaDimming::brightnessFactor(15), 0.15);
    EXPECT_DOUBLE_EQ(GammaDimming::brightnessFactor(16), 0.16);
    EXPECT_DOUBLE_EQ(GammaDimming::brightnessFactor(100), 1.0);
    EXPECT_DOUBLE_EQ(GammaDimming::brightnessFactor(101), 1.0);
}

}  // namespace
}  // namespace halvane::display
