// The production runtime with real threads (also run under ThreadSanitizer). No test sleeps: timers are
// scheduled already due (or a few milliseconds ahead, waited for through a future), and the loop is ended
// by quit().
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <utility>
#include <thread>
#include <vector>

#include "runtime/RealRuntime.hpp"
#include "runtime/Scheduler.hpp"
#include "runtime/Task.hpp"

using namespace halvane::rt;

// Each of the 100 awaits goes to the worker strand's own thread and comes back. Only the last
// worker thread id is kept, and the driver's thread after the loop.
TEST(RealRuntimeThreaded, TaskHopsToAWorkerStrandAndBackToMain) {
    RealRuntime rt;
    auto worker = rt.makeStrand("ddc", /*ownThread=*/true);
    const auto mainThread = std::this_thread::get_id();
    std::thread::id workerThread;
    std::thread::id resumedThread;
    int total = 0;

    auto blocking = [&](int i) -> Task<int> {
        co_await worker->hop();
        workerThread = std::this_thread::get_id();
        EXPECT_TRUE(worker->isCurrent());
        co_return i * 2;
    };
    auto driver = [&]() -> Task<void> {
        for (int i = 1; i <= 100; ++i) total += co_await blocking(i);
        resumedThread = std::this_thread::get_id();
        rt.quit();
    };
    spawn(rt.mainStrand(), driver());
    rt.run();
    // Sum of i * 2 for i from 1 to 100 is 2 * 5050 = 10100, which is 100 * 101.
    EXPECT_EQ(total, 100 * 101);
    EXPECT_NE(workerThread, mainThread);
    EXPECT_EQ(resumedThread, mainThread);
}

TEST(RealRuntimeThreaded, CancelFromAnotherThreadWakesASleeper) {
    RealRuntime rt;
    // Starts as true, so a false value can only come from sleepFor reporting a cut-short sleep.
    std::atomic<bool> elapsed{true};
    auto sleeper = [&]() -> Task<void> {
        // An hour-long sleep: the test can only finish because the cancellation wakes it early.
        elapsed = co_await sleepFor(std::chrono::hours(1));
        rt.quit();
    };
    TaskHandle handle = spawn(rt.mainStrand(), sleeper());
    // The cancel can land before run() starts or while the sleep is pending, and the test expects
    // the same result in either order.
    std::thread canceller([&] { handle.cancel(); });
    rt.run();
    // Joined only after run() returns, while the handle it uses is still alive.
    canceller.join();
    EXPECT_FALSE(elapsed);
}

TEST(RealRuntimeThreaded, DueTimersRunOnTheirStrandsThread) {
    RealRuntime rt;
    auto worker = rt.makeStrand("worker", true);
    std::atomic<int> ran{0};
    std::thread::id timerThread;
    // The deadline is already due, so the worker thread fires it as soon as it handles its timers.
    rt.scheduleAt(*worker, rt.now(), {}, [&] {
        timerThread = std::this_thread::get_id();
        ++ran;
        // The worker posts the quit to the main strand, so run() on the main thread returns after
        // this job has recorded its thread.
        rt.mainStrand().post([&] { rt.quit(); });
    });
    rt.run();
    EXPECT_EQ(ran, 1);
    EXPECT_NE(timerThread, std::this_thread::get_id());
}

TEST(RealRuntimeThreaded, PostsFromManyThreadsKeepPerThreadOrder) {
    RealRuntime rt;
    auto strand = rt.makeStrand("serial", true);
    constexpr int kThreads = 4, kPerThread = 500;
    // One slot per poster thread with the last index seen from it. The -1 makes the first expected
    // index 0.
    std::vector<int> lastSeen(kThreads, -1);
    std::atomic<int> done{0};
    bool ordered = true;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                strand->post([&, t, i] {
                    // Checks order only within one poster. Jobs from different posters may
                    // interleave freely.
                    if (lastSeen[t] != i - 1) ordered = false;  // only this strand touches these
                    lastSeen[t] = i;
                    // The job that brings the count to 4 * 500 = 2000 posts the quit, so run()
                    // returns only after every job ran.
                    if (++done == kThreads * kPerThread) rt.mainStrand().post([&] { rt.quit(); });
                });
            }
        });
    }
    rt.run();
    // Posters are joined after run(), since the quit can only come once all their posts have run.
    for (auto& p : posters) p.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(done, kThreads * kPerThread);
}

TEST(RealRuntimeThreaded, QuitBeforeRunEndsTheNextRunAtOnce) {
    RealRuntime rt;
    // The quit comes from another thread while no loop runs. It must stay pending until the next
    // run().
    std::thread early([&] { rt.quit(); });
    early.join();
    rt.run();  // must return without any job asking it to
    bool ran = false;
    rt.mainStrand().post([&] {
        ran = true;
        rt.quit();
    });
    rt.run();  // the earlier quit was consumed: this run runs the job
    EXPECT_TRUE(ran);
}

// A strand with its own thread fires its timers there, whether or not the main loop runs, and never
// before their deadline.
TEST(RealRuntimeThreaded, TimersOfAnOwnThreadStrandFireOnItsThreadWithoutTheMainLoop) {
    RealRuntime rt;
    auto worker = rt.makeStrand("ddc", /*ownThread=*/true);
    // The promise carries the firing thread and the runtime's clock at firing time back to the
    // test thread.
    std::promise<std::pair<std::thread::id, TimePoint>> fired;
    const TimePoint deadline = rt.now() + 20ms;
    rt.scheduleAt(*worker, deadline, 30ms, [&] { fired.set_value({std::this_thread::get_id(), rt.now()}); });
    auto result = fired.get_future();
    // The test thread never calls rt.run(), so only the worker's own thread can fire the timer.
    // The 30 s is a ceiling, not a wait.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto [thread, at] = result.get();
    EXPECT_NE(thread, std::this_thread::get_id());
    // Fired no earlier than the deadline set 20 ms ahead.
    EXPECT_GE(at, deadline);
}

TEST(RealRuntimeThreaded, CancelledTimerOfAnOwnThreadStrandNeverRuns) {
    RealRuntime rt;
    auto worker = rt.makeStrand("ddc", /*ownThread=*/true);
    std::atomic<int> ran{0};
    // An hour away and cancelled at once, before it could be due.
    const TimerId id = rt.scheduleAt(*worker, rt.now() + std::chrono::hours(1), {}, [&] { ++ran; });
    rt.cancelTimer(id);
    std::promise<void> done;
    // A due marker timer on the same strand. Once it has run, the worker has handled its timers
    // after the cancel.
    rt.scheduleAt(*worker, rt.now(), {}, [&] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(ran, 0);
}

// A host event loop drives the main loop through runReady(); the wake handler tells it when to.
TEST(RealRuntimeThreaded, HostLoopIsWokenAndRunsOnlyTheJobsReadyWhenItCalls) {
    RealRuntime rt;
    std::atomic<int> wakes{0};
    // Counts the calls the runtime makes to tell the host loop that work is waiting.
    rt.setWakeHandler([&] { ++wakes; });
    std::vector<int> order;
    std::thread poster([&] {
        // A single post from another thread onto an idle main strand gives exactly one wake.
        rt.mainStrand().post([&] {
            order.push_back(1);
            rt.mainStrand().post([&] { order.push_back(2); });
        });
    });
    poster.join();
    EXPECT_EQ(wakes.load(), 1);

    // Runs only the jobs queued when called. Job 2, posted by job 1 during this call, waits, so
    // morePending is true and another wake was sent.
    RealRuntime::Ready ready = rt.runReady();
    EXPECT_EQ(order, (std::vector<int>{1}));
    EXPECT_TRUE(ready.morePending);
    EXPECT_EQ(wakes.load(), 2);
    ready = rt.runReady();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_FALSE(ready.morePending);
    // No job and no timer is left, so there is neither more work nor a deadline to wait for.
    EXPECT_FALSE(ready.nextDeadline);

    const TimePoint later = rt.now() + std::chrono::hours(1);
    // Scheduling a timer an hour ahead also wakes the host, so it can learn the new deadline.
    rt.scheduleAt(rt.mainStrand(), later, {}, [&] { order.push_back(3); });
    EXPECT_EQ(wakes.load(), 3);
    rt.scheduleAt(rt.mainStrand(), rt.now(), {}, [&] { order.push_back(4); });
    ready = rt.runReady();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 4}));
    ASSERT_TRUE(ready.nextDeadline);
    // The hour-away timer is what runReady reports next, so the host can sleep until then.
    EXPECT_EQ(*ready.nextDeadline, later);

    rt.setWakeHandler({});
    rt.mainStrand().post([] {});
    EXPECT_EQ(wakes.load(), 4);
}
