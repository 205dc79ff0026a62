#include "runtime/RealRuntime.hpp"

#include <algorithm>
#include <utility>

namespace halvane::rt {

std::optional<Duration> RealRuntime::loopWait(std::optional<TimePoint> wakeTime, TimePoint now) {
    if (!wakeTime) return std::nullopt;
    return std::clamp<Duration>(*wakeTime - now, Duration::zero(), kLongestWait);
}

namespace {
// Waits on `wake` until notified or until the loop's timers are due.
void waitForWork(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                 const detail::TimerQueue& timers, TimePoint now) {
    if (const auto wait = RealRuntime::loopWait(timers.wakeTime(), now)) {
        wake.wait_for(lock, *wait);
    } else {
        wake.wait(lock);
    }
}
}  // namespace

// A strand with a thread of its own: its jobs and its timers (which fire on this thread, never through the
// main loop).
struct RealRuntime::Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Entry> queue;
    detail::TimerQueue timers;
    bool stop = false;
    std::thread thread;
};

RealRuntime::RealRuntime(const Clock& clock) : clock_(clock) {
    setMainStrand(std::make_shared<Strand>(*this, "main", false));
}

RealRuntime::~RealRuntime() { shutdown(); }

void RealRuntime::shutdown() {
    std::vector<std::shared_ptr<Worker>> workers;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        closed_ = true;
        workers = workers_;
    }
    for (auto& worker : workers) {
        {
            std::lock_guard lock(worker->mutex);
            worker->stop = true;
        }
        worker->wake.notify_all();
        if (worker->thread.joinable()) worker->thread.join();
        worker->queue.clear();
        worker->timers.takeAll().clear();
    }
    std::deque<Entry> queue;
    std::map<std::pair<TimePoint, TimerId>, Entry> timers;
    {
        std::lock_guard lock(mutex_);
        queue.swap(mainQueue_);
        timers = timers_.takeAll();
    }
    queue.clear();
    timers.clear();
    destroyRoots();
}

std::shared_ptr<Strand> RealRuntime::makeStrand(std::string name, bool ownThread) {
    auto strand = std::make_shared<Strand>(*this, std::move(name), ownThread);
    if (ownThread) {
        auto worker = std::make_shared<Worker>();
        strand->lane_ = worker;
        Worker* raw = worker.get();
        worker->thread = std::thread([this, raw] { workerLoop(*raw); });
        std::lock_guard lock(mutex_);
        workers_.push_back(worker);
    }
    return strand;
}

void RealRuntime::post(Strand& strand, Job job) {
    if (strand.lane_) {
        auto* worker = static_cast<Worker*>(strand.lane_.get());
        {
            std::lock_guard lock(worker->mutex);
            if (worker->stop) return;
            worker->queue.push_back(Entry{strand.shared_from_this(), std::move(job)});
        }
        worker->wake.notify_one();
        return;
    }
    // Notified under the lock: once the main loop may see the job, the runtime may end, and with it its
    // condition variable (a thread that posts a last answer and the owner that ends on it).
    std::lock_guard lock(mutex_);
    if (closed_) return;
    mainQueue_.push_back(Entry{strand.shared_from_this(), std::move(job)});
    wakeHost();
    wake_.notify_one();
}

void RealRuntime::workerLoop(Worker& worker) {
    std::unique_lock lock(worker.mutex);
    for (;;) {
        if (worker.stop) return;
        // Every timer whose window has begun fires in this wake-up, in deadline order, after the jobs
        // already queued.
        const TimePoint now = clock_.now();
        while (auto due = worker.timers.popDue(now)) worker.queue.push_back(std::move(due->second));
        if (!worker.queue.empty()) {
            {
                Entry entry = std::move(worker.queue.front());
                worker.queue.pop_front();
                lock.unlock();
                runJob(entry.strand.get(), entry.job);
            }  // the job and its captures are released before the lock is taken again
            lock.lock();
            continue;
        }
        waitForWork(worker.wake, lock, worker.timers, clock_.now());
        ++wakeUps_;
    }
}

TimerId RealRuntime::scheduleAt(Strand& strand, TimePoint deadline, Duration tolerance, Job job) {
    const TimerId id = nextTimerId_.fetch_add(1);
    if (strand.lane_) {
        auto* worker = static_cast<Worker*>(strand.lane_.get());
        {
            std::lock_guard lock(worker->mutex);
            if (worker->stop) return 0;
            worker->timers.add(deadline, Entry{strand.shared_from_this(), std::move(job)}, tolerance, id);
        }
        worker->wake.notify_one();
        return id;
    }
    std::lock_guard lock(mutex_);  // notified under the lock, as in post()
    if (closed_) return 0;
    timers_.add(deadline, Entry{strand.shared_from_this(), std::move(job)}, tolerance, id);
    wakeHost();
    wake_.notify_one();
    return id;
}

void RealRuntime::cancelTimer(TimerId id) {
    if (id == 0) return;
    std::optional<Entry> doomed;  // destroyed after the locks are released: a job's captures may post
    std::vector<std::shared_ptr<Worker>> workers;
    {
        std::lock_guard lock(mutex_);
        doomed = timers_.remove(id);
        if (doomed) return;
        workers = workers_;
    }
    for (auto& worker : workers) {
        std::lock_guard lock(worker->mutex);
        if ((doomed = worker->timers.remove(id))) break;
    }
}

void RealRuntime::blockingSleep(Duration d) {
    if (d > Duration::zero()) std::this_thread::sleep_for(d);
}

void RealRuntime::quit() {
    std::lock_guard lock(mutex_);  // notified under the lock, as in post()
    quit_ = true;
    wake_.notify_all();
}

void RealRuntime::wakeHost() {
    if (wakeHandler_) wakeHandler_();
}

void RealRuntime::setWakeHandler(std::function<void()> handler) {
    std::function<void()> old;  // released outside the lock
    std::lock_guard lock(mutex_);
    old = std::exchange(wakeHandler_, std::move(handler));
}

void RealRuntime::runQueued(std::unique_lock<std::mutex>& lock, bool stopOnQuit) {
    // Every timer whose window has begun fires in this round, after the jobs already queued.
    const TimePoint now = clock_.now();
    while (auto due = timers_.popDue(now)) mainQueue_.push_back(std::move(due->second));
    for (std::size_t n = mainQueue_.size(); n > 0 && !mainQueue_.empty() && !(stopOnQuit && quit_); --n) {
        {
            Entry entry = std::move(mainQueue_.front());
            mainQueue_.pop_front();
            lock.unlock();
            runJob(entry.strand.get(), entry.job);
        }  // the job and its captures are released before the lock is taken again
        lock.lock();
    }
}

RealRuntime::Ready RealRuntime::runReady() {
    std::unique_lock lock(mutex_);
    runQueued(lock, false);
    return Ready{!mainQueue_.empty(), timers_.wakeTime()};
}

void RealRuntime::run() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
        runQueued(lock, true);
        if (quit_ || !mainQueue_.empty()) continue;
        // Sleep until the earliest end of a timer window: timers whose windows overlap it are due then
        // too, and fire in the same wake-up.
        waitForWork(wake_, lock, timers_, clock_.now());
        ++wakeUps_;
    }
    quit_ = false;
}

}  // namespace halvane::rt
