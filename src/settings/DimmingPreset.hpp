#pragma once
// DimmingPreset: the ten presets of how the displays that do not have the user's attention are treated.
// Identified by their raw strings (persisted in "activePreset", "lastNonManualPreset", "appPresetRules",
// "visiblePresets" and the "idleTimeout_" / "dimActiveDisplay_" key families). What each preset does to
// the displays is the orchestrator's; the summaries here are its user-facing description.
//
// Which presets the menu offers (SettingsStore::visiblePresets) is `manual` and `focus` always, plus the
// user's choice stored in "visiblePresets", or defaultVisiblePresets() when there is none.

#include <array>
#include <set>
#include <string_view>

#include "settings/RawEnum.hpp"

namespace halvane::settings {

enum class DimmingPreset {
    manual,
    focus,
    spotlight,
    instant,
    theater,
    ambient,
    focusAmbient,
    circadian,
    presenting,
    productivity,
};

template <>
struct RawValues<DimmingPreset> {
    static constexpr std::array<std::string_view, 10> names{
        "manual",  "focus",        "spotlight", "instant",    "theater",
        "ambient", "focusAmbient", "circadian", "presenting", "productivity"};
};

using DimmingPresetSet = std::set<DimmingPreset>;  // iterates in case order

inline constexpr auto kAllDimmingPresets = allCases<DimmingPreset>();

// The title shown for the preset ("Focus + Ambient").
std::string_view displayName(DimmingPreset preset);
// The one-line description shown under the title or as its help text.
std::string_view summary(DimmingPreset preset);
// Idle time-out in seconds when "idleTimeout_" + raw value is absent.
double defaultIdleTimeout(DimmingPreset preset);
// `manual` and `focus`: offered whatever the user chose, never stored in "visiblePresets".
bool isAlwaysVisible(DimmingPreset preset);
// {manual, focus, spotlight, ambient, circadian}.
const DimmingPresetSet& defaultVisiblePresets();

}  // namespace halvane::settings
