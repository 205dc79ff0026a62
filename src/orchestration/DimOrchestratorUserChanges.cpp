// DimOrchestrator: what the user changes: a display's level, the preset, the settings that decide which
// displays may dim, and the forced software path.

#include <exception>

#include "orchestration/DimOrchestrator.hpp"

namespace halvane::orchestration {

using settings::DimmingPreset;

void DimOrchestrator::recordUserLevel(int level, DisplayID display) {
    activeBrightness_[display] = level;
    noteLitPreferred(level, display);
    settings_.setPreferredBrightness(level, stableKey(display));
    currentBrightness_[display] = level;
    // Whatever of ours was on its way (a dim or a restore being started, an audit's re-application, an
    // ambient or productivity level) is older than the user's level: it records nothing, and a dim waiting
    // for its read gives up.
    const bool oursOnItsWay = pendingApplies_.erase(display) > 0;
    ++levelEpoch_[display];
    noteKeepLit(display);
    const std::optional<DisplayPhase> before = phase(display);
    if (before != DisplayPhase::active) {
        setPhase(display, DisplayPhase::active);
        cancelCountdown(display);
    }
    // A level change of ours may reach the hardware after the display manager wrote the user's level,
    // whatever phase the display is in (a restore has made it `active` before its ramp starts): write the
    // user's level again, after anything already sent, so the hardware ends at it.
    if (oursOnItsWay || before == DisplayPhase::dimmed || before == DisplayPhase::waitingToIdle) {
        rewrites_.insert(display);
    }
}

rt::Task<void> DimOrchestrator::rewriteUserLevels() {
    const std::set<DisplayID> displays = std::move(rewrites_);
    rewrites_.clear();
    for (DisplayID display : displays) {
        if (!controllable(display)) continue;
        const std::optional<int> level = currentBrightness(display);
        if (!level) continue;
        const std::uint64_t epoch = levelEpoch(display);
        try {
            co_await driver_.writeBrightness(*level, display);
        } catch (const std::exception&) {
            continue;  // the display manager's own write stands
        }
        if (levelEpoch(display) != epoch) continue;  // decided again meanwhile: the new decision mirrors
        try {
            co_await directory_.refreshBrightnessFromCache(display, *level);
        } catch (const std::exception&) {
        }
    }
}

rt::Task<void> DimOrchestrator::userSetBrightness(int level, DisplayID display) {
    co_await strand_->hop();
    recordUserLevel(level, display);
    publishSnapshot();
    co_await rewriteUserLevels();
}

rt::Task<void> DimOrchestrator::userSetBrightness(int level, std::vector<DisplayID> displays) {
    co_await strand_->hop();
    if (displays.empty()) co_return;
    for (DisplayID display : displays) recordUserLevel(level, display);
    publishSnapshot();
    co_await rewriteUserLevels();
}

rt::Task<void> DimOrchestrator::presetChanged() {
    co_await strand_->hop();
    if (!attentionLive_) co_return;  // bootstrap decides under the stored preset
    cancelAllCountdowns();
    const DimmingPreset preset = activePreset();
    if (idleDims(preset)) {
        productivityTier_.clear();
        productivityTierEnteredAt_.clear();
    } else {
        const std::map<DisplayID, DisplayPhase> snapshot = phases_;
        for (const auto& [display, ignored] : snapshot) {
            // Another preset change runs its own pass: this one stops.
            if (activePreset() != preset) co_return;
            if (phase(display) && phase(display) != DisplayPhase::active) co_await restore(display);
        }
        if (preset != DimmingPreset::productivity) {
            productivityTier_.clear();
            productivityTierEnteredAt_.clear();
        }
    }
    co_await reconcile(true);
    if (activePreset() != preset) co_return;
    co_await applyLevelSignals(preset);
}

rt::Task<void> DimOrchestrator::displayConfigChanged() {
    co_await strand_->hop();
    if (!attentionLive_) co_return;
    cancelAllCountdowns();
    co_await reconcile(true);
}

rt::Task<void> DimOrchestrator::setForcedSoftware(bool forced, DisplayID display) {
    co_await strand_->hop();
    co_await driver_.setForcedSoftware(forced, display);
}

}  // namespace halvane::orchestration
