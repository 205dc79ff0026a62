/*
 * Maps each immersion level to the preset, floor and switches it writes, and reads a level back
 * from the stored settings. apply() stores the two switches, then each controllable display's
 * section-dim flag and floor, then the preset, and notifies the coordinator last, once every value
 * is stored. currentImmersionLevel() cannot tell gentle apart from other presets: any preset other
 * than manual, spotlight or theater reads as gentle.
 */
#include "orchestration/ImmersionLevel.hpp"

#include "settings/SettingsKeys.hpp"

namespace halvane::orchestration {

using settings::DimmingPreset;

std::optional<ImmersionLevel> immersionLevelFromRaw(std::int64_t raw) {
    // The range check comes before the cast, so -1 or 5 give nullopt rather than a value that
    // matches no enumerator.
    if (raw < 0 || raw > 4) return std::nullopt;
    return static_cast<ImmersionLevel>(raw);
}

settings::DimmingPreset presetOf(ImmersionLevel level) {
    switch (level) {
        case ImmersionLevel::off: return DimmingPreset::manual;
        case ImmersionLevel::gentle: return DimmingPreset::focus;
        case ImmersionLevel::focused: return DimmingPreset::spotlight;
        case ImmersionLevel::cinematic:
        // Cinematic and immersive share the theater preset; only the switches apply() writes tell
        // them apart on the way back.
        case ImmersionLevel::immersive: return DimmingPreset::theater;
    }
    // Reached only for a value outside the enumerators.
    return DimmingPreset::manual;
}

std::optional<int> floorOf(ImmersionLevel level) {
    switch (level) {
        // Off leaves the stored floors as they are, because apply() writes a floor only when one
        // is given.
        case ImmersionLevel::off: return std::nullopt;
        case ImmersionLevel::gentle: return 40;
        case ImmersionLevel::focused: return 20;
        case ImmersionLevel::cinematic:
        case ImmersionLevel::immersive: return 5;
    }
    return std::nullopt;
}

namespace {

// The large-display test for a listed display, from what the display server knows of it now.
bool isLarge(const settings::SettingsStore& settings, platform::DisplayID id) {
    // Without a display server, every display counts as not large, so immersive turns its section
    // dimming off.
    const auto server = settings.displayServer();
    if (!server) return false;
    const auto info = server->display(id);
    // A display the server no longer reports also counts as not large.
    return info && settings::SettingsStore::isLargeDisplay(info->physicalSizeMm, info->bounds);
}

}  // namespace

void apply(ImmersionLevel level, display::DisplayManagerViewModel& displayManager,
           CoordinatorNotifications& coordinator) {
    settings::SettingsStore& settings = displayManager.settings();
    const bool theater = level == ImmersionLevel::cinematic || level == ImmersionLevel::immersive;
    settings.defaults().set(settings::keys::dimOthersDuringFullscreen, rt::Value(theater));
    settings.defaults().set(settings::keys::focusDimEnabled, rt::Value(level == ImmersionLevel::immersive));
    const std::optional<int> floor = floorOf(level);
    // Only displays in the view model's current list are written; any other display keeps its
    // stored flag and floor.
    for (const display::DisplayState& state : displayManager.displays.get()) {
        // Unsupported displays get neither a flag nor a floor, yet currentImmersionLevel() still
        // reads their flags.
        if (state.support == display::BrightnessSupport::unsupported) continue;
        // Written at every level, so leaving immersive turns section dimming off; immersive turns
        // it on only for large displays.
        settings.setSectionDimEnabled(level == ImmersionLevel::immersive && isLarge(settings, state.id), state.id);
        // For example, gentle stores 40 under each controllable display's stable key.
        if (floor) settings.writeDimFloor(*floor, settings.stableKey(state.id));
    }
    // The preset is set after the per-display writes.
    displayManager.setActivePreset(presetOf(level));
    coordinator.notifyFloorsChanged();
    coordinator.notifyDisplayConfigChanged();
}

ImmersionLevel currentImmersionLevel(const display::DisplayManagerViewModel& displayManager) {
    switch (displayManager.activePresetID.get()) {
        case DimmingPreset::manual: return ImmersionLevel::off;
        case DimmingPreset::spotlight: return ImmersionLevel::focused;
        // Theater alone cannot separate cinematic from immersive, so the immersive switches
        // decide.
        case DimmingPreset::theater: {
            const settings::SettingsStore& settings = displayManager.settings();
            if (settings.focusDimEnabled()) return ImmersionLevel::immersive;
            for (const display::DisplayState& state : displayManager.displays.get()) {
                // One listed display with section dimming on is enough, unsupported ones included.
                if (settings.sectionDimEnabled(state.id)) return ImmersionLevel::immersive;
            }
            return ImmersionLevel::cinematic;
        }
        // Covers focus and every other preset, so focus reads back as gentle.
        default: return ImmersionLevel::gentle;
    }
}

}  // namespace halvane::orchestration
