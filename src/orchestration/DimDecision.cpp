/*
 * Implements the two static pooling rules. poolingSort returns its own sorted copy of the pending
 * countdowns, ready to be handed to poolDeadline. poolDeadline makes a single pass in which each
 * member that joins moves the pool deadline before the next one is tested.
 */
#include "orchestration/DimDecision.hpp"

#include <algorithm>
#include <cmath>

namespace halvane::orchestration {

namespace {

// |a - b| <= window seconds, exactly in nanoseconds (long double holds every 64-bit count, so deadlines
// saturated far in the future cannot overflow the subtraction). A NaN window never holds.
bool withinWindow(rt::TimePoint a, rt::TimePoint b, double window) {
    long double apart = std::fabs(static_cast<long double>(a.time_since_epoch().count()) -
                                  static_cast<long double>(b.time_since_epoch().count()));
    return apart <= static_cast<long double>(window) * 1e9L;
}

}  // namespace

std::vector<DimDecision::IdleCandidate> DimDecision::poolingSort(std::vector<IdleCandidate> others,
                                                                 settings::DimPoolingMode mode) {
    std::stable_sort(others.begin(), others.end(), [mode](const IdleCandidate& a, const IdleCandidate& b) {
        // Equal deadlines fall back to ascending ID in every mode, so the comparator stays a
        // strict weak order.
        if (a.deadline == b.deadline) return a.id < b.id;
        if (mode == settings::DimPoolingMode::sooner) return a.deadline > b.deadline;
        return a.deadline < b.deadline;
    });
    return others;
}

DimDecision::PoolResult DimDecision::poolDeadline(rt::TimePoint candidate, const std::vector<IdleCandidate>& others,
                                                  settings::DimPoolingMode mode, double window) {
    // Off returns before the loop, so even identical deadlines are left where they are.
    if (mode == settings::DimPoolingMode::off) return PoolResult{candidate, {}};

    rt::TimePoint pooled = candidate;
    std::vector<IdleCandidate> members;
    for (const IdleCandidate& other : others) {
        if (!withinWindow(other.deadline, pooled, window)) continue;
        // Example, sooner, window 5 s: candidate 10 s, others offered 14 s then 8 s. 14 s is 4 s
        // away and joins, and the pool stays at 10 s; 8 s is 2 s away and pulls the pool to 8 s.
        pooled = mode == settings::DimPoolingMode::sooner ? std::min(pooled, other.deadline)
                                                          : std::max(pooled, other.deadline);
        members.push_back(other);
    }

    PoolResult result{pooled, {}};
    for (const IdleCandidate& member : members) {
        // In the example above, 14 s is moved to 8 s while 8 s stays put; the candidate is never
        // in `members`, so it gets the deadline through `result.deadline` only.
        if (member.deadline != pooled) result.reschedules.push_back(Reschedule{member.id, pooled});
    }
    return result;
}

}  // namespace halvane::orchestration
