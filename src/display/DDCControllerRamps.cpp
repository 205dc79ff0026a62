// DDCController: brightness ramps.

#include "display/DDCController.hpp"

#include <algorithm>

#include "ddc/DDCBridge.h"
#include "display/DDCControllerDetail.hpp"
#include "display/GammaDimming.hpp"

namespace halvane::display {

// ------------------------------------------------------------------------------------------------------
// Ramps

void DDCController::cancelRamp(DisplayID display) {
    // The task handle is cancelled and dropped, but the generation counter is left alone; a
    // cancelled runRamp returns at its next cancellation check and never reaches finishRamp.
    auto it = rampTasks_.find(display);
    if (it == rampTasks_.end()) return;
    it->second.cancel();
    rampTasks_.erase(it);
}

// The entry is removed only when the finishing ramp is still the display's newest. E.g. ramp 3
// completing after ramp 4 started sees 3 != 4, so ramp 4's task stays in place.
void DDCController::finishRamp(DisplayID display, std::int64_t generation) {
    auto it = rampGeneration_.find(display);
    if (it != rampGeneration_.end() && it->second == generation) rampTasks_.erase(display);
}

void DDCController::startRamp(DisplayID display, std::vector<RampStep> steps) {
    // The map value starts at 0, so a display's first ramp gets generation 1; assigning rampTasks_
    // replaces any earlier handle, which is why both callers cancel first.
    const std::int64_t generation = ++rampGeneration_[display];
    rampTasks_[display] = rt::spawn(*strand_, runRamp(weak_from_this(), display, std::move(steps), generation));
}

rt::Task<void> DDCController::rampBrightness(int target, DisplayID display, double durationSeconds) {
    auto self = shared_from_this();
    co_await strand_->hop();
    auto turn = co_await turns_.take(display);
    // Any running ramp and pending read-back check are stopped before the cache is read, even when
    // no new ramp follows.
    cancelRamp(display);
    cancelDDCVerify(display);
    const int to = clampLevel(target);
    auto it = brightnessCache_.find(display);
    // With no cached level, or when already at the target, no ramp starts.
    if (it == brightnessCache_.end() || it->second == to) co_return;
    startRamp(display, RampPlan::steps(it->second, to, durationSeconds));
}

rt::Task<void> DDCController::rampWithOvershoot(int target, DisplayID display, int peak, double rampInSeconds,
                                                double settleSeconds) {
    auto self = shared_from_this();
    co_await strand_->hop();
    auto turn = co_await turns_.take(display);
    cancelRamp(display);
    cancelDDCVerify(display);
    const int to = clampLevel(target);
    const int top = std::max(peak, to);  // not clamped: steps above 100 are written as 100
    auto it = brightnessCache_.find(display);
    // With no cached level, the ramp starts from the target itself, rises to the peak and settles
    // back.
    const int from = it == brightnessCache_.end() ? to : it->second;
    std::vector<RampStep> steps = RampPlan::steps(from, top, rampInSeconds);
    std::vector<RampStep> settle = RampPlan::steps(top, to, settleSeconds);
    // E.g. from 40, target 60, peak 80: the steps run from 40 up to 80 over rampInSeconds, then
    // from 80 down to 60 over settleSeconds.
    steps.insert(steps.end(), settle.begin(), settle.end());
    startRamp(display, std::move(steps));
}

rt::Task<bool> DDCController::hasInFlightRamp(DisplayID display) {
    auto self = shared_from_this();
    co_await strand_->hop();
    auto turn = co_await turns_.take(display);
    // True from startRamp until the ramp completes normally or is cancelled.
    co_return rampTasks_.contains(display);
}

rt::Task<void> DDCController::runRamp(Weak weak, DisplayID display, std::vector<RampStep> steps,
                                      std::int64_t generation) {
    // Only a weak reference is held; the controller is locked for one step at a time and released
    // before sleeping, so a ramp never keeps it alive.
    for (const RampStep& step : steps) {
        if (rt::isCancelled()) co_return;
        rt::Duration remaining;
        {
            auto self = weak.lock();
            if (!self) co_return;
            // The time until the display's turn comes and the write's own time count against the interval,
            // so the ramp keeps its duration.
            const rt::TimePoint started = self->runtime_.now();
            auto turn = co_await self->turns_.take(display);
            if (rt::isCancelled()) co_return;  // a newer operation on the display came first
            try {
                co_await self->writeRaw(step.value, display);
            } catch (const DDCError&) {
                // One failed step does not end the fade; the next step writes again.
            }
            // A step interval longer than kMaxStepInterval is cut to that limit.
            const rt::Duration interval = rt::clampedSeconds(step.stepInterval, kMaxStepInterval);
            // E.g. a 50 ms interval where the wait for the turn plus the write took 20 ms sleeps
            // 30 ms; if they took 60 ms, nothing is slept.
            remaining = interval - (self->runtime_.now() - started);
        }
        if (rt::isCancelled()) co_return;
        if (remaining > rt::Duration::zero()) co_await rt::sleepFor(remaining);
    }
    // Reached only when every step ran; an early return leaves the entry to whichever call
    // replaced or cancelled this ramp.
    if (auto self = weak.lock()) self->finishRamp(display, generation);
}

}  // namespace halvane::display
