/*
 * Switches the dimming preset to an application's rule while that application is frontmost and
 * puts the earlier preset back afterwards. start() posts each distinct frontmost identity to the
 * main strand, where bundleChanged matches it against the rules and the remembered ActiveRule.
 */
#include "orchestration/AppPresetEngine.hpp"

#include <stdexcept>

namespace halvane::orchestration {

AppPresetEngine::AppPresetEngine(rt::Runtime& runtime,
                                 const rt::Published<std::optional<std::string>>& frontmostBundleID,
                                 display::DisplayManagerViewModel& displayManager, settings::SettingsStore& settings)
    : runtime_(runtime), frontmostBundleID_(frontmostBundleID), displayManager_(displayManager), settings_(settings) {}

void AppPresetEngine::start() {
    std::weak_ptr<AppPresetEngine> weak = weak_from_this();
    if (weak.expired()) throw std::logic_error("AppPresetEngine must be owned by a std::shared_ptr before it starts");
    // The strand is held weakly; once it is gone, further values are dropped.
    std::weak_ptr<rt::Strand> strand = runtime_.mainStrand().weak_from_this();
    subscription_ = frontmostBundleID_.stream().removeDuplicates().sink(
        [weak, strand](const std::optional<std::string>& bundleID) {
            const auto main = strand.lock();
            if (!main) return;
            main->post([weak, bundleID] {
                if (auto self = weak.lock()) self->bundleChanged(bundleID);
            });
        });
}

void AppPresetEngine::bundleChanged(const std::optional<std::string>& bundleID) {
    const auto rules = settings_.appPresetRules();  // entries naming no preset are already left out
    // No frontmost application counts as one without a rule.
    const auto rule = bundleID ? rules.find(*bundleID) : rules.end();
    if (rule != rules.end()) {
        // Within a run of ruled applications the first saved preset is kept: with manual active,
        // then rules for A and B, an unruled application afterwards brings manual back.
        const settings::DimmingPreset saved =
            activeRule_ ? activeRule_->savedPreset : displayManager_.activePresetID.get();
        activeRule_ = ActiveRule{*bundleID, saved};
        if (displayManager_.activePresetID.get() != rule->second) displayManager_.setActivePreset(rule->second);
        return;
    }
    if (!activeRule_) return;
    const settings::DimmingPreset saved = activeRule_->savedPreset;
    // Switches only when the preset differs; the rule is cleared either way.
    if (displayManager_.activePresetID.get() != saved) displayManager_.setActivePreset(saved);
    activeRule_.reset();
}

}  // namespace halvane::orchestration
