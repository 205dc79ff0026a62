// Step lists of brightness ramps: count, values (rounding halves away from zero, exact last step) and
// intervals.

#include <gtest/gtest.h>

#include <limits>

#include <climits>

#include "display/RampPlan.hpp"

namespace halvane::display {
namespace {

// Keeps only the step values, so each row's expected list compares the whole ramp at once while
// the intervals are checked separately.
std::vector<int> values(const std::vector<RampStep>& steps) {
    std::vector<int> out;
    for (const auto& step : steps) out.push_back(step.value);
    return out;
}

// One table row: a ramp from `from` to `to` over `duration` seconds, the exact values it must
// write and the single interval every step must carry; PrintTo makes a failure show the row's
// name.
struct StepRow {
    const char* name;
    int from;
    int to;
    double duration;
    std::vector<int> expected;
    double interval;
    friend void PrintTo(const StepRow& row, std::ostream* os) { *os << row.name; }
};

class RampPlanSteps : public ::testing::TestWithParam<StepRow> {};

TEST_P(RampPlanSteps, WritesTheExpectedValuesAtEvenIntervals) {
    const StepRow& row = GetParam();
    const std::vector<RampStep> steps = RampPlan::steps(row.from, row.to, row.duration);
    EXPECT_EQ(values(steps), row.expected);
    for (const auto& step : steps) EXPECT_DOUBLE_EQ(step.stepInterval, row.interval);
}

// Each interval is the duration divided by the step count. For example, 80 to 20 is 15 steps of 4
// over 1.5 s, giving 0.1, and 50 to 47 is 2 steps over 1.0 s, giving 0.5. With no duration the
// values are unchanged (100/15 = 6.67 gives 7, 13.33 gives 13) and the interval is 0.
INSTANTIATE_TEST_SUITE_P(
    Rows, RampPlanSteps,
    ::testing::Values(
        StepRow{"down80to20", 80, 20, 1.5, {76, 72, 68, 64, 60, 56, 52, 48, 44, 40, 36, 32, 28, 24, 20}, 0.1},
        StepRow{"halfRoundsAwayFromZero", 50, 47, 1.0, {49, 47}, 0.5},  // 48.5 -> 49
        StepRow{"oneLevelUp", 50, 51, 1.0, {51, 51}, 0.5},              // 50.5 -> 51
        StepRow{"fiveUp", 10, 15, 0.4, {13, 15}, 0.2},                  // 12.5 -> 13
        StepRow{"overshootRampIn", 50, 80, 0.2,
                {52, 54, 56, 58, 60, 62, 64, 66, 68, 70, 72, 74, 76, 78, 80}, 0.2 / 15},
        StepRow{"overshootSettle", 80, 60, 0.6, {78, 76, 74, 72, 70, 68, 66, 64, 62, 60}, 0.06},
        StepRow{"negativeHalfRoundsAwayFromZero", 3, 0, 1.0, {2, 0}, 0.5},  // 1.5 -> 2
        StepRow{"zeroDuration", 0, 100, 0.0,
                {7, 13, 20, 27, 33, 40, 47, 53, 60, 67, 73, 80, 87, 93, 100}, 0.0},
        StepRow{"equalEndsGiveNoSteps", 40, 40, 1.0, {}, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

// The rows fit half the distance rounded down, kept between 2 and 15: 7 gives 3, 29 gives 14 and
// 100 gives 15. The direction never changes the count, and a distance of 0 still counts 2,
// although steps() returns no steps for equal ends.
TEST(RampPlan, StepCountFollowsTheDistance) {
    struct Row {
        int distance;
        int steps;
    };
    for (Row row : {Row{0, 2}, {1, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 3}, {7, 3}, {28, 14}, {29, 14}, {30, 15},
                    {31, 15}, {100, 15}}) {
        EXPECT_EQ(RampPlan::stepCount(50, 50 + row.distance), row.steps) << "up " << row.distance;
        EXPECT_EQ(RampPlan::stepCount(50 + row.distance, 50), row.steps) << "down " << row.distance;
    }
}

// The distance from INT_MIN to INT_MAX does not fit in an int, yet the count comes out at the
// limit and the reverse ramp still has 15 steps ending exactly on INT_MIN.
TEST(RampPlan, ExtremeArgumentsNeitherOverflowNorExceedTheStepLimit) {
    EXPECT_EQ(RampPlan::stepCount(INT_MIN, INT_MAX), RampPlan::kMaxSteps);
    const auto steps = RampPlan::steps(INT_MAX, INT_MIN, 1.5);
    ASSERT_EQ(steps.size(), 15u);
    EXPECT_EQ(steps.back().value, INT_MIN);
}

// Durations come from settings: absurd ones give an instant ramp or one capped at a day, never a step
// interval that is not a finite, non-negative number.
TEST(RampPlan, AbsurdDurationsAreClamped) {
    struct Row {
        double duration;
        double interval;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // NaN and negative durations give an instant ramp (interval 0). Infinite and huge ones are
    // capped, which spreads the cap over the 15 steps of 80 to 20. The 1.5 s row is a control that
    // gives the usual 0.1.
    for (const Row& row : {Row{std::numeric_limits<double>::quiet_NaN(), 0.0}, Row{-1.0, 0.0}, Row{-inf, 0.0},
                           Row{inf, RampPlan::kMaxDurationSeconds / 15}, Row{1e300, RampPlan::kMaxDurationSeconds / 15},
                           Row{1.5, 0.1}}) {
        const auto steps = RampPlan::steps(80, 20, row.duration);
        ASSERT_EQ(steps.size(), 15u);
        for (const auto& step : steps) EXPECT_DOUBLE_EQ(step.stepInterval, row.interval) << row.duration;
    }
}

}  // namespace
}  // namespace halvane::display
