#include "runtime/VirtualRuntime.hpp"

namespace halvane::rt {

VirtualRuntime::VirtualRuntime(double wallStart) : clock_(wallStart - 1000.0) {
    clock_.set(TimePoint(std::chrono::seconds(1000)));
    setMainStrand(std::make_shared<Strand>(*this, "main", false));
}

VirtualRuntime::~VirtualRuntime() {
    std::deque<Entry> queue;
    std::map<std::pair<TimePoint, TimerId>, Entry> timers;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        queue.swap(queue_);
        timers = timers_.takeAll();
    }
    queue.clear();
    timers.clear();
    destroyRoots();
}

std::shared_ptr<Strand> VirtualRuntime::makeStrand(std::string name, bool ownThread) {
    return std::make_shared<Strand>(*this, std::move(name), ownThread);
}

void VirtualRuntime::post(Strand& strand, Job job) {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    queue_.push_back(Entry{strand.shared_from_this(), std::move(job)});
}

TimerId VirtualRuntime::scheduleAt(Strand& strand, TimePoint deadline, Duration tolerance, Job job) {
    std::lock_guard lock(mutex_);
    if (closed_) return 0;
    return timers_.add(deadline, Entry{strand.shared_from_this(), std::move(job)}, tolerance);
}

void VirtualRuntime::cancelTimer(TimerId id) {
    std::optional<Entry> doomed;  // destroyed after the lock is released: a job's captures may post
    std::lock_guard lock(mutex_);
    doomed = timers_.remove(id);
}

void VirtualRuntime::blockingSleep(Duration d) {
    if (d > Duration::zero()) clock_.set(addSaturating(clock_.now(), d));
}

std::size_t VirtualRuntime::runUntilIdle() {
    std::size_t count = 0;
    for (;;) {
        Entry entry;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) return count;
            entry = std::move(queue_.front());
            queue_.pop_front();
        }
        runJob(entry.strand.get(), entry.job);
        ++count;
    }
}

void VirtualRuntime::countWakeUp(TimePoint at) {
    if (lastWake_ == at) return;
    lastWake_ = at;
    ++wakeUps_;
}

bool VirtualRuntime::fireNextTimerUpTo(TimePoint limit) {
    std::lock_guard lock(mutex_);
    if (!groupTimers_) {
        auto due = timers_.popDue(limit);
        if (!due) return false;
        if (due->first > clock_.now()) clock_.set(due->first);
        countWakeUp(clock_.now());
        queue_.push_back(std::move(due->second));
        return true;
    }
    // Wake at the earliest end of a window (or now, when windows have begun already) and fire every timer
    // whose window has begun.
    const auto wake = timers_.wakeTime();
    if (!wake) return false;
    const TimePoint at = std::max(*wake, clock_.now());
    if (at > limit) return false;
    if (at > clock_.now()) clock_.set(at);
    bool fired = false;
    while (auto due = timers_.popDue(clock_.now())) {
        queue_.push_back(std::move(due->second));
        fired = true;
    }
    if (fired) countWakeUp(clock_.now());
    return fired;
}

void VirtualRuntime::advance(Duration d) { advanceTo(addSaturating(clock_.now(), d)); }

void VirtualRuntime::advanceTo(TimePoint t) {
    runUntilIdle();
    while (fireNextTimerUpTo(t)) runUntilIdle();
    if (t > clock_.now()) clock_.set(t);
    runUntilIdle();
}

bool VirtualRuntime::runUntil(const std::function<bool()>& done, Duration limit) {
    const TimePoint end = addSaturating(clock_.now(), limit);
    runUntilIdle();
    while (!done()) {
        if (!fireNextTimerUpTo(end)) return done();
        runUntilIdle();
    }
    return true;
}

std::optional<TimePoint> VirtualRuntime::nextTimerDeadline() const {
    std::lock_guard lock(mutex_);
    return timers_.nextDeadline();
}

std::size_t VirtualRuntime::pendingTimers() const {
    std::lock_guard lock(mutex_);
    return timers_.size();
}

std::size_t VirtualRuntime::pendingJobs() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

}  // namespace halvane::rt
