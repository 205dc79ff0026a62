/*
 * Implements the timers behind Timer and Scheduler. Each Timer owns a shared State that holds the
 * strand, the job and the repeat interval. arm() hands the runtime a callback that holds only a
 * weak reference, so once the Timer drops its State a pending callback does nothing. fire() checks
 * and updates `active` under the mutex, re-arms a repeating timer, then runs a copy of the job;
 * cancel() switches the State off and cancels the runtime timer under the stored id.
 */
#include "runtime/Scheduler.hpp"

#include <limits>
#include <mutex>

namespace halvane::rt {

// weak_from_this() works only because the factories create every State through make_shared.
struct Timer::State : std::enable_shared_from_this<Timer::State> {
    std::shared_ptr<Strand> strand;
    Job job;
    Duration interval{};  // zero: one-shot
    Duration tolerance{};
    bool aligned = false;  // ticks on the multiples of the interval
    std::mutex mutex;
    TimerId id = 0;
    bool active = true;

    void arm(TimePoint deadline) {
        std::weak_ptr<State> weak = weak_from_this();
        // `id` is written only after scheduleAt returns, under the mutex that cancel() reads it
        // with.
        TimerId newId = strand->runtime().scheduleAt(*strand, deadline, tolerance, [weak] {
            if (auto self = weak.lock()) self->fire();
        });
        std::lock_guard lock(mutex);
        id = newId;
    }

    void fire() {
        {
            std::lock_guard lock(mutex);
            if (!active) return;
            // A one-shot turns inactive before its job runs, so isActive() is already false inside
            // the job.
            if (interval == Duration::zero()) active = false;
        }
        if (interval != Duration::zero()) {
            const TimePoint now = strand->runtime().now();
            // Re-armed from now and before the job runs: a tick that ran late pushes the next one
            // back instead of queueing a burst.
            arm(aligned ? Scheduler::nextMultiple(now, interval) : addSaturating(now, interval));
        }
        Job copy = job;  // the job may cancel or replace its own timer
        copy();
    }
};

Timer& Timer::operator=(Timer&& other) noexcept {
    if (this != &other) {
        // The timer being replaced is cancelled before this one takes over the new State.
        cancel();
        state_ = std::move(other.state_);
    }
    return *this;
}

void Timer::cancel() {
    if (!state_) return;
    TimerId id;
    {
        std::lock_guard lock(state_->mutex);
        state_->active = false;
        id = state_->id;
    }
    // Called outside the lock.
    state_->strand->runtime().cancelTimer(id);
    state_.reset();
}

bool Timer::isActive() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return state_->active;
}

Timer Scheduler::oneShot(Strand& strand, Duration delay, Job job, Duration tolerance) {
    auto state = std::make_shared<Timer::State>();
    state->strand = strand.shared_from_this();
    state->job = std::move(job);
    state->tolerance = tolerance;
    state->arm(addSaturating(strand.runtime().now(), std::max(delay, Duration::zero())));
    return Timer(state);
}

Timer Scheduler::repeating(Strand& strand, Duration interval, Job job, Duration tolerance) {
    auto state = std::make_shared<Timer::State>();
    state->strand = strand.shared_from_this();
    state->job = std::move(job);
    // At least one tick, because a zero interval marks a one-shot in fire().
    state->interval = std::max(interval, Duration(1));
    state->tolerance = tolerance;
    state->arm(addSaturating(strand.runtime().now(), state->interval));
    return Timer(state);
}

Timer Scheduler::aligned(Strand& strand, Duration interval, Job job, Duration tolerance) {
    auto state = std::make_shared<Timer::State>();
    state->strand = strand.shared_from_this();
    state->job = std::move(job);
    state->interval = std::max(interval, Duration(1));
    state->tolerance = tolerance;
    state->aligned = true;
    state->arm(nextMultiple(strand.runtime().now(), state->interval));
    return Timer(state);
}

TimePoint Scheduler::nextMultiple(TimePoint t, Duration interval) {
    const Duration::rep step = std::max(interval, Duration(1)).count();
    const Duration::rep since = t.time_since_epoch().count();
    Duration::rep whole = since / step;
    // Division truncates toward zero. For since = -7 and step = 5: -7/5 = -1, lowered to -2,
    // giving -5. For since = 10: whole = 2, giving 15, strictly after t.
    if (since % step != 0 && since < 0) --whole;  // rounded down, also before the epoch
    // Guards (whole + 1) * step from overflowing; the result is clamped to TimePoint::max().
    if (whole >= std::numeric_limits<Duration::rep>::max() / step - 1) return TimePoint::max();
    return TimePoint(Duration((whole + 1) * step));
}

}  // namespace halvane::rt
