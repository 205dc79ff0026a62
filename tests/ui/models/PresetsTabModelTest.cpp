// The Presets tab's rules: time-out texts, the menu switches, the time-out write order and the rules.

#include "ui/models/PresetsTabModel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "runtime/DefaultsStore.hpp"
#include "settings/SettingsKeys.hpp"

namespace halvane::ui {
namespace {

using settings::DimmingPreset;

// Under 60 seconds the text is "Ns". Whole minutes are "Nm", and the rest are "Nm Ss". 0 is
// "Instant". There are no hours, so 3600 is "60m", and a negative count keeps its sign, as in
// "-5s".
TEST(FormatTimeout, ExamplesCharacterForCharacter) {
    const std::pair<std::int64_t, const char*> rows[] = {
        {0, "Instant"}, {1, "1s"},     {8, "8s"},         {59, "59s"},    {60, "1m"}, {61, "1m 1s"},
        {90, "1m 30s"}, {299, "4m 59s"}, {300, "5m"},     {450, "7m 30s"}, {-5, "-5s"}, {3600, "60m"},
    };
    for (const auto& [seconds, text] : rows) EXPECT_EQ(formatTimeout(seconds), text) << seconds;
}

// timeoutText truncates toward zero before formatting, so -0.5 becomes 0, which is Instant. NaN,
// infinity and 1e300 show a dash.
TEST(FormatTimeout, StoredValuesAreTruncatedAndUnshowableOnesAreADash) {
    EXPECT_EQ(timeoutText(7.9), "7s");
    EXPECT_EQ(timeoutText(450), "7m 30s");
    EXPECT_EQ(timeoutText(-0.5), "Instant");
    EXPECT_EQ(timeoutText(std::numeric_limits<double>::quiet_NaN()), "—");
    EXPECT_EQ(timeoutText(std::numeric_limits<double>::infinity()), "—");
    EXPECT_EQ(timeoutText(1e300), "—");
}

class PresetsStore : public ::testing::Test {
protected:
    std::unique_ptr<rt::DefaultsStore> defaults = rt::DefaultsStore::inMemory();
    settings::SettingsStore store{*defaults};
    // This returns the raw stored value, so a test can tell an empty array from nothing stored.
    std::optional<rt::Value> storedVisible() { return defaults->object(settings::keys::visiblePresets); }
};

TEST_F(PresetsStore, TheMenuSwitches) {
    settings::DimmingPresetSet visible = store.visiblePresets();
    std::vector<DimmingPreset> on;
    for (const auto& row : visibilityRows(visible)) {
        if (row.isVisible) on.push_back(row.preset);
        // Only manual and focus are fixed; every other preset has a switch.
        EXPECT_EQ(row.canToggle, row.preset != DimmingPreset::manual && row.preset != DimmingPreset::focus);
    }
    EXPECT_EQ(on, (std::vector<DimmingPreset>{DimmingPreset::manual, DimmingPreset::focus, DimmingPreset::spotlight,
                                              DimmingPreset::ambient, DimmingPreset::circadian}));
    setVisible(visible, DimmingPreset::spotlight, false, store);
    // The stored array lists only the switchable presets that are still on. Manual and focus are
    // never written.
    EXPECT_EQ(storedVisible(), rt::Value(std::vector<std::string>{"ambient", "circadian"}));
    setVisible(visible, DimmingPreset::manual, false, store);
    EXPECT_TRUE(visible.count(DimmingPreset::manual)) << "Manual cannot be turned off";
    // Turning every preset off stores an empty array, yet manual and focus still read back as
    // visible.
    for (DimmingPreset p : settings::kAllDimmingPresets) setVisible(visible, p, false, store);
    EXPECT_EQ(storedVisible(), rt::Value(std::vector<std::string>{})) << "all off stores an empty array";
    EXPECT_EQ(store.visiblePresets(), (settings::DimmingPresetSet{DimmingPreset::manual, DimmingPreset::focus}));
}

TEST_F(PresetsStore, ATimeOutIsStoredBeforeTheChangeIsAnnounced) {
    double seenByObserver = -1;
    // The callback reads the store while the notice is running. Seeing 45 there shows the write
    // happened before the notice.
    writeIdleTimeout(store, DimmingPreset::theater, 45, [&] { seenByObserver = store.idleTimeout(DimmingPreset::theater); });
    EXPECT_EQ(seenByObserver, 45.0) << "an observer redrawing on the notice reads the new value";
    EXPECT_EQ(store.idleTimeout(DimmingPreset::theater), 45.0);
}

TEST_F(PresetsStore, RulesInCodePointOrderAddKeepsAPresetAndEmptyIdentitiesAreRefused) {
    AppRules rules;
    ASSERT_TRUE(addRule(rules, "b", store));
    ASSERT_TRUE(addRule(rules, "Z", store));
    ASSERT_TRUE(addRule(rules, "a", store));
    // The order is by code point, so "Z" (0x5A) sorts before "a" (0x61).
    EXPECT_EQ(ruleOrder(rules), (std::vector<std::string>{"Z", "a", "b"}));
    EXPECT_EQ(rules["a"], DimmingPreset::focus) << "a new rule starts on Focus";
    changeRule(rules, "a", DimmingPreset::theater, store);
    EXPECT_EQ(store.appPresetRules().at("a"), DimmingPreset::theater);
    ASSERT_TRUE(addRule(rules, "a", store));
    EXPECT_EQ(rules["a"], DimmingPreset::theater) << "adding again keeps the preset";
    EXPECT_EQ(rules.size(), 3u);
    // Input that is empty, or empty after trimming whitespace, is refused, and the store keeps its
    // three rules.
    EXPECT_FALSE(addRule(rules, "  \t", store));
    EXPECT_FALSE(addRule(rules, "", store));
    EXPECT_EQ(store.appPresetRules().size(), 3u);
    // The identity is trimmed before it is stored, so "  firefox " becomes "firefox".
    ASSERT_TRUE(addRule(rules, "  firefox ", store));
    EXPECT_TRUE(rules.count("firefox")) << "stored trimmed";
    // Removing a rule drops it from both the in-memory map and the store.
    removeRule(rules, "Z", store);
    EXPECT_FALSE(store.appPresetRules().count("Z"));
    EXPECT_FALSE(rules.count("Z"));
}

}  // namespace
}  // namespace halvane::ui
