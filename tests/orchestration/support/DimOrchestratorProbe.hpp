#pragma once
// DimOrchestratorProbe: the tests' way into the orchestrator's decision core (reconcile, countdowns, dim,
// restore) and its state, which the program reaches only through the entry points. The synchronous
// operations are actor-isolated: run them on the orchestrator's strand (Scenario::onActor).

#include <optional>
#include <set>

#include "orchestration/DimOrchestrator.hpp"

namespace halvane::orchestration {

class DimOrchestratorProbe {
public:
    using Preset = settings::DimmingPreset;

    // ---- decision core (asynchronous: they hop onto the strand themselves) ----
    static rt::Task<void> reconcile(DimOrchestrator& o, bool immediate) { return o.reconcile(immediate); }
    static rt::Task<void> dim(DimOrchestrator& o, DisplayID d, bool adoptBefore) { return o.dim(d, adoptBefore); }
    static rt::Task<void> restore(DimOrchestrator& o, DisplayID d) { return o.restore(d); }
    static rt::Task<void> applyBrightness(DimOrchestrator& o, int level, DisplayID d, double duration) {
        return o.applyBrightness(level, d, duration);
    }
    static rt::Task<std::optional<int>> nativeBrightnessToAdopt(DimOrchestrator& o, DisplayID d) {
        return o.nativeBrightnessToAdopt(d);
    }

    // ---- decision core (synchronous: on the strand only) ----
    static bool dimsAsActiveDisplay(const DimOrchestrator& o, DisplayID d, Preset p) { return o.dimsAsActiveDisplay(d, p); }
    static void scheduleActiveIdle(DimOrchestrator& o, DisplayID d, Preset p) { o.scheduleActiveIdle(d, p); }
    static void startIdleCountdown(DimOrchestrator& o, DisplayID d, Preset p) { o.startIdleCountdown(d, p); }
    static void cancelAllCountdowns(DimOrchestrator& o) { o.cancelAllCountdowns(); }
    static void finishIdle(DimOrchestrator& o, DisplayID d, std::int64_t generation) { o.finishIdle(d, generation); }
    static void publishSnapshot(DimOrchestrator& o) { o.publishSnapshot(); }
    static std::int64_t effectiveFloor(const DimOrchestrator& o, DisplayID d) { return o.effectiveFloor(d); }

    // ---- state ----
    static void setPhase(DimOrchestrator& o, DisplayID d, DisplayPhase p) { o.setPhase(d, p); }
    static void setCurrentActiveDisplay(DimOrchestrator& o, std::optional<DisplayID> d) { o.currentActiveDisplay_ = d; }
    static void setActiveBrightness(DimOrchestrator& o, DisplayID d, int level) { o.activeBrightness_[d] = level; }
    static void setCurrentBrightness(DimOrchestrator& o, DisplayID d, int level) { o.currentBrightness_[d] = level; }
    static void setAway(DimOrchestrator& o, bool away) { o.isAway_ = away; }
    static void setFullscreen(DimOrchestrator& o, std::set<DisplayID> s) { o.fullscreenDisplays_ = std::move(s); }
    static void setMedia(DimOrchestrator& o, std::set<DisplayID> s) { o.mediaActiveDisplays_ = std::move(s); }
    static void setGazeHeld(DimOrchestrator& o, std::set<DisplayID> s) { o.gazeHeldDisplays_ = std::move(s); }
    // A pending countdown due at `deadline`, recorded as the countdown operations record one.
    static void installCountdown(DimOrchestrator& o, DisplayID d, rt::TimePoint deadline) {
        o.setPhase(d, DisplayPhase::waitingToIdle);
        o.idleTimers_[d] = o.scheduleIdle(d, deadline);
    }
    // The attended display's own countdown due at `deadline`, as scheduleActiveIdle records it.
    static void installOwnCountdown(DimOrchestrator& o, DisplayID d, rt::TimePoint deadline) {
        o.setPhase(d, DisplayPhase::waitingToIdle);
        DimOrchestrator::PendingIdle own = o.scheduleIdle(d, deadline);
        own.ownCountdown = true;
        o.idleTimers_[d] = std::move(own);
    }
    static bool hasOwnCountdown(const DimOrchestrator& o, DisplayID d) { return o.hasOwnCountdown(d); }
    // What forgetting a display does to its countdown bookkeeping (the display left the desk).
    static void forgetIdleGeneration(DimOrchestrator& o, DisplayID d) { o.idleGeneration_.erase(d); }
    static bool hasCountdown(const DimOrchestrator& o, DisplayID d) { return o.idleTimers_.contains(d); }
    static std::size_t countdowns(const DimOrchestrator& o) { return o.idleTimers_.size(); }
    static bool countdownCancelled(const DimOrchestrator& o, DisplayID d) {
        auto it = o.idleTimers_.find(d);
        return it != o.idleTimers_.end() && it->second.task.isCancelled();
    }
};

}  // namespace halvane::orchestration
