// DimOrchestrator: the lit levels set by something else than the user's slider or our own decisions:
// the productivity ranking, the time of day and the ambient light.

#include <algorithm>

#include "orchestration/DimOrchestrator.hpp"
#include "runtime/Log.hpp"

namespace halvane::orchestration {

namespace {
const rt::Log log("orchestrator");

// A display that comes back into focus after this long at the bottom of the ranking flashes briefly.
constexpr rt::Duration kFlashAbsence = std::chrono::seconds(120);
constexpr int kFlashOvershoot = 12;
constexpr double kFlashRampInSeconds = 0.2;
constexpr double kFlashSettleSeconds = 0.6;
}  // namespace

using settings::DimmingPreset;

// ---- Productivity ----------------------------------------------------------------------------------------

rt::Task<void> DimOrchestrator::recencyUpdated(attention::DisplayRecencyTable recency) {
    co_await strand_->hop();
    currentRecency_ = std::move(recency);  // kept whatever the preset
    if (activePreset() != DimmingPreset::productivity) co_return;
    if (!attentionLive_ || isAway_ || isOverlayActive_) co_return;
    co_await productivityReconcile();
}

rt::Task<void> DimOrchestrator::productivityReconcile() {
    const std::uint64_t lightAll = lightAllEpoch_;
    const std::vector<display::DisplayState> displays = co_await listDisplays();
    const std::map<DisplayID, int> peers = litPeers(displays);
    for (const display::DisplayState& display : displays) {
        // The pass suspends per display: it stops once the user left, an overlay showed or the preset
        // changed, as reconcile does.
        if (!reconcileMayGoOn(DimmingPreset::productivity, lightAll)) co_return;
        if (!controllable(display.id)) {
            co_await relightPathless(display.id);
            continue;
        }
        const DisplayID id = display.id;
        if (!activeBrightness_.contains(id)) seedNewDisplay(display, peers);
        attention::DisplayRecency record;
        record.displayID = id;
        if (auto it = currentRecency_.find(id); it != currentRecency_.end()) record = it->second;
        co_await applyProductivityTier(id, resolveProductivityTier(id, record, runtime_.now()));
    }
    publishSnapshot();
}

rt::Task<void> DimOrchestrator::applyProductivityTier(DisplayID display, ProductivityTier tier) {
    const std::int64_t floor = effectiveFloor(display);
    const int preferred = activeBrightness(display).value_or(100);
    const int level = static_cast<int>(std::clamp<std::int64_t>(productivityLevel(tier, floor, preferred), 0, 100));

    std::optional<ProductivityTier> previous;
    if (auto it = productivityTier_.find(display); it != productivityTier_.end()) previous = it->second;
    const rt::TimePoint now = runtime_.now();
    auto entered = productivityTierEnteredAt_.find(display);
    const bool longAbsence = entered != productivityTierEnteredAt_.end() && now - entered->second >= kFlashAbsence;
    productivityTier_[display] = tier;
    if (previous != tier) productivityTierEnteredAt_[display] = now;

    const bool lit = tier == ProductivityTier::focused || tier == ProductivityTier::gazed ||
                     tier == ProductivityTier::populated;
    if (lit) noteKeepLit(display);
    setPhase(display, lit ? DisplayPhase::active : DisplayPhase::dimmed);

    const bool cameBack = previous == ProductivityTier::empty || previous == ProductivityTier::longStale;
    if (cameBack && longAbsence && tier == ProductivityTier::focused) {
        const int peak = std::min(level + kFlashOvershoot, 100);
        log.info("productivity flash display=%{public}u peak=%{public}d target=%{public}d", display, peak, level);
        rt::Task<void> flash =
            driver_.rampWithOvershoot(level, display, peak, kFlashRampInSeconds, kFlashSettleSeconds);
        co_await runLevelChange(level, display, std::move(flash));
        co_return;
    }

    const std::optional<int> current = latestLevel(display);
    if (!current || *current == level) co_return;  // no level known: nothing to ramp from
    const double duration = *current < level ? settings_.restoreDuration() : settings_.dimDuration();
    co_await applyBrightness(level, display, duration);
}

// ---- Time of day and ambient light -----------------------------------------------------------------------

rt::Task<void> DimOrchestrator::setLitLevelFromSignal(int level, DisplayID display) {
    // The new lit level is always recorded; only a lit display, with the user present, is ramped to it. A
    // dimmed display comes back to it when it is restored.
    activeBrightness_[display] = level;
    if (!controllable(display)) co_return;  // no path: nothing reached it
    if (isAway_ || phase(display) == DisplayPhase::dimmed) co_return;
    co_await applyBrightness(level, display, settings_.dimDuration());
}

rt::Task<void> DimOrchestrator::applyCircadian(std::optional<int> target, DimmingPreset preset) {
    if (!target) co_return;
    const int level = std::clamp(*target, 0, 100);
    const std::vector<display::DisplayState> displays = co_await listDisplays();
    for (const display::DisplayState& display : displays) {
        if (preset != DimmingPreset::circadian) break;
        co_await setLitLevelFromSignal(level, display.id);
    }
    publishSnapshot();
}

rt::Task<void> DimOrchestrator::applyAmbient(std::optional<double> lux, DimmingPreset preset) {
    if (!lux) co_return;
    const int level = luxToBrightness(*lux);
    const std::vector<display::DisplayState> displays = co_await listDisplays();
    for (const display::DisplayState& display : displays) {
        const bool follows = preset == DimmingPreset::ambient ||
                             (preset == DimmingPreset::focusAmbient && settings_.isAnchor(display.id));
        if (follows) co_await setLitLevelFromSignal(level, display.id);
    }
    publishSnapshot();
}

rt::Task<void> DimOrchestrator::circadianTargetChanged(std::optional<int> target) {
    co_await strand_->hop();
    currentCircadianTarget_ = target;
    if (!attentionLive_) co_return;  // bootstrap applies it
    if (activePreset() == DimmingPreset::circadian) co_await applyCircadian(target, DimmingPreset::circadian);
}

rt::Task<void> DimOrchestrator::ambientLightChanged(std::optional<double> lux) {
    co_await strand_->hop();
    currentLux_ = lux;
    if (!attentionLive_) co_return;  // bootstrap applies it
    const DimmingPreset preset = activePreset();
    if (preset == DimmingPreset::ambient || preset == DimmingPreset::focusAmbient) co_await applyAmbient(lux, preset);
}

rt::Task<void> DimOrchestrator::applyLevelSignals(DimmingPreset preset) {
    if (preset == DimmingPreset::ambient || preset == DimmingPreset::focusAmbient) {
        co_await applyAmbient(currentLux_, preset);
    } else if (preset == DimmingPreset::circadian) {
        co_await applyCircadian(currentCircadianTarget_, preset);
    }
}

}  // namespace halvane::orchestration
