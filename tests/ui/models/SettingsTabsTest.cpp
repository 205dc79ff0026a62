// The settings window's tab table and the sidebar's keyboard moves.

#include "ui/models/SettingsTabs.hpp"

#include <gtest/gtest.h>

namespace halvane::ui {
namespace {

TEST(SettingsTabs, GeneralAndPresetsInSidebarOrder) {
    const auto& tabs = settingsTabs();
    // Stops the test before the indexing below if the table has fewer than three tabs.
    ASSERT_GE(tabs.size(), 3u);
    EXPECT_EQ(tabs[0].title, "General");
    EXPECT_EQ(tabs[0].subtitle, "Defaults, transitions, and active-display source");
    EXPECT_EQ(tabs[0].symbol, "gearshape.fill");
    EXPECT_EQ(tabs[1].title, "Presets");
    EXPECT_EQ(tabs[1].subtitle, "Visible modes, idle timeouts, and app rules");
    EXPECT_EQ(settingsTabMeta(SettingsTabID::presets).title, "Presets");
    EXPECT_EQ(tabs[2].id, SettingsTabID::sensors);
    EXPECT_EQ(tabs[2].title, "Sensors");
    EXPECT_EQ(tabs[2].subtitle, "Ambient light, head pose, attention");
    EXPECT_EQ(tabs[2].symbol, "sensor.fill");
    // Two rows of three values for the Sensors tile, compared exactly, so any change to these
    // table values fails here.
    const std::array<std::array<double, 3>, 2> sensorsTile{{{1.0, 0.78, 0.3}, {0.95, 0.55, 0.18}}};
    EXPECT_EQ(tabs[2].gradient, sensorsTile);
}

TEST(SettingsTabs, UpAndDownStopAtTheEnds) {
    struct Row {
        const char* name;
        SettingsTabID from;
        int direction;
        SettingsTabID to;
    };
    // The last-tab rows use settingsTabs().back().id, so they keep holding whatever tab ends the
    // table.
    const Row rows[] = {
        {"down from General", SettingsTabID::general, +1, SettingsTabID::presets},
        {"down from Presets", SettingsTabID::presets, +1, SettingsTabID::sensors},
        {"down from the last stays", settingsTabs().back().id, +1, settingsTabs().back().id},
        {"up from Presets", SettingsTabID::presets, -1, SettingsTabID::general},
        {"up from the first stays", SettingsTabID::general, -1, SettingsTabID::general},
    };
    // direction is +1 for down and -1 for up; a step past either end returns the tab it started
    // from.
    for (const Row& row : rows) EXPECT_EQ(settingsTabStep(row.from, row.direction), row.to) << row.name;
    // Every tab steps to its neighbours; the last stays.
    const auto& tabs = settingsTabs();
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        // The expected neighbour comes from table order: General at index 0 expects Presets at
        // index 1, and the last index expects itself.
        const SettingsTabID next = i + 1 < tabs.size() ? tabs[i + 1].id : tabs[i].id;
        EXPECT_EQ(settingsTabStep(tabs[i].id, +1), next) << tabs[i].title;
    }
}

TEST(SettingsTabs, AboutIsTheLastTabWithGreyTiles) {
    const auto& tabs = settingsTabs();
    // About must stay last: moving it breaks both this back() check and the step check below.
    const SettingsTabMeta& about = tabs.back();
    EXPECT_EQ(about.id, SettingsTabID::about);
    EXPECT_EQ(about.title, "About");
    EXPECT_EQ(about.subtitle, "Version, credits, and support");
    EXPECT_EQ(about.symbol, "info.circle.fill");
    EXPECT_EQ(about.gradient[0], (std::array<double, 3>{0.55, 0.55, 0.55}));
    EXPECT_EQ(about.gradient[1], (std::array<double, 3>{0.35, 0.35, 0.35}));
    EXPECT_EQ(settingsTabStep(SettingsTabID::about, +1), SettingsTabID::about);
}

}  // namespace
}  // namespace halvane::ui
