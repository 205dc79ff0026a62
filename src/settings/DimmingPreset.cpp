/*
 * Looks up each preset's display name, summary and default idle time-out in one table indexed by
 * the enum's integer value, so the rows must stay in the enum's case order. A value outside the
 * table falls back to the first row. Two rules sit outside the table: which presets are always
 * visible, and which are visible by default.
 */
#include "settings/DimmingPreset.hpp"

namespace halvane::settings {

namespace {

struct PresetInfo {
    std::string_view displayName;
    std::string_view summary;
    // Seconds, returned unchanged by defaultIdleTimeout.
    double idleTimeout;
};

// In case order.
constexpr std::array<PresetInfo, 10> kPresetInfo{{
    {"Manual", "Sliders only. No auto behavior.", 0.0},
    {"Focus", "Anchor displays stay bright. Others dim when the cursor leaves them.", 8.0},
    {"Spotlight", "Whichever display the cursor is on stays bright. Others dim.", 3.0},
    {"Instant", "Displays dim the instant the cursor leaves them. Anchor displays stay bright.", 0.0},
    {"Theater", "Everything dims deeply. Only the cursor's display stays lit.", 30.0},
    {"Ambient", "All displays follow ambient room light.", 0.0},
    {"Focus + Ambient", "Anchor displays follow ambient light. Others also auto-dim on idle.", 8.0},
    {"Circadian", "All displays follow a time-of-day curve. Bright during the day, dim at night.", 0.0},
    {"Presenting", "Everything at max. No dimming. Use during presentations.", 0.0},
    {"Productivity",
     "Every display ranked by attention. Focused work stays bright; idle displays fade; long-dim displays "
     "flash "
     "on return.",
     0.0},
}};

const PresetInfo& info(DimmingPreset preset) {
    // An out-of-range value, such as static_cast<DimmingPreset>(12), reads row 0 ("Manual")
    // instead of reading past the array.
    const auto index = static_cast<std::size_t>(preset);
    return kPresetInfo[index < kPresetInfo.size() ? index : 0];
}

}  // namespace

std::string_view displayName(DimmingPreset preset) {
    return info(preset).displayName;
}

std::string_view summary(DimmingPreset preset) {
    return info(preset).summary;
}

double defaultIdleTimeout(DimmingPreset preset) {
    return info(preset).idleTimeout;
}

// Only these two cases return true; every other preset, including an out-of-range value, returns
// false.
bool isAlwaysVisible(DimmingPreset preset) {
    return preset == DimmingPreset::manual || preset == DimmingPreset::focus;
}

const DimmingPresetSet& defaultVisiblePresets() {
    // Built once, on the first call; callers may keep the returned reference. Iteration follows
    // case order because DimmingPresetSet is a std::set of the enum.
    static const DimmingPresetSet set{DimmingPreset::manual, DimmingPreset::focus, DimmingPreset::spotlight,
                                      DimmingPreset::ambient, DimmingPreset::circadian};
    return set;
}

}  // namespace halvane::settings
