/*
 * Tests the preset card. It covers which presets the menu lists for an active preset and a visible
 * set, whether the More modes entry is needed, which entry is checked, and each preset's label,
 * symbol name and gradient. One case reads stored values through SettingsStore to show what the
 * card gets from bad input. Expected menus always keep the order of kAll, with the active preset
 * placed at its own position even when it is not in the visible set.
 */
#include "ui/models/PresetCardModel.hpp"

#include <gtest/gtest.h>

#include "runtime/DefaultsStore.hpp"
#include "settings/SettingsKeys.hpp"
#include "settings/SettingsStore.hpp"
#include "support/RowName.hpp"

namespace halvane::ui {
namespace {

using P = settings::DimmingPreset;
using settings::DimmingPresetSet;

// All ten presets, in the order every expected menu follows.
const DimmingPresetSet kAll{P::manual, P::focus, P::spotlight, P::instant, P::theater,
                            P::ambient, P::focusAmbient, P::circadian, P::presenting, P::productivity};

struct MenuRow {
    const char* name;
    P active;
    DimmingPresetSet visible;
    std::vector<P> entries;
    bool hidden;
};
class PresetMenu : public ::testing::TestWithParam<MenuRow> {};
// hasHiddenPresets is true whenever some preset is missing from the menu; an active preset that is
// not in the visible set still appears in the menu and does not count as missing.
TEST_P(PresetMenu, EntriesAndMoreModes) {
    const auto& r = GetParam();
    EXPECT_EQ(menuPresets(r.active, r.visible), r.entries);
    EXPECT_EQ(hasHiddenPresets(r.active, r.visible), r.hidden);
}

// This copies kAll and removes one preset.
DimmingPresetSet allBut(P p) {
    auto s = kAll;
    s.erase(p);
    return s;
}

// In the second row, the default set lacks theater, so the active theater is placed between
// spotlight and ambient, as in kAll. In "onlyMissingIsActive", the active preset fills the one
// gap, so all ten are listed and no More modes entry is needed.
INSTANTIATE_TEST_SUITE_P(
    Rows, PresetMenu,
    ::testing::Values(
        MenuRow{"defaultSetManualActive", P::manual, settings::defaultVisiblePresets(),
                {P::manual, P::focus, P::spotlight, P::ambient, P::circadian}, true},
        MenuRow{"activeHiddenKeepsItsPlace", P::theater, settings::defaultVisiblePresets(),
                {P::manual, P::focus, P::spotlight, P::theater, P::ambient, P::circadian}, true},
        MenuRow{"allTenNoMoreModes", P::focus, kAll,
                {P::manual, P::focus, P::spotlight, P::instant, P::theater, P::ambient, P::focusAmbient, P::circadian,
                 P::presenting, P::productivity},
                false},
        MenuRow{"onlyMissingIsActive", P::productivity, allBut(P::productivity),
                {P::manual, P::focus, P::spotlight, P::instant, P::theater, P::ambient, P::focusAmbient, P::circadian,
                 P::presenting, P::productivity},
                false},
        MenuRow{"nothingNamedStillManualAndFocus", P::instant, {P::manual, P::focus}, {P::manual, P::focus, P::instant}, true}),
    testing::rowName);

TEST(PresetMenu, ActiveEntryIsTheCheckedOne) {
    // The default set plus theater gives six entries, with theater at index 3.
    const auto entries = presetMenuEntries(P::theater, settings::defaultVisiblePresets());
    ASSERT_EQ(entries.size(), 6u);
    // Exactly the active entry is checked.
    for (const auto& e : entries) EXPECT_EQ(e.checked, e.preset == P::theater) << e.text;
    EXPECT_EQ(entries[3].text, "Theater");
    // The text ends with the single ellipsis character U+2026, not three dots.
    EXPECT_STREQ(kMoreModes, "More modes\u2026");
}

// What the store hands the card for bad input: a preset name that names none reads as manual, and a
// visible set naming no preset still holds manual and focus.
TEST(PresetMenu, BadStoredValuesFromTheStore) {
    auto defaults = rt::DefaultsStore::inMemory();
    settings::SettingsStore store(*defaults);
    defaults->set(settings::keys::activePreset, "warp");
    // This writes the raw key "visiblePresets" with one unknown name and one capitalised name.
    defaults->set("visiblePresets", rt::Value(rt::Array{rt::Value("nonsense"), rt::Value("Focus")}));
    EXPECT_EQ(store.activePreset(), P::manual);
    // With that input, the menu lists only manual and focus, so "Focus" in capitals adds nothing
    // beyond those two.
    EXPECT_EQ(menuPresets(store.activePreset(), store.visiblePresets()), (std::vector{P::manual, P::focus}));
    EXPECT_TRUE(hasHiddenPresets(store.activePreset(), store.visiblePresets()));
}

struct LookRow {
    const char* name;
    P preset;
    const char* label;
    const char* symbol;
};
class PresetLooks : public ::testing::TestWithParam<LookRow> {};
// Each preset maps to one label and one symbol name.
TEST_P(PresetLooks, LabelAndSymbol) {
    EXPECT_EQ(presetLabel(GetParam().preset), GetParam().label);
    EXPECT_EQ(presetSymbolName(GetParam().preset), GetParam().symbol);
}
INSTANTIATE_TEST_SUITE_P(Rows, PresetLooks,
                         ::testing::Values(LookRow{"manual", P::manual, "Manual", "slider.horizontal.3"},
                                           LookRow{"focus", P::focus, "Focus", "scope"},
                                           LookRow{"spotlight", P::spotlight, "Spotlight", "cursorarrow.rays"},
                                           LookRow{"instant", P::instant, "Instant", "bolt.fill"},
                                           LookRow{"theater", P::theater, "Theater", "theatermasks.fill"},
                                           LookRow{"ambient", P::ambient, "Ambient", "sun.haze.fill"},
                                           LookRow{"focusAmbient", P::focusAmbient, "Focus + Ambient", "sun.dust.fill"},
                                           LookRow{"circadian", P::circadian, "Circadian", "sun.and.horizon.fill"},
                                           LookRow{"presenting", P::presenting, "Presenting",
                                                   "rectangle.on.rectangle.angled.fill"},
                                           LookRow{"productivity", P::productivity, "Productivity", "brain.head.profile"}),
                         testing::rowName);

TEST(PresetLooks, ManualIsGreyAmbientsShareTheirSecondColour) {
    const auto manual = presetGradient(P::manual);
    // Manual uses two greys, the first lighter.
    EXPECT_EQ(manual[0], (Rgb{0.55, 0.55, 0.55}));
    EXPECT_EQ(manual[1], (Rgb{0.38, 0.38, 0.38}));
    // Ambient and focusAmbient share their second colour.
    EXPECT_EQ(presetGradient(P::ambient)[1], presetGradient(P::focusAmbient)[1]);
    EXPECT_EQ(presetGradient(P::focus)[0], (Rgb{0.36, 0.55, 1.0}));
}

}  // namespace
}  // namespace halvane::ui
