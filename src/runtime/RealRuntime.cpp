#include "runtime/RealRuntime.hpp"

#include <algorithm>

namespace halvane::rt {

namespace {
// Longest single wait of the main loop (see run()).
constexpr Duration kLongestWait = std::chrono::seconds(1);
}  // namespace

struct RealRuntime::Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Entry> queue;
    bool stop = false;
    std::thread thread;
};

RealRuntime::RealRuntime(const Clock& clock) : clock_(clock) {
    setMainStrand(std::make_shared<Strand>(*this, "main", false));
}

RealRuntime::~RealRuntime() {
    std::vector<std::shared_ptr<Worker>> workers;
    {
        std::lock_guard lock(mutex_);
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
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        mainQueue_.push_back(Entry{strand.shared_from_this(), std::move(job)});
    }
    wake_.notify_one();
}

void RealRuntime::workerLoop(Worker& worker) {
    for (;;) {
        Entry entry;
        {
            std::unique_lock lock(worker.mutex);
            worker.wake.wait(lock, [&] { return worker.stop || !worker.queue.empty(); });
            if (worker.stop) return;
            entry = std::move(worker.queue.front());
            worker.queue.pop_front();
        }
        runJob(entry.strand.get(), entry.job);
    }
}

TimerId RealRuntime::scheduleAt(Strand& strand, TimePoint deadline, Duration, Job job) {
    TimerId id;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return 0;
        id = timers_.add(deadline, Entry{strand.shared_from_this(), std::move(job)});
    }
    wake_.notify_one();
    return id;
}

void RealRuntime::cancelTimer(TimerId id) {
    std::optional<Entry> doomed;  // destroyed after the lock is released: a job's captures may post
    std::lock_guard lock(mutex_);
    doomed = timers_.remove(id);
}

void RealRuntime::blockingSleep(Duration d) {
    if (d > Duration::zero()) std::this_thread::sleep_for(d);
}

void RealRuntime::quit() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
}

void RealRuntime::run() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
        // Move due timers onto their strands' queues.
        const TimePoint now = clock_.now();
        while (auto due = timers_.popDue(now)) {
            Entry entry = std::move(due->second);
            if (entry.strand->lane_) {
                lock.unlock();
                post(*entry.strand, std::move(entry.job));
                lock.lock();
            } else {
                mainQueue_.push_back(std::move(entry));
            }
        }
        if (!mainQueue_.empty()) {
            {
                Entry entry = std::move(mainQueue_.front());
                mainQueue_.pop_front();
                lock.unlock();
                runJob(entry.strand.get(), entry.job);
            }  // the job and its captures are released before the lock is taken again
            lock.lock();
            continue;
        }
        if (auto next = timers_.nextDeadline()) {
            // Deadlines are on the clock that counts suspend time, but the wait's own clock stops while the
            // machine sleeps: wait in slices, so a deadline that passed during a suspend fires soon after.
            wake_.wait_for(lock, std::min<Duration>(*next - clock_.now(), kLongestWait));
        } else {
            wake_.wait(lock);
        }
    }
    quit_ = false;
}

}  // namespace halvane::rt
