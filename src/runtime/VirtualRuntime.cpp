#include "runtime/VirtualRuntime.hpp"

namespace halvane::rt {

VirtualRuntime::VirtualRuntime(double wallStart) : clock_(wallStart - 1000.0) {
    clock_.set(TimePoint(std::chrono::seconds(1000)));
    setMainStrand(std::make_shared<Strand>(*this, "main", false));
}

VirtualRuntime::~VirtualRuntime() {
    std::deque<Entry> queue;
    std::map<TimerKey, Entry> timers;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        queue.swap(queue_);
        timers.swap(timers_);
        timerKeys_.clear();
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

TimerId VirtualRuntime::scheduleAt(Strand& strand, TimePoint deadline, Duration, Job job) {
    std::lock_guard lock(mutex_);
    if (closed_) return 0;
    TimerId id = nextTimer_++;
    TimerKey key{deadline, id};
    timers_.emplace(key, Entry{strand.shared_from_this(), std::move(job)});
    timerKeys_.emplace(id, key);
    return id;
}

void VirtualRuntime::cancelTimer(TimerId id) {
    Entry doomed;  // destroyed after the lock is released: a job's captures may post
    std::lock_guard lock(mutex_);
    auto it = timerKeys_.find(id);
    if (it == timerKeys_.end()) return;
    auto timer = timers_.find(it->second);
    doomed = std::move(timer->second);
    timers_.erase(timer);
    timerKeys_.erase(it);
}

void VirtualRuntime::blockingSleep(Duration d) {
    if (d > Duration::zero()) clock_.set(clock_.now() + d);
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

bool VirtualRuntime::fireNextTimerUpTo(TimePoint limit) {
    Entry entry;
    {
        std::lock_guard lock(mutex_);
        if (timers_.empty()) return false;
        auto it = timers_.begin();
        if (it->first.first > limit) return false;
        if (it->first.first > clock_.now()) clock_.set(it->first.first);
        entry = std::move(it->second);
        timerKeys_.erase(it->first.second);
        timers_.erase(it);
        queue_.push_back(std::move(entry));
    }
    return true;
}

void VirtualRuntime::advance(Duration d) { advanceTo(clock_.now() + d); }

void VirtualRuntime::advanceTo(TimePoint t) {
    runUntilIdle();
    while (fireNextTimerUpTo(t)) runUntilIdle();
    if (t > clock_.now()) clock_.set(t);
    runUntilIdle();
}

bool VirtualRuntime::runUntil(const std::function<bool()>& done, Duration limit) {
    const TimePoint end = clock_.now() + limit;
    runUntilIdle();
    while (!done()) {
        if (!fireNextTimerUpTo(end)) return done();
        runUntilIdle();
    }
    return true;
}

std::optional<TimePoint> VirtualRuntime::nextTimerDeadline() const {
    std::lock_guard lock(mutex_);
    if (timers_.empty()) return std::nullopt;
    return timers_.begin()->first.first;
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
