#pragma once
// RampPlan: the step lists of brightness ramps. A ramp from level a to level b is a short series of
// writes spread evenly over its duration, so the user sees a fade rather than a jump; it has few enough
// steps that a DDC/CI monitor (20-50 ms per write) keeps up.
//
// Step count for a change of d = |b - a| levels: 2 when d is 3 or less, else min(d / 2, 15) (integer
// division): 4-5 levels take 2 steps, 6-7 take 3, 30 and more take 15; never more than kMaxSteps.
// Step k of n (k = 1...n) writes (k / n) x (b - a) + a, computed in double precision in that order and
// rounded to the nearest integer, halves away from zero; the last step is exactly b. Every step lasts
// duration / n seconds, where a duration that is not a number or negative counts as 0 and one longer than
// kMaxDurationSeconds as that (durations come from settings). Pure functions, callable from anywhere.

#include <vector>

namespace halvane::display {

struct RampStep {
    int value = 0;              // level to write, percent
    double stepInterval = 0.0;  // seconds from this write to the next one

    bool operator==(const RampStep&) const = default;
};

class RampPlan {
public:
    static constexpr int kMaxSteps = 15;
    // Longest ramp: a day.
    static constexpr double kMaxDurationSeconds = 24.0 * 3600.0;

    // Number of steps for a change from `from` to `to` (also for from == to, where it is 2).
    static int stepCount(int from, int to);
    // The steps from `from` to `to` over `duration` seconds; empty when from equals to.
    static std::vector<RampStep> steps(int from, int to, double duration);
};

}  // namespace halvane::display
