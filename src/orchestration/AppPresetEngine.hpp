#pragma once
// AppPresetEngine: per-application preset rules. While an application with a rule ("appPresetRules": the
// application's identity to a preset) is frontmost, its preset is active; when an application without a
// rule (or none) comes to the front, the preset that was active before the first of a run of ruled
// applications returns.
//
// It follows the focused-window tracker's frontmostBundleID (consecutive equal values removed; the value
// current at start() is evaluated at once) and switches the preset through the display view model. Each
// value is handled in a main-strand job of its own. The rules are read anew for every change, so an
// edited rule takes effect at the next change of the frontmost application. The state (the rule in force
// and the preset to return to) is kept in memory only.
//
// Main strand only. Owned by a std::shared_ptr (the subscription holds it weakly); the published value and
// the view model must outlive it.

#include <memory>
#include <optional>
#include <string>

#include "display/DisplayManagerViewModel.hpp"
#include "runtime/Published.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/Subscription.hpp"
#include "settings/DimmingPreset.hpp"
#include "settings/SettingsStore.hpp"

namespace halvane::orchestration {

class AppPresetEngine : public std::enable_shared_from_this<AppPresetEngine> {
  public:
    struct ActiveRule {
        std::string bundleID;
        settings::DimmingPreset savedPreset;
        bool operator==(const ActiveRule&) const = default;
    };

    AppPresetEngine(rt::Runtime& runtime, const rt::Published<std::optional<std::string>>& frontmostBundleID,
                    display::DisplayManagerViewModel& displayManager,
                    settings::SettingsStore& settings = settings::SettingsStore::shared());
    AppPresetEngine(const AppPresetEngine&) = delete;
    AppPresetEngine& operator=(const AppPresetEngine&) = delete;

    // Subscribes (once; a second call replaces the subscription). Throws std::logic_error when the
    // engine is not owned by a std::shared_ptr.
    void start();

    const std::optional<ActiveRule>& activeRule() const { return activeRule_; }

  private:
    void bundleChanged(const std::optional<std::string>& bundleID);

    rt::Runtime& runtime_;
    const rt::Published<std::optional<std::string>>& frontmostBundleID_;
    display::DisplayManagerViewModel& displayManager_;
    settings::SettingsStore& settings_;
    std::optional<ActiveRule> activeRule_;
    rt::Subscription subscription_;
};

}  // namespace halvane::orchestration
