#pragma once
// One-shot and repeating timers on a strand. A Timer cancels itself when destroyed; a timer job that was
// already queued when cancel() ran on the same strand does not run.
//
//   timer_ = Scheduler::repeating(mainStrand, 30s, [weak] { ... });           // no tolerance
//   poll_  = Scheduler::repeating(mainStrand, 1s, [weak] { ... }, 200ms);    // with tolerance

#include <memory>

#include "runtime/Runtime.hpp"

namespace halvane::rt {

class Timer {
public:
    Timer() = default;
    Timer(Timer&&) noexcept = default;
    Timer& operator=(Timer&& other) noexcept;
    ~Timer() { cancel(); }

    void cancel();
    bool isActive() const;

    struct State;

private:
    friend class Scheduler;
    explicit Timer(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

class Scheduler {
public:
    // Runs `job` once on `strand` after `delay`.
    static Timer oneShot(Strand& strand, Duration delay, Job job, Duration tolerance = Duration::zero());
    // Runs `job` on `strand` every `interval` (first run one interval from now) until cancelled.
    // A late tick does not cause a burst: the next tick is one interval after the late one.
    static Timer repeating(Strand& strand, Duration interval, Job job, Duration tolerance = Duration::zero());
    // Like repeating(), but the ticks fall on the multiples of `interval` on the runtime's clock: the first
    // at the next multiple after now (so at most one interval from now), each later one at the next
    // multiple after the tick ran. Polls whose intervals are multiples of one another then share their
    // wake-ups whenever each started, where repeating() timers keep the phases of their starts apart.
    static Timer aligned(Strand& strand, Duration interval, Job job, Duration tolerance = Duration::zero());
    // The first multiple of `interval` (> 0) on the clock's scale after `t`.
    static TimePoint nextMultiple(TimePoint t, Duration interval);
};

}  // namespace halvane::rt
