/*
 * Keeps the settings tabs in one function-local static table and answers lookups and sidebar steps
 * by searching it by id; a tab's position in the table is its sidebar order.
 */
#include "ui/models/SettingsTabs.hpp"

#include <algorithm>

namespace halvane::ui {

const std::vector<SettingsTabMeta>& settingsTabs() {
    static const std::vector<SettingsTabMeta> tabs{
        {SettingsTabID::general, "General", "Defaults, transitions, and active-display source", "gearshape.fill",
         {{{0.45, 0.55, 0.95}, {0.3, 0.38, 0.78}}}},
        {SettingsTabID::presets, "Presets", "Visible modes, idle timeouts, and app rules", "slider.horizontal.3",
         {{{1.0, 0.62, 0.3}, {0.9, 0.4, 0.22}}}},
        {SettingsTabID::sensors, "Sensors", "Ambient light, head pose, attention", "sensor.fill",
         {{{1.0, 0.78, 0.3}, {0.95, 0.55, 0.18}}}},
        {SettingsTabID::about, "About", "Version, credits, and support", "info.circle.fill",
         {{{0.55, 0.55, 0.55}, {0.35, 0.35, 0.35}}}},
    };
    return tabs;
}

const SettingsTabMeta& settingsTabMeta(SettingsTabID id) {
    const auto& tabs = settingsTabs();
    const auto it = std::find_if(tabs.begin(), tabs.end(), [id](const SettingsTabMeta& m) { return m.id == id; });
    // An id missing from the table falls back to the first row instead of failing.
    return it == tabs.end() ? tabs.front() : *it;
}

SettingsTabID settingsTabStep(SettingsTabID current, int direction) {
    const auto& tabs = settingsTabs();
    const auto it = std::find_if(tabs.begin(), tabs.end(), [current](const SettingsTabMeta& m) { return m.id == current; });
    if (it == tabs.end()) return tabs.front().id;
    // Only the sign of direction counts and the index is clamped: from the last tab, +1 stays
    // there, and a direction of 5 moves one row.
    const long index = std::clamp<long>((it - tabs.begin()) + (direction < 0 ? -1 : direction > 0 ? 1 : 0), 0,
                                        long(tabs.size()) - 1);
    return tabs[std::size_t(index)].id;
}

}  // namespace halvane::ui
