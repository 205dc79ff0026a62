#pragma once
// DisplayRecency: what the interaction-recency tracker knows of one display. A plain value; two records
// are equal when all six fields are.
//
// Times are points on the runtime's monotonic clock (rt::Runtime::now()), which keeps counting while the
// machine sleeps and never jumps with the wall clock, so "now minus lastInteractionAt" is always a true
// age. They are never persisted.

#include <map>
#include <optional>

#include "platform/DisplayServer.hpp"
#include "runtime/Time.hpp"

namespace halvane::attention {

struct DisplayRecency {
    platform::DisplayID displayID = 0;
    std::optional<rt::TimePoint> lastInteractionAt;  // last interaction attributed to the display
    std::optional<rt::TimePoint> lastFocusAt;        // last time the focused window moved onto it
    int windowCount = 0;            // sizeable normal windows centred on it at the last window poll
    bool hasFocusedWindow = false;  // it holds the focused window now
    bool isGazedAt = false;         // it is the display the user looks at now

    bool operator==(const DisplayRecency&) const = default;
};

using DisplayRecencyTable = std::map<platform::DisplayID, DisplayRecency>;

}  // namespace halvane::attention
