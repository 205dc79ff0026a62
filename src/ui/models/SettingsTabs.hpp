#pragma once
// The settings window's tab table, without a toolkit: the tabs in sidebar order with their titles,
// subtitles, symbols and tile colours, and the sidebar's keyboard moves.

#include <array>
#include <string>
#include <vector>

namespace halvane::ui {

enum class SettingsTabID { general, presets, sensors, about };

struct SettingsTabMeta {
    SettingsTabID id;
    std::string title;
    std::string subtitle;
    std::string symbol;
    // sRGB, top-leading then bottom-trailing.
    std::array<std::array<double, 3>, 2> gradient;
};

// The tabs the sidebar lists, in order.
const std::vector<SettingsTabMeta>& settingsTabs();
// The row of `id`; the first row when the table has none.
const SettingsTabMeta& settingsTabMeta(SettingsTabID id);
// The tab Up (-1) or Down (+1) moves to from `current`; it stops at either end.
SettingsTabID settingsTabStep(SettingsTabID current, int direction);

}  // namespace halvane::ui
