#pragma once
// Executors of the system. A Strand is a serial FIFO executor: jobs posted to one strand never run at the
// same time and run in the order they were posted. Every actor (orchestrator, display manager, DDC
// controller) owns one strand; the main strand carries the user interface and the monitors.
//
// A Runtime owns the strands, the clock and the timers. Two implementations exist:
//  - RealRuntime: a main loop on the calling thread; strands made with ownThread=false are multiplexed on
//    it, strands made with ownThread=true get a thread of their own (for blocking hardware calls).
//  - VirtualRuntime (tests): one thread, virtual time, every strand drained in one global FIFO order.
//
// See docs/runtime.md for how to write an actor operation and test it.

#include <atomic>
#include <coroutine>
#include <cstdint>
#include <mutex>
#include <unordered_set>
#include <functional>
#include <memory>
#include <string>

#include "runtime/Clock.hpp"
#include "runtime/Time.hpp"

namespace halvane::rt {

using Job = std::function<void()>;
using TimerId = std::uint64_t;

class Runtime;

class Strand : public std::enable_shared_from_this<Strand> {
public:
    Strand(Runtime& runtime, std::string name, bool ownThread);
    Strand(const Strand&) = delete;
    Strand& operator=(const Strand&) = delete;

    // Queues a job at the end of this strand's FIFO. Safe from any thread.
    void post(Job job);
    // True while a job of this strand runs on the calling thread.
    bool isCurrent() const { return current() == this; }
    // The strand whose job runs on the calling thread, or null.
    static Strand* current();

    Runtime& runtime() const { return runtime_; }
    const std::string& name() const { return name_; }
    bool ownThread() const { return ownThread_; }

    // Awaitable that continues the awaiting coroutine on this strand: `co_await strand.hop();`.
    // Does not suspend when already on this strand.
    struct HopAwaiter {
        Strand& strand;
        bool await_ready() const noexcept { return strand.isCurrent(); }
        template <class H>
        void await_suspend(H handle) const {
            strand.post([handle]() mutable { handle.resume(); });
        }
        void await_resume() const noexcept {}
    };
    HopAwaiter hop() { return HopAwaiter{*this}; }

private:
    friend class Runtime;
    friend class RealRuntime;
    friend class VirtualRuntime;
    Runtime& runtime_;
    std::string name_;
    bool ownThread_;
    std::shared_ptr<void> lane_;  // runtime-specific queue
};

class Runtime {
public:
    Runtime();
    virtual ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    virtual const Clock& clock() const = 0;
    TimePoint now() const { return clock().now(); }

    Strand& mainStrand() { return *main_; }
    // Makes a strand. With ownThread, the real runtime gives it a thread of its own.
    virtual std::shared_ptr<Strand> makeStrand(std::string name, bool ownThread = false) = 0;

    // Runs `job` on `strand` once the deadline has passed. Tolerance lets production coalesce wake-ups.
    virtual TimerId scheduleAt(Strand& strand, TimePoint deadline, Duration tolerance, Job job) = 0;
    // Cancels a timer that has not yet fired; no effect otherwise.
    virtual void cancelTimer(TimerId id) = 0;

    // Blocks the calling thread for `d` (used by the hardware helpers' fixed pauses). On the virtual
    // runtime this advances virtual time instead.
    virtual void blockingSleep(Duration d) = 0;

    // The runtime whose job runs on this thread, else the most recently created live runtime, else null.
    static Runtime* current();

    // Ends the runtime for good (main thread, outside any job; idempotent): threads of strands stop, queued
    // jobs and timers are dropped without running, later posts and timers are ignored, and every spawned
    // task still suspended is destroyed now. Call it before destroying the objects those tasks refer to:
    // a suspended task's frame (a countdown holding its orchestrator, a ramp holding its controller) would
    // otherwise be destroyed by the runtime's destructor after them, and its locals' destructors would
    // reach freed objects. The destructor calls it too.
    virtual void shutdown() = 0;

    // Frames of spawned tasks that have not finished; destroyed at shutdown (used by spawn()). Returns
    // false after shutdown: the frame is not tracked and the caller destroys it.
    bool trackRoot(std::coroutine_handle<> root);
    void untrackRoot(std::coroutine_handle<> root);

protected:
    friend class Strand;
    virtual void post(Strand& strand, Job job) = 0;
    // Runs one job of `strand` on the calling thread, with Strand::current() set.
    static void runJob(Strand* strand, Job& job);
    void setMainStrand(std::shared_ptr<Strand> main) { main_ = std::move(main); }
    // Derived shutdowns call this once their queues are emptied and no job can run any more.
    void destroyRoots();

private:
    std::mutex rootsMutex_;
    std::unordered_set<void*> roots_;
    bool destroyingRoots_ = false;
    std::shared_ptr<Strand> main_;
};

// Blocks the calling thread for `d` through the current runtime (virtual time in tests); a plain sleep
// when no runtime exists.
void blockingSleep(Duration d);

}  // namespace halvane::rt
