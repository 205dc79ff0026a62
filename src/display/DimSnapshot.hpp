#pragma once
// DimSnapshot: what the orchestrator tells the rest of the program about one display's dimming, one record
// per tracked display. The orchestrator builds the map, the display view model publishes it (dimStates),
// and the display cards, focus and section dimming and the brightness keys read it.
//
// A plain value; equality compares every field, so an unchanged map is not delivered twice.

#include <map>
#include <optional>

#include "platform/DisplayServer.hpp"

namespace halvane::display {

struct DimSnapshot {
    bool isDimmed = false;                 // the display is dimmed (still counting down counts as lit)
    int preferredBrightness = 100;         // the lit level restore goes back to; 100 when none is known
    std::optional<int> currentBrightness;  // the last level written, ramped to or measured; none if unknown

    bool operator==(const DimSnapshot&) const = default;
};

// One snapshot per tracked display, keyed by display ID.
using DimSnapshotMap = std::map<platform::DisplayID, DimSnapshot>;

}  // namespace halvane::display
