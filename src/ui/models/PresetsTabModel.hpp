#pragma once
// The Presets tab's rules, without a toolkit: the menu switches, the idle time-out rows and the
// per-application rules.
//
// Menu switches: one per preset in case order; Manual and Focus always on and locked. setVisible changes
// the tab's set first, then stores the whole set (the store leaves Manual and Focus out; turning every
// other preset off stores an empty array).
//
// Time-out rows: presets that auto-dim (Focus, Spotlight, Instant, Theater, Focus + Ambient) show the stored
// time-out as formatTimeout of its whole seconds (truncated; "—" for a value that is no finite number or
// beyond 64 bits) with a 0...300 slider and the dim-active switch; the others show "—" only. A slider move
// stores the value first and then sends the view model's change notice, so whoever redraws reads it.
//
// Rules: keyed by the application's identity, listed in code-point order ("Z", "a", "b"). Adding keeps an
// existing rule's preset (else Focus) and reloads the stored rules; an identity that is empty after trimming
// cannot be added. Each change stores first, then updates the tab's copy.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "settings/DimmingPreset.hpp"
#include "settings/SettingsStore.hpp"

namespace halvane::ui {

inline constexpr const char* kShowInMenuTitle = "Show in menu";
inline constexpr const char* kShowInMenuFooter =
    "Choose which modes the tray popover's mode menu offers. Manual and Focus are always shown.";
inline constexpr const char* kIdleTimeoutTitle = "Idle timeout (per mode)";
inline constexpr const char* kIdleTimeoutFooter =
    "Defaults applied when no per-display override is set. Modes that don't auto-dim ignore this. "
    "\"Also dim the display the cursor is on\" is the inverse of an anchor — it lets the display the cursor "
    "sits on fade too, which is what you want when the cursor is parked here but you're looking at a second "
    "computer (or working on it through a program that shares one keyboard and mouse between computers).";
inline constexpr const char* kAppRulesTitle = "App rules";
inline constexpr const char* kAppRulesFooter =
    "Each rule maps an application to a mode. When that app is frontmost the mode applies, and your previous "
    "mode restores when you switch away.";
inline constexpr const char* kNoAppRules =
    "No app rules yet. When a matching app becomes frontmost, the mapped mode takes over until you switch apps.";
inline constexpr const char* kAddAppRule = "Add app rule";
inline constexpr const char* kDimCursorDisplay = "Also dim the display the cursor is on";

// "Instant", "59s", "1m", "1m 30s"; negative values as "-5s".
std::string formatTimeout(std::int64_t seconds);
// The row's text of a stored time-out: formatTimeout of its whole seconds, "—" when it cannot be shown.
std::string timeoutText(double stored);

bool autoDims(settings::DimmingPreset preset);
bool canToggleVisibility(settings::DimmingPreset preset);

struct VisibilityRow {
    settings::DimmingPreset preset;
    bool isVisible = false;
    bool canToggle = false;
    bool operator==(const VisibilityRow&) const = default;
};
std::vector<VisibilityRow> visibilityRows(const settings::DimmingPresetSet& visible);

// The menu switch: the tab's set first, then the store.
void setVisible(settings::DimmingPresetSet& visible, settings::DimmingPreset preset, bool on,
                settings::SettingsStore& store);

// A time-out slider's value: stored under "idleTimeout_" + the preset, then `changed` (the view model's
// change notice) is sent.
void writeIdleTimeout(settings::SettingsStore& store, settings::DimmingPreset preset, double seconds,
                      const std::function<void()>& changed);

using AppRules = std::map<std::string, settings::DimmingPreset>;

// The identities in list order (code-point order).
std::vector<std::string> ruleOrder(const AppRules& rules);
// The identity as it is stored: surrounding white space trimmed; nothing when that leaves it empty.
std::optional<std::string> usableIdentity(const std::string& identity);
// Adds (or keeps) the rule of `identity`; false, nothing stored, for an unusable identity.
bool addRule(AppRules& rules, const std::string& identity, settings::SettingsStore& store);
void changeRule(AppRules& rules, const std::string& identity, settings::DimmingPreset preset,
                settings::SettingsStore& store);
void removeRule(AppRules& rules, const std::string& identity, settings::SettingsStore& store);

}  // namespace halvane::ui
