#pragma once
// DimDecision: the pure rule that pools idle-dim deadlines. When a display starts its idle countdown close
// to the pending countdowns of other displays, they are moved to one common deadline so that the displays
// dim together. No state; everything here can be tested without the orchestrator.
//
// Modes ("dimPoolingMode"): off moves nothing; sooner pools towards the earliest deadline of the pool,
// later towards the latest. The window ("dimPoolingWindow", seconds, inclusive) is measured from the
// pool's current deadline, which moves as members join, so pools chain.

#include <vector>

#include "platform/DisplayServer.hpp"
#include "runtime/Time.hpp"
#include "settings/SettingsEnums.hpp"

namespace halvane::orchestration {

using DisplayID = platform::DisplayID;

class DimDecision {
public:
    DimDecision() = delete;

    // A pending countdown: its display and when it is due.
    struct IdleCandidate {
        platform::DisplayID id = 0;
        rt::TimePoint deadline;
        bool operator==(const IdleCandidate&) const = default;
    };

    // A pending countdown moved to a new deadline.
    struct Reschedule {
        platform::DisplayID id = 0;
        rt::TimePoint deadline;
        bool operator==(const Reschedule&) const = default;
    };

    struct PoolResult {
        rt::TimePoint deadline;               // the deadline the new countdown gets
        std::vector<Reschedule> reschedules;  // pending countdowns to move, in pool order
        bool operator==(const PoolResult&) const = default;
    };

    // The order in which pending countdowns are offered to the pool (a stable sort): latest deadline first
    // for sooner, earliest first for off and later; equal deadlines by ascending display ID.
    static std::vector<IdleCandidate> poolingSort(std::vector<IdleCandidate> others, settings::DimPoolingMode mode);

    // Pools `candidate` with `others`, offered in the order given. Off: the candidate as it is, nothing
    // moves. Otherwise each other whose deadline lies within `window` seconds of the pool's current
    // deadline (inclusive; NaN never qualifies) joins and moves the pool's deadline (sooner: to the
    // earlier, later: to the later of the two); others outside the window are skipped. Every member whose
    // own deadline differs from the final one is rescheduled to it.
    static PoolResult poolDeadline(rt::TimePoint candidate, const std::vector<IdleCandidate>& others,
                                   settings::DimPoolingMode mode, double window);
};

}  // namespace halvane::orchestration
