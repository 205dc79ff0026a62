// DimOrchestrator: the life cycle around the decisions: the user leaving and coming back, sleep and wake,
// the drift audit and floor re-application, and changes of the display list.

#include <algorithm>
#include <cstdlib>
#include <exception>

#include "orchestration/DimOrchestrator.hpp"
#include "runtime/Log.hpp"

namespace halvane::orchestration {

namespace {
const rt::Log log("orchestrator");
}  // namespace

using settings::DimmingPreset;

// ---- Lighting everything ---------------------------------------------------------------------------------

rt::Task<void> DimOrchestrator::lightEverything(std::optional<std::uint64_t> awayEpoch) {
    // Before the first suspension: a dim waiting for its read, and a reconcile about to dim the next
    // display, give up as they would for a restore of their display.
    ++lightAllEpoch_;
    cancelAllCountdowns();
    const std::vector<display::DisplayState> displays = co_await listDisplays();
    for (const display::DisplayState& display : displays) {
        // A return lights displays only while the user stays back: a new away pass owns them otherwise.
        if (awayEpoch && awayEpoch_ != *awayEpoch) co_return;
        co_await restore(display.id);
    }
    publishSnapshot();
}

// ---- Away and return -------------------------------------------------------------------------------------

rt::Task<void> DimOrchestrator::awayPass(std::vector<display::DisplayState> displays, std::uint64_t awayEpoch) {
    for (const display::DisplayState& display : displays) {
        // Before each display (and so after each ramp): the user may be back, and the displays theirs.
        if (!isAway_ || awayEpoch_ != awayEpoch || rt::isCancelled()) co_return;
        if (phase(display.id) == DisplayPhase::dimmed) continue;
        if (!controllable(display.id)) {
            setPhase(display.id, DisplayPhase::dimmed);  // tracked as dimmed; nothing to write
            publishSnapshot();
            continue;
        }
        co_await dim(display.id, false);
    }
}

rt::Task<void> DimOrchestrator::awayChanged(bool away, AwayRestoreMode mode) {
    co_await strand_->hop();
    if (away == isAway_) co_return;
    isAway_ = away;
    const std::uint64_t epoch = ++awayEpoch_;
    if (!attentionLive_) co_return;  // bootstrap dims or reconciles with what it finds recorded

    if (away) {
        cancelAllCountdowns();
        std::vector<display::DisplayState> displays = co_await listDisplays();
        co_await awayPass(std::move(displays), epoch);
        co_return;
    }
    if (mode == AwayRestoreMode::wakeAll) {
        // Every display lit, no countdown: unattended displays stay lit until attention next moves.
        co_await lightEverything(epoch);
        co_return;
    }
    co_await liftBuiltInAfterUnlock();
    co_await reconcile(false);
}

rt::Task<void> DimOrchestrator::liftBuiltInAfterUnlock() {
    const DimmingPreset preset = activePreset();
    // These presets set lit levels themselves.
    if (preset == DimmingPreset::ambient || preset == DimmingPreset::focusAmbient || preset == DimmingPreset::circadian) {
        co_return;
    }
    const std::vector<display::DisplayState> displays = co_await listDisplays();
    for (const display::DisplayState& display : displays) {
        const DisplayID id = display.id;
        if (!isBuiltin(id)) continue;
        const std::optional<int> preferred = activeBrightness(id);
        if (!preferred || !isFloorLevel(*preferred, id)) continue;
        const int lifted = lastLitPreferred(stableKey(id)).value_or(100);
        log.info("unlock: built-in display=%{public}u preferred %{public}d at/below floor -> %{public}d", id,
                 *preferred, lifted);
        activeBrightness_[id] = lifted;
        noteLitPreferred(lifted, id);
        settings_.setPreferredBrightness(lifted, stableKey(id));
    }
}

// ---- Sleep and wake --------------------------------------------------------------------------------------

std::set<std::string> DimOrchestrator::fingerprint(const std::vector<display::DisplayState>& displays) const {
    std::set<std::string> keys;
    for (const display::DisplayState& display : displays) keys.insert(stableKey(display.id));
    return keys;
}

rt::Task<void> DimOrchestrator::writeImmediately(int level, DisplayID display) {
    if (latestLevel(display) == level) co_return;
    const std::uint64_t ticket = ++lastApplyTicket_;
    pendingApplies_[display] = PendingApply{ticket, level};
    bool written = true;
    try {
        co_await driver_.writeBrightness(level, display);
    } catch (const std::exception&) {
        written = false;  // the display keeps its recorded level, so a later ramp to `level` is not skipped
    }
    if (written) {
        try {
            co_await directory_.refreshBrightnessFromCache(display, level);
        } catch (const std::exception&) {
        }
    }
    auto it = pendingApplies_.find(display);
    if (it == pendingApplies_.end() || it->second.ticket != ticket) co_return;  // a newer change owns it
    pendingApplies_.erase(it);
    if (written) currentBrightness_[display] = level;
}

rt::Task<void> DimOrchestrator::systemWillSleep() {
    co_await strand_->hop();
    const std::vector<display::DisplayState> displays = co_await listDisplays();
    const std::set<std::string> keys = fingerprint(displays);
    sleepDisplayFingerprint_ = keys;
    cancelAllCountdowns();
    // Before bootstrap no lit level is known: the displays keep the levels they came up with.
    if (attentionLive_) {
        for (const display::DisplayState& display : displays) {
            if (!controllable(display.id)) continue;
            const int level = activeBrightness(display.id).value_or(100);
            noteKeepLit(display.id);
            setPhase(display.id, DisplayPhase::active);
            co_await writeImmediately(level, display.id);
        }
    }
    log.info("sleep: undimmed %d displays, fingerprint=%d", static_cast<int>(displays.size()),
             static_cast<int>(keys.size()));
    publishSnapshot();
}

rt::Task<void> DimOrchestrator::systemDidWake() {
    co_await strand_->hop();
    const std::vector<display::DisplayState> displays = co_await listDisplays();
    const std::set<std::string> keys = fingerprint(displays);
    const std::optional<std::set<std::string>> previous = std::move(sleepDisplayFingerprint_);
    sleepDisplayFingerprint_.reset();
    if (!attentionLive_) co_return;  // bootstrap is still to decide

    if (isAway_) {
        log.info("wake: still away -> re-assert floors");
        co_await awayPass(displays, awayEpoch_);
        co_return;
    }
    if (previous && *previous == keys) {
        log.info("wake: same display set -> resume previous state");
        co_await reconcile(false);
        co_return;
    }
    log.info("wake: display set changed (%d -> %d) -> neutral resume",
             previous ? static_cast<int>(previous->size()) : -1, static_cast<int>(keys.size()));
    // A display seen for the first time gets its lit level before it is lit: restoring it unseeded would
    // take it to 100, and nothing later would bring it to its own level.
    const std::map<DisplayID, int> peers = litPeers(displays);
    for (const display::DisplayState& display : displays) {
        if (controllable(display.id) && !activeBrightness_.contains(display.id)) seedNewDisplay(display, peers);
    }
    co_await lightEverything(awayEpoch_);
    co_await reconcile(false);
}

// ---- Drift audit and floors ------------------------------------------------------------------------------

rt::Task<void> DimOrchestrator::auditDrift(bool reassertOnDrift) {
    co_await strand_->hop();
    if (!attentionLive_ || isAway_ || isOverlayActive_) co_return;
    const DimmingPreset preset = activePreset();
    const bool follow = !reassertOnDrift && settings_.followNativeBrightness();

    const std::vector<display::DisplayState> displays = co_await listDisplays();
    for (const display::DisplayState& display : displays) {
        // Every read suspends: the user may have left, an overlay appeared or the preset changed.
        if (isAway_ || isOverlayActive_ || activePreset() != preset) co_return;
        if (display.support != display::BrightnessSupport::supported) continue;
        const DisplayID id = display.id;
        // A level of ours on its way: the hardware does not show it yet.
        if (pendingApplies_.contains(id)) continue;
        const std::uint64_t epoch = levelEpoch(id);
        if (co_await driver_.hasInFlightRamp(id)) continue;
        int actual = 0;
        try {
            actual = std::clamp(co_await driver_.readBrightnessFromHardware(id), 0, 100);
        } catch (const std::exception&) {
            continue;  // tried again at the next audit
        }
        // The user may have left, an overlay appeared or the preset changed while we read: stop.
        if (isAway_ || isOverlayActive_ || activePreset() != preset) co_return;
        // Decided again while we read (dimmed, restored, set by the user): the reading is stale.
        if (levelEpoch(id) != epoch || pendingApplies_.contains(id)) continue;

        if (preset == DimmingPreset::productivity) {
            const std::optional<int> preferred = activeBrightness(id);
            auto tier = productivityTier_.find(id);
            if (follow && tier != productivityTier_.end() && tier->second == ProductivityTier::focused && preferred &&
                std::abs(actual - *preferred) >= kAdoptionThreshold) {
                log.info("adopt native change (productivity) display=%{public}u %{public}d -> %{public}d", id,
                         *preferred, actual);
                activeBrightness_[id] = actual;
                noteLitPreferred(actual, id);
                settings_.setPreferredBrightness(actual, stableKey(id));
            }
            currentBrightness_[id] = actual;
            continue;  // the ranking after the loop sets the levels
        }

        if (phase(id) == DisplayPhase::dimmed) {
            currentBrightness_[id] = actual;
            continue;
        }
        // Drift is measured from the lit level, not from the last reading: changes of 2 between audits
        // add up, and a launch level that differs from the stored one is a change as well.
        const int expected = activeBrightness(id).value_or(actual);
        // One exception: a display found at its floor at launch is lit in our books (at a stored or
        // borrowed level, or 100) but rightly reads the floor level it was left at.
        const std::optional<int> last = currentBrightness(id);
        const bool stillAtItsFloor =
            last && isFloorLevel(*last, id) && std::abs(actual - *last) < kAdoptionThreshold;
        if (std::abs(actual - expected) < kAdoptionThreshold || stillAtItsFloor) {
            currentBrightness_[id] = actual;
        } else if (follow) {
            log.info("adopt native change display=%{public}u %{public}d -> %{public}d", id, expected, actual);
            activeBrightness_[id] = actual;
            noteLitPreferred(actual, id);
            settings_.setPreferredBrightness(actual, stableKey(id));
            currentBrightness_[id] = actual;
        } else {
            log.info("drift display=%{public}u actual=%{public}d expected=%{public}d -> re-apply", id, actual,
                     expected);
            currentBrightness_[id] = actual;
            co_await applyBrightness(expected, id, settings_.restoreDuration());
        }
    }
    if (preset == DimmingPreset::productivity && !isAway_ && !isOverlayActive_) co_await productivityReconcile();
    publishSnapshot();
}

rt::Task<void> DimOrchestrator::reapplyFloorsToDimmedDisplays() {
    co_await strand_->hop();
    if (activePreset() == DimmingPreset::productivity) {
        // The ranking owns the levels; it runs under the same gates as for a new recency table, so a
        // day/night change while locked lights nothing.
        if (attentionLive_ && !isAway_ && !isOverlayActive_) co_await productivityReconcile();
        co_return;
    }
    const std::map<DisplayID, DisplayPhase> snapshot = phases_;
    for (const auto& [id, ignored] : snapshot) {
        // Read afresh: a display restored while an earlier one ramped is no longer ours to move.
        if (phase(id) != DisplayPhase::dimmed || !controllable(id)) continue;
        const int floor = static_cast<int>(std::clamp<std::int64_t>(effectiveFloor(id), 0, 100));
        if (latestLevel(id) == floor) continue;
        co_await applyBrightness(floor, id, settings_.dimDuration());
    }
}

// ---- Display reconfiguration -----------------------------------------------------------------------------

void DimOrchestrator::forgetDisplay(DisplayID display) {
    cancelCountdown(display);
    idleGeneration_.erase(display);
    phases_.erase(display);
    activeBrightness_.erase(display);
    currentBrightness_.erase(display);
    pendingApplies_.erase(display);
    keepLitDecisions_.erase(display);
    levelEpoch_.erase(display);
    productivityTier_.erase(display);
    productivityTierEnteredAt_.erase(display);
    currentRecency_.erase(display);
    if (currentActiveDisplay_ == display) currentActiveDisplay_.reset();
}

rt::Task<void> DimOrchestrator::displaysReconfigured(bool neutralResume) {
    co_await strand_->hop();
    const std::vector<display::DisplayState> displays = co_await listDisplays();
    std::set<DisplayID> present;
    for (const display::DisplayState& display : displays) present.insert(display.id);

    if (attentionLive_) {
        const std::map<DisplayID, int> peers = litPeers(displays);
        for (const display::DisplayState& display : displays) {
            const DisplayID id = display.id;
            if (!controllable(id) || activeBrightness_.contains(id)) continue;
            const int seed = seedNewDisplay(display, peers);
            log.info("hotplug add display=%{public}u readback=%{public}d seed=%{public}d", id, display.brightness,
                     seed);
            if (!isAway_ && !isOverlayActive_) {
                co_await restore(id);
            } else {
                co_await dim(id, false);
            }
        }

        // Without a suspension from the list of removals to the last removal: nobody sees half a display.
        std::vector<DisplayID> removed;
        for (const auto& [id, ignored] : phases_) {
            if (!present.contains(id)) removed.push_back(id);
        }
        for (DisplayID id : removed) {
            forgetDisplay(id);
            log.info("hotplug remove display=%{public}u", id);
        }
    }

    co_await driver_.pruneDisplays(present);
    co_await driver_.reassertSoftwareGamma();
    if (!attentionLive_) co_return;  // bootstrap seeds from the list it reads

    if (neutralResume && !isAway_ && !isOverlayActive_) co_await lightEverything(awayEpoch_);
    co_await reconcile(false);
    publishSnapshot();
}

}  // namespace halvane::orchestration
