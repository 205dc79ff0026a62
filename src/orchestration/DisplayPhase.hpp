#pragma once
// DisplayPhase: where a display stands in the orchestrator's dimming cycle. A display the orchestrator has
// never decided has no phase at all. The raw values (0, 1, 2) are the ones log lines show.

#include <string_view>

namespace halvane::orchestration {

enum class DisplayPhase {
    active = 0,         // lit at (or ramping to) its lit level; no countdown expected
    waitingToIdle = 1,  // still lit; an idle countdown is pending for it
    dimmed = 2,         // at (or ramping to) its dim level
};

constexpr int rawValue(DisplayPhase phase) { return static_cast<int>(phase); }

constexpr std::string_view toString(DisplayPhase phase) {
    switch (phase) {
        case DisplayPhase::active: return "active";
        case DisplayPhase::waitingToIdle: return "waitingToIdle";
        case DisplayPhase::dimmed: return "dimmed";
    }
    return "active";
}

}  // namespace halvane::orchestration
