// DimOrchestrator: idle countdowns, their pooling and their generations.

#include <algorithm>
#include <cmath>
#include <limits>

#include "orchestration/DimOrchestrator.hpp"

namespace halvane::orchestration {

using settings::DimmingPreset;

namespace {
// About a hundred years: far beyond any real time-out, and small enough that a deadline this far out
// still fits every clock and timer computation.
constexpr rt::Duration kLongestIdleWait = std::chrono::hours(24 * 365 * 100);
}  // namespace

double DimOrchestrator::idleTimeout(DisplayID display, DimmingPreset preset) const {
    if (auto override = settings_.idleTimeoutOverride(display)) return *override;
    return settings_.idleTimeout(preset);
}

rt::TimePoint DimOrchestrator::deadlineAfter(double seconds) const {
    const rt::TimePoint now = runtime_.now();
    if (std::isnan(seconds) || seconds <= 0) return now;
    // A time-out beyond the longest wait (a corrupt or absurd setting) waits that long instead of
    // overflowing the clock and the timers built on it.
    const rt::Duration delay = std::min(rt::seconds(seconds), kLongestIdleWait);
    return now + delay;
}

void DimOrchestrator::cancelCountdown(DisplayID display) {
    auto it = idleTimers_.find(display);
    if (it == idleTimers_.end()) return;
    it->second.task.cancel();
    idleTimers_.erase(it);
}

bool DimOrchestrator::hasOwnCountdown(DisplayID display) const {
    auto it = idleTimers_.find(display);
    return it != idleTimers_.end() && it->second.ownCountdown;
}

void DimOrchestrator::cancelAllCountdowns() {
    const std::map<DisplayID, PendingIdle> pending = std::move(idleTimers_);
    idleTimers_.clear();
    for (const auto& [display, idle] : pending) idle.task.cancel();
}

void DimOrchestrator::scheduleActiveIdle(DisplayID display, DimmingPreset preset) {
    if (auto it = idleTimers_.find(display); it != idleTimers_.end()) it->second.task.cancel();
    setPhase(display, DisplayPhase::waitingToIdle);
    // At least the minimum, also for a time-out of 0 or one that is not a number.
    const double interval = std::max(kMinimumActiveIdleSeconds, idleTimeout(display, preset));
    PendingIdle own = scheduleIdle(display, deadlineAfter(interval));
    own.ownCountdown = true;
    idleTimers_[display] = std::move(own);
}

void DimOrchestrator::startIdleCountdown(DisplayID display, DimmingPreset preset) {
    // The cancelled entry stays until it is replaced below and takes no part in the pooling.
    if (auto it = idleTimers_.find(display); it != idleTimers_.end()) it->second.task.cancel();
    setPhase(display, DisplayPhase::waitingToIdle);

    const double timeout = idleTimeout(display, preset);
    if (std::isnan(timeout) || timeout <= 0) {
        // Dim at once, through a countdown that is due now: it is recorded like any other, so cancelling
        // the display's countdown (or all of them) stops it, and its generation guards its record.
        PendingIdle now = scheduleIdle(display, runtime_.now());
        now.dimsAtOnce = true;
        idleTimers_[display] = std::move(now);
        return;
    }

    const settings::DimPoolingMode mode = settings_.dimPoolingMode();
    std::vector<DimDecision::IdleCandidate> others;
    for (const auto& [other, pending] : idleTimers_) {
        if (other != display && !pending.dimsAtOnce) others.push_back({other, pending.deadline});
    }
    const DimDecision::PoolResult pool = DimDecision::poolDeadline(
        deadlineAfter(timeout), DimDecision::poolingSort(std::move(others), mode), mode, settings_.poolingWindow());

    for (const DimDecision::Reschedule& move : pool.reschedules) {
        bool own = false;
        if (auto it = idleTimers_.find(move.id); it != idleTimers_.end()) {
            it->second.task.cancel();
            own = it->second.ownCountdown;  // a moved countdown stays whose it was
        }
        PendingIdle moved = scheduleIdle(move.id, move.deadline);  // its phase stays as it is
        moved.ownCountdown = own;
        idleTimers_[move.id] = std::move(moved);
    }
    idleTimers_[display] = scheduleIdle(display, pool.deadline);
}

DimOrchestrator::PendingIdle DimOrchestrator::scheduleIdle(DisplayID display, rt::TimePoint deadline) {
    // One counter for all displays: a generation is never handed out twice, even when a display's entry
    // is forgotten and the display comes back under the same ID.
    const std::int64_t generation = ++lastIdleGeneration_;
    idleGeneration_[display] = generation;
    const bool dueNow = deadline <= runtime_.now();
    rt::TaskHandle task =
        rt::spawn(*strand_, runIdleCountdown(weak_from_this(), display, deadline, dueNow, generation));
    return PendingIdle{deadline, std::move(task)};
}

void DimOrchestrator::finishIdle(DisplayID display, std::int64_t generation) {
    auto it = idleGeneration_.find(display);
    if (it == idleGeneration_.end() || it->second != generation) return;  // a newer countdown owns the entry
    idleTimers_.erase(display);
}

rt::Task<void> DimOrchestrator::runIdleCountdown(std::weak_ptr<DimOrchestrator> weak, DisplayID display,
                                                 rt::TimePoint deadline, bool dueNow, std::int64_t generation) {
    if (!dueNow) co_await rt::sleepUntil(deadline);  // wakes at once when cancelled
    if (rt::isCancelled()) co_return;
    {
        std::shared_ptr<DimOrchestrator> self = weak.lock();
        if (!self) co_return;
        co_await self->dim(display, true);
    }
    if (std::shared_ptr<DimOrchestrator> self = weak.lock()) self->finishIdle(display, generation);
}

}  // namespace halvane::orchestration
