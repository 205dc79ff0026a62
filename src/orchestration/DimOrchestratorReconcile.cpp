// DimOrchestrator: the per-display decision between lit, waiting to idle and dimmed.

#include <algorithm>

#include "orchestration/DimOrchestrator.hpp"
#include "runtime/Log.hpp"

namespace halvane::orchestration {

namespace {
const rt::Log log("orchestrator");

using settings::DimmingPreset;

// Presets that keep every display lit.
bool keepsEveryDisplayLit(DimmingPreset preset) {
    switch (preset) {
        case DimmingPreset::manual:
        case DimmingPreset::ambient:
        case DimmingPreset::circadian:
        case DimmingPreset::presenting: return true;
        default: return false;
    }
}

// Presets that keep anchor displays lit (spotlight and theater dim anchors like any other display).
bool honoursAnchors(DimmingPreset preset) {
    return preset == DimmingPreset::focus || preset == DimmingPreset::instant || preset == DimmingPreset::focusAmbient;
}

}  // namespace

bool DimOrchestrator::idleDims(DimmingPreset preset) {
    switch (preset) {
        case DimmingPreset::focus:
        case DimmingPreset::spotlight:
        case DimmingPreset::instant:
        case DimmingPreset::theater:
        case DimmingPreset::focusAmbient: return true;
        default: return false;
    }
}

bool DimOrchestrator::dimsAsActiveDisplay(DisplayID display, DimmingPreset preset) const {
    if (currentActiveDisplay_ != display) return false;
    if (fullscreenDisplays_.contains(display) || mediaActiveDisplays_.contains(display) ||
        gazeHeldDisplays_.contains(display)) {
        return false;
    }
    return settings_.dimActiveDisplay(preset);
}

bool DimOrchestrator::reconcileMayGoOn(DimmingPreset preset, std::uint64_t lightAll) const {
    // A preset change runs a reconcile of its own; finishing this one under the old preset would start
    // countdowns the new preset does not want. Once every display was lit, going on would dim the
    // displays just lit.
    return !isAway_ && !isOverlayActive_ && activePreset() == preset && lightAllEpoch_ == lightAll;
}

int DimOrchestrator::seedLitLevel(const display::DisplayState& display, const std::map<DisplayID, int>& peers) {
    const DisplayID id = display.id;
    int seed = 100;
    std::optional<int> borrowed;
    for (const auto& [peer, level] : peers) {
        if (peer != id) borrowed = std::max(borrowed.value_or(level), level);
    }
    if (auto stored = settings_.preferredBrightness(stableKey(id))) {
        seed = *stored;
    } else if (borrowed) {
        seed = *borrowed;
    } else if (!isFloorLevel(display.brightness, id)) {
        seed = display.brightness;
    } else {
        log.info("seed: readback %{public}d for display=%{public}u looks like a dim floor -> %{public}d",
                 display.brightness, id, 100);
    }
    activeBrightness_[id] = seed;
    return seed;
}

int DimOrchestrator::seedNewDisplay(const display::DisplayState& display, const std::map<DisplayID, int>& peers) {
    const int seed = seedLitLevel(display, peers);
    currentBrightness_[display.id] = display.brightness;
    return seed;
}

std::map<DisplayID, int> DimOrchestrator::litPeers(const std::vector<display::DisplayState>& displays) const {
    std::map<DisplayID, int> peers;
    for (const display::DisplayState& display : displays) {
        if (auto level = activeBrightness(display.id)) peers[display.id] = *level;
    }
    return peers;
}

rt::Task<void> DimOrchestrator::relightPathless(DisplayID display) {
    // Nothing is decided for a display without a brightness path, but one the away pass marked dimmed is
    // lit again once the user is back (restore writes nothing for it).
    if (phase(display) == DisplayPhase::dimmed) co_await restore(display);
}

rt::Task<void> DimOrchestrator::reconcile(bool immediate) {
    co_await strand_->hop();
    if (isAway_ || isOverlayActive_) co_return;
    const DimmingPreset preset = activePreset();
    if (preset == DimmingPreset::productivity) {
        co_await productivityReconcile();
        co_return;
    }

    const std::uint64_t lightAll = lightAllEpoch_;
    // One copy of the list and of the peers' lit levels, taken before the loop suspends.
    const std::vector<display::DisplayState> displays = co_await listDisplays();
    const std::map<DisplayID, int> peers = litPeers(displays);

    for (const display::DisplayState& display : displays) {
        // Everything below is read afresh for each display: other operations run while this one awaits.
        if (!reconcileMayGoOn(preset, lightAll)) co_return;
        if (display.support == display::BrightnessSupport::unsupported) {
            co_await relightPathless(display.id);
            continue;
        }
        const DisplayID id = display.id;
        if (!activeBrightness_.contains(id)) seedLitLevel(display, peers);

        if (keepsEveryDisplayLit(preset) || (honoursAnchors(preset) && settings_.isAnchor(id))) {
            // Cancel first: a countdown firing while the restore ramps would dim the display again.
            const bool alreadyActive = phase(id) == DisplayPhase::active;
            cancelCountdown(id);
            noteKeepLit(id);  // also stops an immediate dim waiting for its read
            if (!alreadyActive) co_await restore(id);
            continue;
        }

        if (dimsAsActiveDisplay(id, preset)) {
            if (phase(id) == DisplayPhase::dimmed) {
                co_await restore(id);
                if (!reconcileMayGoOn(preset, lightAll) || !dimsAsActiveDisplay(id, preset)) continue;
            }
            // Its own countdown is left to run. One started while the display was unattended (or a dim
            // due now) would dim the display the user has just come back to, well before the own
            // countdown's minimum: it is replaced.
            if (!hasOwnCountdown(id)) scheduleActiveIdle(id, preset);
            continue;
        }

        const std::optional<DisplayPhase> current = phase(id);
        if (isAttended(id)) {
            if (current == DisplayPhase::waitingToIdle || current == DisplayPhase::dimmed) {
                cancelCountdown(id);
                co_await restore(id);
            }
            continue;
        }

        // Not attended. A display waiting to idle without any countdown (every countdown was cancelled
        // and its phase kept) would otherwise stay lit until it is next attended: treat it as lit.
        const bool waitingWithoutCountdown = current == DisplayPhase::waitingToIdle && !idleTimers_.contains(id);
        if ((!current || current == DisplayPhase::active || waitingWithoutCountdown) && idleDims(preset)) {
            if (immediate) {
                co_await dim(id, true);
            } else {
                startIdleCountdown(id, preset);
            }
        }
        // Waiting with a countdown: it runs on. Dimmed: stays dimmed.
    }
}

}  // namespace halvane::orchestration
