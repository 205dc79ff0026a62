// The pure pooling rule of idle deadlines.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "orchestration/DimDecision.hpp"
#include "support/RowName.hpp"

namespace halvane::orchestration {
namespace {

using settings::DimPoolingMode;
using Candidate = DimDecision::IdleCandidate;
using Reschedule = DimDecision::Reschedule;

constexpr DisplayID A = 1, B = 2, C = 3, D = 4;

// Deadlines in seconds after an arbitrary origin.
rt::TimePoint at(double seconds) { return rt::TimePoint(rt::seconds(1000.0 + seconds)); }

TEST(DimDecisionPoolingSort, OrdersByModeThenDisplayID) {
    const std::vector<Candidate> pending{{C, at(12)}, {B, at(10)}, {A, at(12)}, {D, at(5)}};
    EXPECT_EQ(DimDecision::poolingSort(pending, DimPoolingMode::sooner),
              (std::vector<Candidate>{{A, at(12)}, {C, at(12)}, {B, at(10)}, {D, at(5)}}));
    const std::vector<Candidate> earliestFirst{{D, at(5)}, {B, at(10)}, {A, at(12)}, {C, at(12)}};
    EXPECT_EQ(DimDecision::poolingSort(pending, DimPoolingMode::later), earliestFirst);
    EXPECT_EQ(DimDecision::poolingSort(pending, DimPoolingMode::off), earliestFirst);
}

struct PoolRow {
    const char* name;
    DimPoolingMode mode;
    double window;
    double candidate;
    std::vector<Candidate> pending;  // as the orchestrator offers them: already sorted for the mode
    double pooled;
    std::vector<Reschedule> reschedules;
};

class DimDecisionPoolDeadline : public ::testing::TestWithParam<PoolRow> {};

TEST_P(DimDecisionPoolDeadline, PoolsAsTheRowSays) {
    const PoolRow& row = GetParam();
    std::vector<Candidate> offered = DimDecision::poolingSort(row.pending, row.mode);
    DimDecision::PoolResult result = DimDecision::poolDeadline(at(row.candidate), offered, row.mode, row.window);
    EXPECT_EQ(result.deadline, at(row.pooled));
    EXPECT_EQ(result.reschedules, row.reschedules);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Rows, DimDecisionPoolDeadline,
    ::testing::Values(
        // B (12) is offered first and joins (1 s away, pool 11 -> 11); A (10) joins (1 s), pool -> 10;
        // B moves to 10, A already is there.
        PoolRow{"sooner", DimPoolingMode::sooner, 3, 11, {{A, at(10)}, {B, at(12)}}, 10, {{B, at(10)}}},
        // A (10) first: pool -> 11; B (12): 1 s away, pool -> 12; A moves to 12.
        PoolRow{"later", DimPoolingMode::later, 3, 11, {{A, at(10)}, {B, at(12)}}, 12, {{A, at(12)}}},
        // B (8) joins 2 s from 10 -> 8; A (5) joins 3 s from 8 (inclusive) -> 5; B moves to 5.
        PoolRow{"soonerChains", DimPoolingMode::sooner, 3, 10, {{A, at(5)}, {B, at(8)}}, 5, {{B, at(5)}}},
        // Off (also absent or unknown text): nothing moves.
        PoolRow{"off", DimPoolingMode::off, 3, 11, {{A, at(10)}, {B, at(12)}}, 11, {}},
        // Window 0: only an identical deadline joins, and it needs no move.
        PoolRow{"windowZero", DimPoolingMode::sooner, 0, 10, {{A, at(10)}, {B, at(10.5)}}, 10, {}},
        PoolRow{"windowZeroLater", DimPoolingMode::later, 0, 10, {{A, at(9.999)}, {B, at(10)}}, 10, {}},
        // Outside the window is skipped without ending the scan.
        PoolRow{"skipsOutside", DimPoolingMode::later, 2, 10, {{A, at(20)}, {B, at(11)}}, 11, {}},
        // A window that is not a number, or negative, pools nothing.
        PoolRow{"nanWindow", DimPoolingMode::sooner, kNaN, 10, {{A, at(10)}}, 10, {}},
        PoolRow{"negativeWindow", DimPoolingMode::later, -1, 10, {{A, at(10)}}, 10, {}}),
    halvane::testing::rowName);

TEST(DimDecisionPoolDeadline, DeadlinesAtTheEndOfTimeDoNotOverflow) {
    const rt::TimePoint far = rt::TimePoint::max();
    const rt::TimePoint near = rt::TimePoint(rt::Duration(1));
    auto result = DimDecision::poolDeadline(near, {{A, far}}, DimPoolingMode::sooner, 3.0);
    EXPECT_EQ(result.deadline, near);
    EXPECT_TRUE(result.reschedules.empty());
    result = DimDecision::poolDeadline(far, {{A, far}}, DimPoolingMode::later, 3.0);
    EXPECT_EQ(result.deadline, far);
    EXPECT_TRUE(result.reschedules.empty());
}

}  // namespace
}  // namespace halvane::orchestration
