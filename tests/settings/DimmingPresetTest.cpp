/*
 * Checks the fixed metadata of each DimmingPreset case and how SettingsStore stores which presets
 * are visible and their idle timeouts. The metadata table must follow kAllDimmingPresets order,
 * because the always-visible cases are found by position. Visible presets are read from a
 * "visiblePresets" string array: manual and focus are always added, unknown names are dropped, and
 * a malformed value falls back to the default set. Idle timeouts come from keys named
 * "idleTimeout_" plus the raw value, with the preset's default used when absent.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/DefaultsStore.hpp"
#include "settings/DimmingPreset.hpp"
#include "settings/SettingsStore.hpp"

using namespace halvane::settings;
using halvane::rt::DefaultsStore;
using halvane::rt::Value;

// One row per case, in case order; idleTimeout 0 appears for presets whose default has no idle
// dimming.
TEST(DimmingPreset, TableOfPresets) {
    struct Row {
        DimmingPreset preset;
        const char* raw;
        const char* title;
        const char* summary;
        bool defaultVisible;
        double idleTimeout;
    };
    const std::vector<Row> rows = {
        {DimmingPreset::manual, "manual", "Manual", "Sliders only. No auto behavior.", true, 0},
        {DimmingPreset::focus, "focus", "Focus",
         "Anchor displays stay bright. Others dim when the cursor leaves them.", true, 8},
        {DimmingPreset::spotlight, "spotlight", "Spotlight",
         "Whichever display the cursor is on stays bright. Others dim.", true, 3},
        {DimmingPreset::instant, "instant", "Instant",
         "Displays dim the instant the cursor leaves them. Anchor displays stay bright.", false, 0},
        {DimmingPreset::theater, "theater", "Theater",
         "Everything dims deeply. Only the cursor's display stays lit.", false, 30},
        {DimmingPreset::ambient, "ambient", "Ambient", "All displays follow ambient room light.", true, 0},
        {DimmingPreset::focusAmbient, "focusAmbient", "Focus + Ambient",
         "Anchor displays follow ambient light. Others also auto-dim on idle.", false, 8},
        {DimmingPreset::circadian, "circadian", "Circadian",
         "All displays follow a time-of-day curve. Bright during the day, dim at night.", true, 0},
        {DimmingPreset::presenting, "presenting", "Presenting",
         "Everything at max. No dimming. Use during presentations.", false, 0},
        {DimmingPreset::productivity, "productivity", "Productivity",
         "Every display ranked by attention. Focused work stays bright; idle displays fade; long-dim "
         "displays flash on "
         "return.",
         false, 0},
    };
    // Equal sizes plus the order check below ensure every case has exactly one row.
    ASSERT_EQ(rows.size(), kAllDimmingPresets.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        EXPECT_EQ(kAllDimmingPresets[i], row.preset) << "case order";
        EXPECT_EQ(toString(row.preset), row.raw);
        EXPECT_EQ(fromString<DimmingPreset>(row.raw), row.preset);
        EXPECT_EQ(displayName(row.preset), row.title);
        EXPECT_EQ(summary(row.preset), row.summary);
        EXPECT_EQ(defaultVisiblePresets().contains(row.preset), row.defaultVisible) << row.raw;
        EXPECT_EQ(defaultIdleTimeout(row.preset), row.idleTimeout) << row.raw;
        // Only the first two cases, manual and focus, are always visible; both also appear in the
        // default set.
        EXPECT_EQ(isAlwaysVisible(row.preset), i < 2) << row.raw;
    }
}

// Parsing is exact: different case, surrounding spaces, an empty string or a lower-cased
// "focusAmbient" all fail.
TEST(DimmingPreset, RawValuesAreExact) {
    for (const char* text : {"Focus", "FOCUS", " focus", "focus ", "", "focusambient", "none"}) {
        EXPECT_FALSE(fromString<DimmingPreset>(text)) << '"' << text << '"';
    }
    EXPECT_EQ(fromString<DimmingPreset>("focusAmbient"), DimmingPreset::focusAmbient);
}

class PresetSettings : public ::testing::Test {
  protected:
    std::unique_ptr<DefaultsStore> defaults = DefaultsStore::inMemory();
    SettingsStore store{*defaults};
};

// Only the optional presets are stored; manual and focus are always added. An empty array gives
// just those two, while a non-string element or a non-array value discards everything and gives
// the default set.
TEST_F(PresetSettings, VisiblePresets) {
    using P = DimmingPreset;
    struct Row {
        const char* name;
        std::optional<Value> stored;
        DimmingPresetSet visible;
    };
    const std::vector<Row> rows = {
        {"absent", std::nullopt, {P::manual, P::focus, P::spotlight, P::ambient, P::circadian}},
        {"theater", Value(std::vector<std::string>{"theater"}), {P::manual, P::focus, P::theater}},
        {"unknown name dropped",
         Value(std::vector<std::string>{"theater", "sparkle"}),
         {P::manual, P::focus, P::theater}},
        {"empty array", Value(std::vector<std::string>{}), {P::manual, P::focus}},
        {"non-string element",
         Value(halvane::rt::Array{Value("theater"), Value(3)}),
         {P::manual, P::focus, P::spotlight, P::ambient, P::circadian}},
        {"not an array", Value("theater"), {P::manual, P::focus, P::spotlight, P::ambient, P::circadian}},
    };
    for (const auto& row : rows) {
        // Removing first keeps rows independent, and the "absent" row really has no key.
        defaults->remove("visiblePresets");
        if (row.stored) defaults->set("visiblePresets", *row.stored);
        EXPECT_EQ(store.visiblePresets(), row.visible) << row.name;
    }
}

// The always-visible presets are never written: storing only them writes an empty array rather
// than removing the key, and reading still returns them.
TEST_F(PresetSettings, SetVisiblePresetsStoresOnlyTheOptionalOnes) {
    store.setVisiblePresets({DimmingPreset::manual, DimmingPreset::theater});
    EXPECT_EQ(defaults->object("visiblePresets"), Value(std::vector<std::string>{"theater"}));
    store.setVisiblePresets({DimmingPreset::manual, DimmingPreset::focus});
    EXPECT_EQ(defaults->object("visiblePresets"), Value(std::vector<std::string>{}));
    EXPECT_EQ(store.visiblePresets(), (DimmingPresetSet{DimmingPreset::manual, DimmingPreset::focus}));
}

// Defaults match the table (theater 30, focusAmbient and focus 8); stored zero and negative values
// are returned as they are, and reading never writes the default.
TEST_F(PresetSettings, IdleTimeouts) {
    EXPECT_EQ(store.idleTimeout(DimmingPreset::theater), 30.0);
    EXPECT_EQ(store.idleTimeout(DimmingPreset::focusAmbient), 8.0);
    EXPECT_EQ(store.idleTimeout(DimmingPreset::focus), 8.0);
    defaults->set("idleTimeout_theater", Value(0.0));
    EXPECT_EQ(store.idleTimeout(DimmingPreset::theater), 0.0);
    defaults->set("idleTimeout_theater", Value(-4.5));
    EXPECT_EQ(store.idleTimeout(DimmingPreset::theater), -4.5) << "not clamped";
    EXPECT_FALSE(defaults->contains("idleTimeout_focus")) << "the default is never written";
}
