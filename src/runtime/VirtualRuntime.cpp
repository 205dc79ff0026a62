#include "runtime/VirtualRuntime.hpp"

namespace halvane::rt {

namespace {
// The lane clock of the job running on this thread, if it is a lane's.
thread_local const VirtualClock* tLaneClock = nullptr;
thread_local TimePoint tLaneNow{};
}  // namespace

TimePoint VirtualClock::now() const { return tLaneClock == this ? tLaneNow : globalNow(); }

// A strand with a thread of its own: busy until the end of the blocking sleeps of its last job.
struct VirtualRuntime::Lane {
    TimePoint busyUntil{};
};

VirtualRuntime::VirtualRuntime(double wallStart) : clock_(wallStart - 1000.0) {
    clock_.set(TimePoint(std::chrono::seconds(1000)));
    setMainStrand(std::make_shared<Strand>(*this, "main", false));
}

VirtualRuntime::~VirtualRuntime() { shutdown(); }

void VirtualRuntime::shutdown() {
    std::deque<Entry> queue;
    std::map<std::pair<TimePoint, TimerId>, Entry> timers;
    std::map<std::pair<TimePoint, TimerId>, Entry> deliveries;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        closed_ = true;
        queue.swap(queue_);
        timers = timers_.takeAll();
        deliveries = deliveries_.takeAll();
    }
    queue.clear();
    timers.clear();
    deliveries.clear();
    destroyRoots();
}

std::shared_ptr<Strand> VirtualRuntime::makeStrand(std::string name, bool ownThread) {
    auto strand = std::make_shared<Strand>(*this, std::move(name), ownThread);
    if (ownThread) strand->lane_ = std::make_shared<Lane>();
    return strand;
}

void VirtualRuntime::post(Strand& strand, Job job) {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    // Posted from a lane whose clock is ahead: it arrives when the global time gets there.
    const TimePoint at = tLaneClock == &clock_ ? tLaneNow : clock_.globalNow();
    if (at > clock_.globalNow()) {
        deliveries_.add(at, Entry{strand.shared_from_this(), std::move(job)});
        return;
    }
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
    if (d <= Duration::zero()) return;
    if (tLaneClock == &clock_) {
        tLaneNow = addSaturating(tLaneNow, d);  // only this lane is held back
    } else {
        clock_.set(addSaturating(clock_.globalNow(), d));
    }
}

void VirtualRuntime::runEntry(Entry& entry) {
    auto* lane = static_cast<Lane*>(entry.strand->lane_.get());
    if (!lane) {
        runJob(entry.strand.get(), entry.job);
        return;
    }
    // The job runs on the lane's clock, from now; the lane is busy until where that clock ends.
    struct LaneScope {
        const VirtualClock* clock = tLaneClock;
        TimePoint now = tLaneNow;
        Lane* lane;
        ~LaneScope() {
            lane->busyUntil = tLaneNow;
            tLaneClock = clock;
            tLaneNow = now;
        }
    } scope{.lane = lane};
    tLaneClock = &clock_;
    tLaneNow = clock_.globalNow();
    runJob(entry.strand.get(), entry.job);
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
            // A lane still busy with an earlier job takes this one when it is free.
            if (auto* lane = static_cast<Lane*>(entry.strand->lane_.get()); lane && lane->busyUntil > clock_.globalNow()) {
                deliveries_.add(lane->busyUntil, std::move(entry));
                continue;
            }
        }
        runEntry(entry);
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
    // Jobs a lane delivers come before timers due at the same instant: they were posted earlier.
    const TimePoint now = clock_.globalNow();
    if (auto delivery = deliveries_.nextDeadline(); delivery && std::max(*delivery, now) <= limit) {
        std::optional<TimePoint> timer = groupTimers_ ? timers_.wakeTime() : timers_.nextDeadline();
        if (!timer || *delivery <= std::max(*timer, now)) {
            if (*delivery > now) clock_.set(*delivery);
            while (auto due = deliveries_.popDue(clock_.globalNow())) queue_.push_back(std::move(due->second));
            return true;
        }
    }
    if (!groupTimers_) {
        auto due = timers_.popDue(limit);
        if (!due) return false;
        if (due->first > clock_.globalNow()) clock_.set(due->first);
        countWakeUp(clock_.globalNow());
        queue_.push_back(std::move(due->second));
        return true;
    }
    // Wake at the earliest end of a window (or now, when windows have begun already) and fire every timer
    // whose window has begun.
    const auto wake = timers_.wakeTime();
    if (!wake) return false;
    const TimePoint at = std::max(*wake, clock_.globalNow());
    if (at > limit) return false;
    if (at > clock_.globalNow()) clock_.set(at);
    bool fired = false;
    while (auto due = timers_.popDue(clock_.globalNow())) {
        queue_.push_back(std::move(due->second));
        fired = true;
    }
    if (fired) countWakeUp(clock_.globalNow());
    return fired;
}

void VirtualRuntime::advance(Duration d) { advanceTo(addSaturating(clock_.globalNow(), d)); }

void VirtualRuntime::advanceTo(TimePoint t) {
    runUntilIdle();
    while (fireNextTimerUpTo(t)) runUntilIdle();
    if (t > clock_.globalNow()) clock_.set(t);
    runUntilIdle();
}

bool VirtualRuntime::runUntil(const std::function<bool()>& done, Duration limit) {
    const TimePoint end = addSaturating(clock_.globalNow(), limit);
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
    return queue_.size() + deliveries_.size();
}

}  // namespace halvane::rt
