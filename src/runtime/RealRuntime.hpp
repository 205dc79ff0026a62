#pragma once
// The production runtime. run() turns the calling thread into the main loop: it runs the jobs of the main
// strand and of every strand made without a thread of its own, and fires their timers. A strand made with
// ownThread=true runs on a dedicated thread (the DDC controller's hardware calls block for tens of ms), and
// its timers fire on that thread, whether or not the main loop runs.
//
// Timers honour their tolerance: one may fire anywhere in [deadline, deadline + tolerance], never before its
// deadline. A loop sleeps until the earliest end of a window among its timers and then fires every timer
// whose window has begun, so timers whose windows overlap share one wake-up.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/Runtime.hpp"
#include "runtime/TimerQueue.hpp"

namespace halvane::rt {

class RealRuntime final : public Runtime {
public:
    explicit RealRuntime(const Clock& clock = SystemClock::instance());
    ~RealRuntime() override;

    const Clock& clock() const override { return clock_; }
    std::shared_ptr<Strand> makeStrand(std::string name, bool ownThread = false) override;
    TimerId scheduleAt(Strand& strand, TimePoint deadline, Duration tolerance, Job job) override;
    void cancelTimer(TimerId id) override;
    void blockingSleep(Duration d) override;

    // Runs the main loop until quit() is called (from any thread or job; a quit() that comes before run()
    // ends the next run() at once).
    void run();
    void quit();

    // Times a loop (the main loop or a strand's thread) woke from waiting, for measurements.
    std::uint64_t wakeUps() const { return wakeUps_.load(); }

private:
    using Entry = detail::StrandJob;
    struct Worker;

    void post(Strand& strand, Job job) override;
    void workerLoop(Worker& worker);

    const Clock& clock_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Entry> mainQueue_;
    detail::TimerQueue timers_;
    bool quit_ = false;
    bool closed_ = false;
    std::vector<std::shared_ptr<Worker>> workers_;
    std::atomic<TimerId> nextTimerId_{1};
    std::atomic<std::uint64_t> wakeUps_{0};
};

}  // namespace halvane::rt
