// DimOrchestrator: turning decisions into brightness (dim, restore, the ramp step) and adopting levels the
// user set outside the program.

#include <algorithm>
#include <cstdlib>
#include <exception>

#include "orchestration/DimOrchestrator.hpp"
#include "runtime/Log.hpp"

namespace halvane::orchestration {

namespace {
const rt::Log log("orchestrator");
}  // namespace

std::optional<int> DimOrchestrator::latestLevel(DisplayID display) const {
    if (auto it = pendingApplies_.find(display); it != pendingApplies_.end()) return it->second.level;
    return currentBrightness(display);
}

rt::Task<std::optional<int>> DimOrchestrator::nativeBrightnessToAdopt(DisplayID display) {
    co_await strand_->hop();
    if (!settings_.followNativeBrightness()) co_return std::nullopt;

    const std::vector<display::DisplayState> displays = co_await listDisplays();
    auto listed = std::find_if(displays.begin(), displays.end(),
                               [display](const display::DisplayState& d) { return d.id == display; });
    // Software and overlay paths have no hardware level to follow.
    if (listed == displays.end() || listed->support != display::BrightnessSupport::supported) co_return std::nullopt;

    // A level change of our own still on its way to the hardware: the hardware shows the old level,
    // which is no change made by the user.
    if (pendingApplies_.contains(display)) co_return std::nullopt;
    if (co_await driver_.hasInFlightRamp(display)) co_return std::nullopt;
    if (pendingApplies_.contains(display)) co_return std::nullopt;

    int readback = 0;
    try {
        readback = std::clamp(co_await driver_.readBrightnessFromHardware(display), 0, 100);
    } catch (const std::exception&) {
        co_return std::nullopt;  // a failed read adopts nothing; the dim goes on with the known levels
    }
    // A change made outside the program is one that differs from what the display was last given or
    // measured at, not from its lit level: a display found at its floor at launch is lit at 100 in our
    // books but rightly reads 4.
    std::optional<int> expected = latestLevel(display);
    if (!expected) expected = activeBrightness(display);
    if (!expected) co_return std::nullopt;
    if (std::abs(readback - *expected) < kAdoptionThreshold) co_return std::nullopt;
    co_return readback;
}

rt::Task<void> DimOrchestrator::dim(DisplayID display, bool adoptBefore) {
    co_await strand_->hop();
    if (rt::isCancelled()) co_return;  // a countdown cancelled while it hopped here dims nothing
    if (phase(display) == DisplayPhase::dimmed) co_return;

    if (adoptBefore) {
        const std::optional<DisplayPhase> before = phase(display);
        const std::uint64_t keepLit = keepLitCount(display);
        const std::optional<int> adopted = co_await nativeBrightnessToAdopt(display);

        // The read suspended: dim only if nothing has claimed the display meanwhile. The phase alone
        // does not tell: keeping an active display lit leaves its phase `active`.
        if (rt::isCancelled()) co_return;
        if (phase(display) != before) co_return;
        if (keepLitCount(display) != keepLit) co_return;
        if (!dimsAsActiveDisplay(display, activePreset()) && isAttended(display)) co_return;
        // The overlay lights every display while it is shown and stops every countdown; a dim that was
        // already waiting for its read must not darken a display under it.
        if (isOverlayActive_) co_return;

        if (adopted) {
            const int level = *adopted;
            log.info("adopt native change (pre-dim) display=%{public}u %{public}d -> %{public}d", display,
                     activeBrightness(display).value_or(level), level);
            activeBrightness_[display] = level;
            noteLitPreferred(level, display);
            settings_.setPreferredBrightness(level, stableKey(display));
            currentBrightness_[display] = level;
        }
    }

    const std::int64_t floor = effectiveFloor(display);
    const std::optional<int> current = latestLevel(display);
    const std::int64_t target = current ? std::min<std::int64_t>(floor, *current) : floor;
    const int level = static_cast<int>(std::clamp<std::int64_t>(target, 0, 100));

    setPhase(display, DisplayPhase::dimmed);  // before the ramp, so that concurrent decisions see it
    log.info("dim display=%{public}u -> %{public}d", display, level);
    co_await applyBrightness(level, display, settings_.dimDuration());
    publishSnapshot();
}

rt::Task<void> DimOrchestrator::restore(DisplayID display) {
    co_await strand_->hop();
    const int level = activeBrightness(display).value_or(100);
    noteKeepLit(display);
    setPhase(display, DisplayPhase::active);
    if (!controllable(display)) {
        // No path to write: the display is tracked as lit, but no level is mirrored or recorded that
        // never reached it.
        publishSnapshot();
        co_return;
    }
    log.info("restore display=%{public}u -> %{public}d", display, level);
    co_await applyBrightness(level, display, settings_.restoreDuration());
    publishSnapshot();
}

rt::Task<void> DimOrchestrator::applyBrightness(int level, DisplayID display, double durationSeconds) {
    co_await strand_->hop();
    // Compared with the level last asked for: while an earlier change is still on its way, the recorded
    // level is stale, and skipping a restore because it "already" shows the lit level would leave the
    // display at the level of the earlier change.
    if (latestLevel(display) == level) co_return;

    rt::Task<void> ramp = driver_.rampBrightness(level, display, durationSeconds);
    co_await runLevelChange(level, display, std::move(ramp));
}

rt::Task<void> DimOrchestrator::runLevelChange(int level, DisplayID display, rt::Task<void> change) {
    const std::uint64_t ticket = ++lastApplyTicket_;
    pendingApplies_[display] = PendingApply{ticket, level};
    try {
        co_await std::move(change);
    } catch (const std::exception&) {
        // The controller reports its own failures; the level is recorded whatever it did.
    }
    try {
        co_await directory_.refreshBrightnessFromCache(display, level);
    } catch (const std::exception&) {
    }

    // Only the newest change of the display records its level: an older one finishing late must not
    // overwrite it.
    auto it = pendingApplies_.find(display);
    if (it == pendingApplies_.end() || it->second.ticket != ticket) co_return;
    pendingApplies_.erase(it);
    currentBrightness_[display] = level;
}

}  // namespace halvane::orchestration
