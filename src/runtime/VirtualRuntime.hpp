#pragma once
// The test runtime: one thread, virtual time, deterministic order. Every job of every strand goes through
// one global FIFO queue; timers fire in deadline order (ties in the order they were scheduled). Time moves
// only through advance()/advanceTo()/run()/runUntil() and through blockingSleep(), which adds the sleep to
// virtual time at once.
//
// A strand made with ownThread=true is a lane: it stands for a thread of its own, so its blocking sleeps
// hold back only itself. A job of a lane runs with a clock of its own that starts at the global time;
// blockingSleep() moves that clock on (clock().now() on the job's thread reads it), and the lane is busy
// until where it ended: a later job of the lane waits until then. What the job posts reaches its strand
// at the lane's time, when the global time gets there. So the pauses of two lanes overlap in virtual time
// as two threads' pauses do in real time, and a job that waits for a lane's answer sees its duration.
//
// With groupTimers(true) the timers follow the real runtime's rule instead: time moves to the earliest end
// of a timer window, and every timer whose window has begun fires then (see RealRuntime.hpp); wakeUps()
// counts the instants at which timers fired either way.
//
//   VirtualRuntime rt;
//   auto handle = spawn(rt.mainStrand(), someTask());
//   rt.advance(2s);            // runs everything due in the next two virtual seconds
//   int v = rt.run(answer());  // runs a task to completion, advancing time as needed

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "runtime/Runtime.hpp"
#include "runtime/Task.hpp"
#include "runtime/TimerQueue.hpp"

namespace halvane::rt {

class VirtualClock final : public Clock {
public:
    explicit VirtualClock(double wallStart) : wallStart_(wallStart) {}
    // The global time; on the thread running a lane's job, that lane's time.
    TimePoint now() const override;
    double wallSeconds() const override { return wallStart_ + toSeconds(now()); }
    // The global time, whoever asks.
    TimePoint globalNow() const { return TimePoint(Duration(nanos_.load(std::memory_order_acquire))); }
    void set(TimePoint t) { nanos_.store(t.time_since_epoch().count(), std::memory_order_release); }
    void setWallStart(double wallStart) { wallStart_ = wallStart; }

private:
    std::atomic<Duration::rep> nanos_{0};
    double wallStart_;
};

class VirtualRuntime final : public Runtime {
public:
    // Virtual time starts at 1000 s on the monotonic scale; wall time starts at `wallStart`
    // (seconds since 1970; default 2027-01-15 12:00 UTC).
    explicit VirtualRuntime(double wallStart = 1'800'000'000.0);
    ~VirtualRuntime() override;
    void shutdown() override;

    const Clock& clock() const override { return clock_; }
    VirtualClock& virtualClock() { return clock_; }
    std::shared_ptr<Strand> makeStrand(std::string name, bool ownThread = false) override;
    TimerId scheduleAt(Strand& strand, TimePoint deadline, Duration tolerance, Job job) override;
    void cancelTimer(TimerId id) override;
    void blockingSleep(Duration d) override;

    // Runs queued jobs until none is left at the current instant. Returns how many ran.
    std::size_t runUntilIdle();
    // Runs everything due up to now + d (timers fire at their own deadlines), then sets the time to now + d.
    void advance(Duration d);
    void advanceTo(TimePoint t);
    // Runs and advances (timer by timer) until `done` holds or `limit` of virtual time has passed.
    // Returns whether `done` holds.
    bool runUntil(const std::function<bool()>& done, Duration limit = std::chrono::hours(24));

    // Runs a task on the main strand to completion and returns its value (rethrows its exception).
    // Throws std::runtime_error when it has not finished within `limit` of virtual time.
    template <class T>
    T run(Task<T> task, Duration limit = std::chrono::hours(24));

    // Timers fire in groups, as on the real runtime (see above); off by default: each at its deadline.
    void groupTimers(bool on) { groupTimers_ = on; }
    // Distinct instants at which timers fired.
    std::uint64_t wakeUps() const { return wakeUps_; }

    std::optional<TimePoint> nextTimerDeadline() const;
    std::size_t pendingTimers() const;
    std::size_t pendingJobs() const;

protected:
    void post(Strand& strand, Job job) override;

private:
    using Entry = detail::StrandJob;
    struct Lane;
    bool fireNextTimerUpTo(TimePoint limit);
    void countWakeUp(TimePoint at);
    void runEntry(Entry& entry);

    VirtualClock clock_;
    mutable std::mutex mutex_;
    std::deque<Entry> queue_;
    detail::TimerQueue timers_;
    detail::TimerQueue deliveries_;  // jobs posted at a lane's later time, or waiting for their busy lane
    bool closed_ = false;
    bool groupTimers_ = false;
    std::uint64_t wakeUps_ = 0;
    std::optional<TimePoint> lastWake_;
};

template <class T>
T VirtualRuntime::run(Task<T> task, Duration limit) {
    struct Outcome {
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
        std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    auto wrapper = [](Task<T> inner, std::shared_ptr<Outcome> out) -> Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(inner);
                out->value.emplace(true);
            } else {
                out->value.emplace(co_await std::move(inner));
            }
        } catch (...) {
            out->error = std::current_exception();
        }
    };
    TaskHandle handle = spawn(mainStrand(), wrapper(std::move(task), outcome));
    if (!runUntil([&] { return handle.isDone(); }, limit)) {
        throw std::runtime_error("VirtualRuntime::run: task did not finish in time");
    }
    if (outcome->error) std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>) return std::move(*outcome->value);
}

}  // namespace halvane::rt
