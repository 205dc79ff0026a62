#pragma once
// The production runtime. run() turns the calling thread into the main loop: it runs the jobs of the main
// strand and of every strand made without a thread of its own, and fires their timers. A strand made with
// ownThread=true runs on a dedicated thread (the DDC controller's hardware calls block for tens of ms), and
// its timers fire on that thread, whether or not the main loop runs.
//
// Timers honour their tolerance: one may fire anywhere in [deadline, deadline + tolerance], never before its
// deadline. A loop sleeps until the earliest end of a window among its timers and then fires every timer
// whose window has begun, so timers whose windows overlap share one wake-up. A loop without timers waits
// until it is given work, never on a clock: an idle program's strands cost no wake-ups.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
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
    void shutdown() override;

    // For a host event loop. The handler is called whenever a job is queued for the main loop or a timer
    // is scheduled on it, from any thread and with the runtime's lock held: it may only arrange for
    // runReady() to be called soon on the main thread (post an event to the host loop), never call the
    // runtime. An empty handler removes it.
    void setWakeHandler(std::function<void()> handler);
    struct Ready {
        bool morePending = false;               // jobs arrived meanwhile: call runReady() again soon
        std::optional<TimePoint> nextDeadline;  // when to call again for the timers: the earliest end of a
                                                // timer window (timers due by then fire together)
    };
    // Runs the main-loop jobs and timers that are ready now, but not the jobs they queue (so the host
    // loop's own events are not starved), and says when to call again.
    Ready runReady();

    // Times a loop (the main loop or a strand's thread) woke from waiting, for measurements.
    std::uint64_t wakeUps() const { return wakeUps_.load(); }

    // Longest single wait of a loop with timers: deadlines are on the clock that counts suspend time, but
    // a wait's own clock stops while the machine sleeps, so such a loop waits in slices and a deadline
    // that passed during a suspend fires at most this long after the resume.
    static constexpr Duration kLongestWait = std::chrono::seconds(1);
    // How long a loop whose earliest timer window ends at `wakeTime` waits from `now`: until then, at
    // most kLongestWait, never less than zero; nothing (until it is given work) without timers.
    static std::optional<Duration> loopWait(std::optional<TimePoint> wakeTime, TimePoint now);

private:
    using Entry = detail::StrandJob;
    struct Worker;

    void post(Strand& strand, Job job) override;
    void workerLoop(Worker& worker);
    // The one loop body of run() and runReady(): queues the main-loop timers whose window has begun, then
    // runs the main-loop jobs queued at that moment (not those they queue), stopping early on quit() when
    // asked. Lock held on entry and on return.
    void runQueued(std::unique_lock<std::mutex>& lock, bool stopOnQuit);
    void wakeHost();  // lock held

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
    std::function<void()> wakeHandler_;
};

}  // namespace halvane::rt
