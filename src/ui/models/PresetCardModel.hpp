#pragma once
// The preset card's rules, without a toolkit: the menu's entries, whether "More modes…" is offered, and
// each preset's label, symbol and tile colours.

#include <array>
#include <string>
#include <vector>

#include "settings/DimmingPreset.hpp"

namespace halvane::ui {

// The presets kept in the menu plus the active one, in declaration order (the active one in its place).
std::vector<settings::DimmingPreset> menuPresets(settings::DimmingPreset active,
                                                 const settings::DimmingPresetSet& visible);
// At least one preset is neither visible nor active.
bool hasHiddenPresets(settings::DimmingPreset active, const settings::DimmingPresetSet& visible);

inline constexpr const char* kMoreModes = "More modes…";

std::string presetLabel(settings::DimmingPreset preset);
// The symbol's name in the kit's symbol registry.
std::string presetSymbolName(settings::DimmingPreset preset);

struct Rgb {
    double r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};
// Top-leading colour first, bottom-trailing second.
std::array<Rgb, 2> presetGradient(settings::DimmingPreset preset);

struct PresetMenuEntry {
    settings::DimmingPreset preset;
    std::string text;
    bool checked = false;  // the active preset
    bool operator==(const PresetMenuEntry&) const = default;
};
std::vector<PresetMenuEntry> presetMenuEntries(settings::DimmingPreset active, const settings::DimmingPresetSet& visible);

}  // namespace halvane::ui
