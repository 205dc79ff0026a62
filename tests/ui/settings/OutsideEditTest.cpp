// An edit of the preferences file made while the settings window is open shows in the tab on screen at
// once: the store holds the file's new values, then the application hears which keys changed.
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "settings/SettingsKeys.hpp"
#include "support/SettingsFixture.hpp"
#include "ui/settings/AboutTab.hpp"
#include "ui/settings/PrefKit.hpp"

namespace halvane::ui::testing {
namespace {

using settings::DimmingPreset;

// Adds nothing to SettingsFixture; the test uses its open(), settle(), defaults_, settings_ and
// app_ as they are.
class SettingsOutsideEditTest : public SettingsFixture {};

TEST_F(SettingsOutsideEditTest, TheTabOnScreenShowsTheEdit) {
    // One case per row: the tab to show, an edit made straight on the store, the keys then
    // reported as changed, a reader that pulls the shown value out of the tab, and the text that
    // reader must return after the notice.
    struct Row {
        const char* name;
        SettingsTabID tab;
        std::function<void()> edit;  // the file's new values, as the store holds them
        std::vector<std::string> changed;
        std::function<QString(SettingsTab&)> shown;
        QString expected;
    };
    // Returns the value of the first static row whose title matches. If none matches it returns
    // "(none)", so a missing row fails the comparison instead of crashing.
    auto staticRow = [](SettingsTab& tab, const char* title) {
        for (auto* row : all<PrefStaticRow>(&tab)) {
            if (row->title() == QString::fromUtf8(title)) return row->value();
        }
        return QStringLiteral("(none)");
    };
    // Reads the switch trailing the first row with the given title as "on" or "off". It returns
    // "(no switch)" when that row ends in something other than a PrefSwitch, and "(none)" when no
    // row matches.
    auto menuSwitch = [](SettingsTab& tab, const char* title) {
        for (auto* row : all<PrefRow>(&tab)) {
            if (row->title() != QString::fromUtf8(title)) continue;
            auto* toggle = dynamic_cast<PrefSwitch*>(row->trailing());
            return toggle ? QString(toggle->isOn() ? "on" : "off") : QStringLiteral("(no switch)");
        }
        return QStringLiteral("(none)");
    };
    const std::vector<Row> rows{
        {"activeMode", SettingsTabID::general,
         [this] { defaults_->set(settings::keys::activePreset, std::string("theater")); },
         {settings::keys::activePreset}, [&](SettingsTab& tab) { return staticRow(tab, "Active mode"); }, "Theater"},
        {"presetsInTheMenu", SettingsTabID::presets,
         [this] {
             // Theater joins the visible presets through the settings object rather than a raw
             // key, so the Theater menu switch should then read "on".
             settings_.setVisiblePresets({DimmingPreset::manual, DimmingPreset::focus, DimmingPreset::theater});
         },
         {settings::keys::visiblePresets}, [&](SettingsTab& tab) { return menuSwitch(tab, "Theater"); }, "on"},
        {"diagnostics", SettingsTabID::about,
         [this] { defaults_->set(settings::keys::telemetryEnabled, false); },
         {settings::keys::telemetryEnabled},
         [](SettingsTab& tab) {
             // A reference dynamic_cast throws std::bad_cast if the About tab is not an AboutTab,
             // which fails the row at once.
             return QString(dynamic_cast<AboutTab&>(tab).diagnosticsSwitch()->isOn() ? "on" : "off");
         },
         "off"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SettingsWindow& window = open();
        window.select(row.tab);
        ASSERT_NE(window.currentTab(), nullptr);
        // Requiring that the tab does not already show the expected value keeps the later check
        // from passing without the edit.
        ASSERT_NE(row.shown(*window.currentTab()), row.expected) << "not so before the edit";
        row.edit();
        // The store already holds the new value; only this notice gives the open tab a reason to
        // redraw.
        app_->preferencesChangedOutside(row.changed);
        // Lets queued work run, so a redraw posted by the notice lands before the value is read.
        settle();
        EXPECT_EQ(row.shown(*window.currentTab()), row.expected);
    }
}

}  // namespace
}  // namespace halvane::ui::testing
