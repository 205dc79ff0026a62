// The settings slider's value text, grid and commit rules.

#include "ui/models/PrefSliderModel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace halvane::ui {
namespace {

// Instant appears only when the range starts at 0 and the value is below one 0.05 step, or is 0
// with whole steps. A whole step of 1 truncates toward zero, and fractional steps show two
// decimals. NaN, either infinity and any value outside the signed 64-bit range show a dash. -2^63
// itself is still shown, and the next double below it is not.
TEST(PrefSliderValueText, TheRowsRule) {
    struct Row {
        const char* name;
        double value, lower, step;
        const char* suffix;
        const char* text;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The row "just below -2^63" uses the next representable double below -2^63; the two differ by
    // 2048.
    const Row rows[] = {
        {"zero of a range from 0 is Instant", 0, 0, 0.05, "s", "Instant"},
        {"just under 0.05 is Instant", 0.04, 0, 0.05, "s", "Instant"},
        {"0.05 is a number", 0.05, 0, 0.05, "s", "0.05s"},
        {"two decimals", 1.5, 0, 0.05, "s", "1.50s"},
        {"a range not from 0 never says Instant", 0.5, 0.5, 0.5, "s", "0.50s"},
        {"whole steps show whole numbers", 30, 0, 1, "%", "30%"},
        {"whole steps truncate", 29.7, 0, 1, "%", "29%"},
        {"whole steps at 0 from 0", 0, 0, 1, "%", "Instant"},
        {"negative whole truncates toward zero", -3.7, -10, 1, "", "-3"},
        {"empty suffix", 12, 1, 1, "", "12"},
        {"NaN", nan, 0, 1, "%", "—"},
        {"NaN with fractional steps", nan, 0, 0.05, "s", "—"},
        {"infinity", inf, 0, 1, "%", "—"},
        {"minus infinity", -inf, 0, 0.05, "s", "—"},
        {"beyond 64 bits", 1e300, 0, 1, "%", "—"},
        {"largest below 2^63 still shown", 9.2e18, 0, 1, "", "9200000000000000000"},
        {"beyond 64 bits with fractional steps", 1e30, 0, 0.05, "s", "—"},
        {"largest below 2^63 with fractional steps", 9.2e18, 0, 0.05, "", "9200000000000000000.00"},
        {"-2^63 is still shown", -9223372036854775808.0, -1e19, 1, "", "-9223372036854775808"},
        {"just below -2^63 is not", -9223372036854777856.0, -1e19, 0.05, "", "—"},
    };
    // Each row's name goes with a failure, so a mismatch points to its rule.
    for (const Row& row : rows) {
        EXPECT_EQ(prefSliderValueText(row.value, row.lower, row.step, row.suffix), row.text) << row.name;
    }
}

// The argument order is value, lower, upper, step. The value snaps to the nearest grid point
// counted from lower and is then clamped: 1.52 goes to 1.5, 1.53 to 1.55, 9 to the upper 3, -1 to
// the lower 0.5, and 44.6 to 45. NaN gives the lower bound.
TEST(PrefSliderGrid, SnapsWithinTheRange) {
    EXPECT_DOUBLE_EQ(snapToStep(1.52, 0, 3, 0.05), 1.5);
    EXPECT_DOUBLE_EQ(snapToStep(1.53, 0, 3, 0.05), 1.55);
    EXPECT_DOUBLE_EQ(snapToStep(9, 0, 3, 0.05), 3);
    EXPECT_DOUBLE_EQ(snapToStep(-1, 0.5, 10, 0.5), 0.5);
    EXPECT_DOUBLE_EQ(snapToStep(44.6, 0, 300, 1), 45);
    EXPECT_DOUBLE_EQ(snapToStep(std::nan(""), 1, 25, 1), 1);
}

// feed returns true when an interaction should be committed. A press opens a drag that commits
// once, at its release, whether or not the release itself changed the value. A release with no
// press before it commits nothing. Outside a drag, each key step or wheel notch that changed the
// value commits on its own. Inside a drag, those steps fold into the drag's single commit.
TEST(PrefSliderCommit, OnePerEndedInteraction) {
    using In = SliderCommitMachine::Input;
    struct Step {
        In input;
        bool changed;
    };
    struct Row {
        const char* name;
        std::vector<Step> inputs;
        int commits;
    };
    const Row rows[] = {
        {"a drag commits once, at the release",
         {{In::press, false}, {In::move, true}, {In::move, true}, {In::move, true}, {In::release, false}}, 1},
        {"a click (press and release) commits once", {{In::press, true}, {In::release, false}}, 1},
        {"a press alone commits nothing", {{In::press, true}, {In::move, true}}, 0},
        {"each keyboard step commits", {{In::keyStep, true}, {In::keyStep, true}, {In::keyStep, true}}, 3},
        {"a key at the end of the range changes nothing and commits nothing", {{In::keyStep, false}}, 0},
        {"each wheel notch commits", {{In::wheelStep, true}, {In::wheelStep, true}}, 2},
        {"keys during a drag belong to the drag",
         {{In::press, false}, {In::keyStep, true}, {In::wheelStep, true}, {In::release, false}}, 1},
        {"a release without a press commits nothing", {{In::release, false}}, 0},
        {"drag, then a key", {{In::press, false}, {In::move, true}, {In::release, false}, {In::keyStep, true}}, 2},
    };
    for (const Row& row : rows) {
        SliderCommitMachine machine;
        int commits = 0;
        // The test counts true results across the whole input sequence, so the count includes
        // commits made at any step.
        for (const Step& s : row.inputs) commits += machine.feed(s.input, s.changed) ? 1 : 0;
        EXPECT_EQ(commits, row.commits) << row.name;
    }
}

}  // namespace
}  // namespace halvane::ui
