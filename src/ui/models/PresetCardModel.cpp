/*
 * Maps each DimmingPreset to its place in the menu, its label, its symbol name and its two-colour
 * gradient. presetMenuEntries and hasHiddenPresets both build on menuPresets, so the active preset
 * is listed, and checked, even when the visible set leaves it out.
 */
#include "ui/models/PresetCardModel.hpp"

namespace halvane::ui {

using settings::DimmingPreset;

std::vector<DimmingPreset> menuPresets(DimmingPreset active, const settings::DimmingPresetSet& visible) {
    std::vector<DimmingPreset> out;
    // Walking kAllDimmingPresets instead of the set keeps declaration order, and the active preset
    // is pushed once even when it is also visible.
    for (DimmingPreset p : settings::kAllDimmingPresets) {
        if (p == active || visible.contains(p)) out.push_back(p);
    }
    return out;
}

bool hasHiddenPresets(DimmingPreset active, const settings::DimmingPresetSet& visible) {
    // A menu shorter than the full preset list means some preset is neither active nor visible,
    // which is when "More modes…" is offered.
    return menuPresets(active, visible).size() < settings::kAllDimmingPresets.size();
}

std::string presetLabel(DimmingPreset preset) { return std::string(settings::displayName(preset)); }

std::string presetSymbolName(DimmingPreset preset) {
    switch (preset) {
        case DimmingPreset::manual: return "slider.horizontal.3";
        case DimmingPreset::focus: return "scope";
        case DimmingPreset::spotlight: return "cursorarrow.rays";
        case DimmingPreset::instant: return "bolt.fill";
        case DimmingPreset::theater: return "theatermasks.fill";
        case DimmingPreset::ambient: return "sun.haze.fill";
        case DimmingPreset::focusAmbient: return "sun.dust.fill";
        case DimmingPreset::circadian: return "sun.and.horizon.fill";
        case DimmingPreset::presenting: return "rectangle.on.rectangle.angled.fill";
        case DimmingPreset::productivity: return "brain.head.profile";
    }
    // Reached only for a value outside the listed enumerators; it falls back to Manual's symbol.
    return "slider.horizontal.3";
}

std::array<Rgb, 2> presetGradient(DimmingPreset preset) {
    switch (preset) {
        case DimmingPreset::manual: return {Rgb{0.55, 0.55, 0.55}, Rgb{0.38, 0.38, 0.38}};
        case DimmingPreset::focus: return {Rgb{0.36, 0.55, 1.0}, Rgb{0.2, 0.32, 0.85}};
        case DimmingPreset::spotlight: return {Rgb{1.0, 0.78, 0.3}, Rgb{0.95, 0.55, 0.18}};
        case DimmingPreset::instant: return {Rgb{1.0, 0.55, 0.25}, Rgb{0.9, 0.32, 0.2}};
        case DimmingPreset::theater: return {Rgb{0.42, 0.3, 0.65}, Rgb{0.22, 0.16, 0.45}};
        case DimmingPreset::ambient: return {Rgb{1.0, 0.88, 0.55}, Rgb{0.95, 0.62, 0.3}};
        case DimmingPreset::focusAmbient: return {Rgb{0.45, 0.65, 1.0}, Rgb{0.95, 0.62, 0.3}};
        case DimmingPreset::circadian: return {Rgb{1.0, 0.6, 0.4}, Rgb{0.55, 0.3, 0.65}};
        case DimmingPreset::presenting: return {Rgb{0.95, 0.3, 0.35}, Rgb{0.75, 0.18, 0.25}};
        case DimmingPreset::productivity: return {Rgb{0.45, 0.85, 0.75}, Rgb{0.2, 0.5, 0.65}};
    }
    // Same fallback as the symbol: Manual's grey pair.
    return {Rgb{0.55, 0.55, 0.55}, Rgb{0.38, 0.38, 0.38}};
}

std::vector<PresetMenuEntry> presetMenuEntries(DimmingPreset active, const settings::DimmingPresetSet& visible) {
    std::vector<PresetMenuEntry> out;
    // The label comes from settings::displayName, and only the active preset's entry is checked.
    for (DimmingPreset p : menuPresets(active, visible)) out.push_back({p, presetLabel(p), p == active});
    return out;
}

}  // namespace halvane::ui
