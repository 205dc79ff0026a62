/*
 * Applies the settings-window rules through an injected toolkit Port. Opening promotes the policy,
 * counts an activation, installs the close observer once and schedules two raise steps. Closing a
 * matching window defers the demotion and removes the observer.
 */
#include "ui/models/SettingsActivation.hpp"

#include <utility>

namespace halvane::ui {

namespace {
constexpr std::string_view kSettings = "Settings";
constexpr std::string_view kSpacedSettings = " Settings";
}  // namespace

SettingsActivation::SettingsActivation(Port port) : port_(std::move(port)) {}

bool SettingsActivation::isSettingsTitle(std::string_view title) {
    if (title == kSettings) return true;
    // "App Settings" matches, but "MySettings" does not, because the suffix needs its leading
    // space.
    return title.size() >= kSpacedSettings.size() &&
           title.substr(title.size() - kSpacedSettings.size()) == kSpacedSettings;
}

void SettingsActivation::prepareSettingsOpen() {
    policy_ = ActivationPolicy::regular;
    ++activations_;
    // Repeated opens while observing add no second observer but still schedule both raises.
    if (!observing_) {
        observing_ = true;
        if (port_.addCloseObserver) port_.addCloseObserver();
    }
    std::weak_ptr<bool> alive = alive_;
    for (auto delay : {kFirstRaise, kSecondRaise}) {
        port_.schedule(delay, [this, alive] {
            if (alive.lock()) raiseStep();
        });
    }
}

void SettingsActivation::raiseStep() {
    if (!port_.windows) return;
    for (const Window& window : port_.windows()) {
        if (!isSettingsTitle(window.title)) continue;
        if (port_.raise) port_.raise(window.id);
        // Only the first matching window is raised.
        return;
    }
}

void SettingsActivation::windowWillClose(std::string_view title) {
    if (!observing_ || !isSettingsTitle(title)) return;
    std::weak_ptr<bool> alive = alive_;
    port_.schedule(std::chrono::milliseconds(0), [this, alive] {
        if (alive.lock()) policy_ = ActivationPolicy::accessory;
    });
    observing_ = false;
    if (port_.removeCloseObserver) port_.removeCloseObserver();
}

}  // namespace halvane::ui
