/*
 * Implements the Presets tab. It formats time-outs, builds the menu-visibility rows and writes
 * them, and edits per-application rules. Every write goes to the SettingsStore before the tab's
 * own copy changes or a change notice is sent.
 */
#include "ui/models/PresetsTabModel.hpp"

#include <cmath>

#include "settings/SettingsKeys.hpp"
#include "ui/models/PrefSliderModel.hpp"

namespace halvane::ui {

using settings::DimmingPreset;

std::string formatTimeout(std::int64_t seconds) {
    // Zero is tested before the minute branch; a negative value skips both branches, so -5 becomes
    // "-5s".
    if (seconds == 0) return "Instant";
    if (seconds >= 60) {
        const std::int64_t m = seconds / 60;
        // Example: 90 gives m = 1, r = 30, "1m 30s"; 120 gives "2m".
        const std::int64_t r = seconds % 60;
        if (r == 0) return std::to_string(m) + "m";
        return std::to_string(m) + "m " + std::to_string(r) + "s";
    }
    return std::to_string(seconds) + "s";
}

std::string timeoutText(double stored) {
    if (!showableNumber(stored)) return kNoValueText;
    // The showableNumber check guards the cast; 59.9 truncates to 59, which shows "59s".
    return formatTimeout(static_cast<std::int64_t>(std::trunc(stored)));
}

bool autoDims(DimmingPreset preset) {
    switch (preset) {
        case DimmingPreset::focus:
        case DimmingPreset::spotlight:
        case DimmingPreset::instant:
        case DimmingPreset::theater:
        case DimmingPreset::focusAmbient: return true;
        default: return false;
    }
}

bool canToggleVisibility(DimmingPreset preset) {
    return preset != DimmingPreset::manual && preset != DimmingPreset::focus;
}

std::vector<VisibilityRow> visibilityRows(const settings::DimmingPresetSet& visible) {
    std::vector<VisibilityRow> rows;
    for (DimmingPreset preset : settings::kAllDimmingPresets) {
        // One row per preset, in kAllDimmingPresets order, with Manual and Focus marked as not
        // toggleable.
        rows.push_back({preset, visible.count(preset) != 0, canToggleVisibility(preset)});
    }
    return rows;
}

void setVisible(settings::DimmingPresetSet& visible, DimmingPreset preset, bool on, settings::SettingsStore& store) {
    // A locked preset leaves both the tab's set and the store untouched.
    if (!canToggleVisibility(preset)) return;
    if (on) {
        visible.insert(preset);
    } else {
        visible.erase(preset);
    }
    // The whole set is stored on every toggle, not just the one change.
    store.setVisiblePresets(visible);
}

void writeIdleTimeout(settings::SettingsStore& store, DimmingPreset preset, double seconds,
                      const std::function<void()>& changed) {
    store.defaults().set(std::string(settings::keys::idleTimeoutPrefix) + std::string(settings::toString(preset)),
                         seconds);
    if (changed) changed();
}

std::vector<std::string> ruleOrder(const AppRules& rules) {
    // std::map orders its keys byte by byte, which for UTF-8 is code-point order.
    std::vector<std::string> order;
    // The map's key order becomes the list order, so "Z" sorts before "a".
    for (const auto& [identity, preset] : rules) order.push_back(identity);
    return order;
}

std::optional<std::string> usableIdentity(const std::string& identity) {
    // Only ASCII white space is trimmed: "  Foo\n" becomes "Foo", and "   " gives nothing.
    const auto first = identity.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return std::nullopt;
    const auto last = identity.find_last_not_of(" \t\r\n\f\v");
    return identity.substr(first, last - first + 1);
}

bool addRule(AppRules& rules, const std::string& identity, settings::SettingsStore& store) {
    const auto usable = usableIdentity(identity);
    if (!usable) return false;
    const auto it = rules.find(*usable);
    // An identity that already has a rule keeps its preset, so adding it twice changes nothing; a
    // new identity starts on Focus.
    const DimmingPreset preset = it == rules.end() ? DimmingPreset::focus : it->second;
    store.setAppPresetRule(preset, *usable);
    // The tab reloads the rules from the store, so its copy matches what the store actually kept.
    rules = store.appPresetRules();
    return true;
}

void changeRule(AppRules& rules, const std::string& identity, DimmingPreset preset, settings::SettingsStore& store) {
    store.setAppPresetRule(preset, identity);
    rules[identity] = preset;
}

void removeRule(AppRules& rules, const std::string& identity, settings::SettingsStore& store) {
    // An empty preset stores a removal of the rule for this identity.
    store.setAppPresetRule(std::nullopt, identity);
    rules.erase(identity);
}

}  // namespace halvane::ui
