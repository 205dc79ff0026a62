// Coroutine tasks on the virtual runtime: ordering across strands, re-entrancy, cancellation, exceptions.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/Log.hpp"
#include "runtime/Task.hpp"
#include "runtime/VirtualRuntime.hpp"

using namespace halvane::rt;

namespace {

// Members initialise in order, so rt exists before the actor strand is made from it. Each test
// gets its own runtime and an empty trace.
struct Fixture : ::testing::Test {
    VirtualRuntime rt;
    std::shared_ptr<Strand> actor = rt.makeStrand("actor");
    std::vector<std::string> trace;
};

// An "actor operation": hops onto the actor's strand, then waits on virtual time.
Task<int> actorWork(Strand& actor, Duration wait, int value, std::vector<std::string>& trace) {
    co_await actor.hop();
    trace.push_back("start " + std::to_string(value));
    co_await sleepFor(wait);
    trace.push_back("end " + std::to_string(value));
    co_return value;
}

}  // namespace

TEST_F(Fixture, AwaitReturnsValueAndResumesOnCallersStrand) {
    Strand* resumedOn = nullptr;
    Strand* ranOn = nullptr;
    auto caller = [&]() -> Task<int> {
        auto inner = [&]() -> Task<int> {
            co_await actor->hop();
            ranOn = Strand::current();
            co_return 7;
        };
        // inner runs on the actor strand, but the caller resumes on the main strand that awaited
        // it.
        int v = co_await inner();
        resumedOn = Strand::current();
        co_return v * 6;
    };
    // run(task) drives the task to completion and returns its result: 7 * 6 = 42.
    EXPECT_EQ(rt.run(caller()), 42);
    EXPECT_EQ(ranOn, actor.get());
    EXPECT_EQ(resumedOn, &rt.mainStrand());
}

TEST_F(Fixture, OperationSuspendedAtAwaitLetsAnotherRunOnTheSameStrand) {
    // A waits 100 ms inside the actor; B, started later, runs meanwhile and finishes first.
    spawn(rt.mainStrand(), actorWork(*actor, 100ms, 1, trace));
    // Both start at 0 ms in spawn order. Task 2 ends at 10 ms and task 1 at 100 ms, so the shorter
    // wait finishes first despite starting second.
    spawn(rt.mainStrand(), actorWork(*actor, 10ms, 2, trace));
    rt.advance(1s);
    EXPECT_EQ(trace, (std::vector<std::string>{"start 1", "start 2", "end 2", "end 1"}));
}

TEST_F(Fixture, JobsOfOneStrandRunInPostingOrder) {
    for (int i = 0; i < 5; ++i) actor->post([&, i] { trace.push_back(std::to_string(i)); });
    rt.mainStrand().post([&] { trace.push_back("main"); });
    actor->post([&] { trace.push_back("5"); });
    rt.runUntilIdle();
    // The expected trace also fixes the order across strands: the main job, posted after 0 to 4,
    // runs after them and before 5.
    EXPECT_EQ(trace, (std::vector<std::string>{"0", "1", "2", "3", "4", "main", "5"}));
}

TEST_F(Fixture, ExceptionCrossesTwoStrands) {
    auto other = rt.makeStrand("other");
    auto thrower = [&]() -> Task<int> {
        co_await other->hop();
        co_await sleepFor(5ms);
        // Thrown on the other strand after 5 ms. It passes through middle on the actor strand and
        // is caught in top, back on the main strand.
        throw std::runtime_error("hardware gone");
    };
    auto middle = [&]() -> Task<int> {
        co_await actor->hop();
        co_return co_await thrower();
    };
    auto top = [&]() -> Task<std::string> {
        try {
            co_await middle();
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(Strand::current(), &rt.mainStrand());
            co_return e.what();
        }
        co_return "no exception";
    };
    EXPECT_EQ(rt.run(top()), "hardware gone");
}

TEST_F(Fixture, SleepReportsFullElapseAndTakesVirtualTime) {
    const TimePoint start = rt.now();
    auto sleeper = [&]() -> Task<bool> { co_return co_await sleepFor(1500ms); };
    EXPECT_TRUE(rt.run(sleeper()));
    // run() moved virtual time by exactly the sleep, and sleepFor returned true for a full elapse.
    EXPECT_EQ(rt.now() - start, 1500ms);
}

TEST_F(Fixture, CancelWakesSleeperAtTheSameVirtualInstant) {
    std::optional<bool> elapsed;
    TimePoint wokeAt{};
    auto sleeper = [&]() -> Task<void> {
        co_await actor->hop();
        elapsed = co_await sleepFor(10s);
        wokeAt = rt.now();
        EXPECT_EQ(Strand::current(), actor.get());
        EXPECT_TRUE(isCancelled());
    };
    TaskHandle handle = spawn(rt.mainStrand(), sleeper());
    rt.advance(2s);
    const TimePoint cancelAt = rt.now();
    // Cancelled at 2 s of a 10 s sleep. The sleeper resumes on the actor strand at this same
    // virtual instant, with sleepFor returning false.
    handle.cancel();
    rt.runUntilIdle();
    ASSERT_TRUE(elapsed.has_value());
    EXPECT_FALSE(*elapsed);
    EXPECT_EQ(wokeAt, cancelAt);
    EXPECT_TRUE(handle.isDone());
    // The 10 s sleep's timer was removed by the cancel, not left to fire later.
    EXPECT_EQ(rt.pendingTimers(), 0u);
}

TEST_F(Fixture, AwaitedSubTasksShareTheCancellationToken) {
    std::vector<bool> seen;
    auto leaf = [&]() -> Task<void> {
        bool full = co_await sleepFor(1s);
        seen.push_back(full);
        seen.push_back(isCancelled());
        // Once cancelled, further sleeps return at once.
        const TimePoint before = rt.now();
        seen.push_back(co_await sleepFor(1h));
        seen.push_back(rt.now() == before);
    };
    auto root = [&]() -> Task<void> {
        co_await actor->hop();
        co_await leaf();
        seen.push_back(isCancelled());
    };
    TaskHandle handle = spawn(rt.mainStrand(), root());
    rt.advance(100ms);
    handle.cancel();
    rt.advance(1ms);
    // The 1 s sleep is cut short (false), and the leaf sees the cancel (true). The hour sleep
    // returns false at once without moving time (true). Root, after awaiting the leaf, also sees
    // its token cancelled (true).
    EXPECT_EQ(seen, (std::vector<bool>{false, true, false, true, true}));
}

TEST_F(Fixture, IsCancelledIsFalseOutsideTasksAndForOtherTasks) {
    EXPECT_FALSE(isCancelled());
    bool otherSaw = true;
    auto longSleep = []() -> Task<void> { co_await sleepFor(1s); };
    auto shortSleep = [&]() -> Task<void> {
        co_await sleepFor(2ms);
        otherSaw = isCancelled();
    };
    TaskHandle first = spawn(rt.mainStrand(), longSleep());
    // Spawned without a handle. It wakes at 2 ms, after the first task's cancel at 1 ms, and must
    // see its own token uncancelled.
    spawn(rt.mainStrand(), shortSleep());
    rt.advance(1ms);
    first.cancel();
    rt.advance(5ms);
    EXPECT_FALSE(otherSaw);
}

TEST_F(Fixture, JoinWaitsForASpawnedTask) {
    int value = 0;
    auto work = [&]() -> Task<void> {
        co_await sleepFor(300ms);
        value = 5;
    };
    TaskHandle worker = spawn(*actor, work());
    auto waiter = [&]() -> Task<int> {
        // Suspends the waiter until the actor-strand task finishes at 300 ms. The waiter then
        // resumes on the main strand.
        co_await worker.join();
        EXPECT_EQ(Strand::current(), &rt.mainStrand());
        co_return value;
    };
    EXPECT_EQ(rt.run(waiter()), 5);
    EXPECT_TRUE(worker.isDone());
}

TEST_F(Fixture, UncaughtExceptionInSpawnedTaskIsLoggedNotFatal) {
    LogCapture logs;
    spawn(rt.mainStrand(), []() -> Task<void> {
        throw std::logic_error("boom");
        // The unreachable co_return makes the lambda a coroutine, so the throw happens inside the
        // spawned task rather than at the call.
        co_return;
    }());
    rt.runUntilIdle();
    EXPECT_TRUE(logs.contains("task ended with an uncaught exception: boom"));
}

TEST(VirtualRuntime, DestroyingTheRuntimeDestroysSuspendedTasks) {
    // Checked by LeakSanitizer and ASan: frames, timers and handles of unfinished tasks are released.
    auto token = std::make_shared<int>(1);
    TaskHandle handle;
    {
        VirtualRuntime rt;
        auto strand = rt.makeStrand("a");
        // The frame keeps a copy of token, so the use count is 2 while the suspended task is
        // alive.
        handle = spawn(*strand, [](std::shared_ptr<int> held) -> Task<void> {
            co_await sleepFor(1h);
            (void)held;
        }(token));
        rt.advance(1s);
        EXPECT_EQ(token.use_count(), 2);
    }
    // Destroying the runtime destroyed the suspended frame and released its copy.
    EXPECT_EQ(token.use_count(), 1);
    handle.cancel();  // harmless after the runtime is gone
    EXPECT_TRUE(handle.isDone());
}

// Shutting down destroys suspended frames now, while what they refer to still exists; afterwards the
// runtime runs nothing: a task spawned then (by a destructor) is destroyed at once, posts and timers are
// dropped, and the destructor does nothing more.
TEST(VirtualRuntime, ShutdownDestroysSuspendedTasksBeforeTheirOwnersGo) {
    struct Owner {
        std::vector<std::string> log;
    };
    struct Guard {
        Owner* owner;
        // Logs at the moment the coroutine frame holding it is destroyed.
        ~Guard() { owner->log.push_back("frame destroyed"); }
    };
    auto owner = std::make_unique<Owner>();
    VirtualRuntime rt;
    auto strand = rt.makeStrand("a");
    auto work = [](Owner* o) -> Task<void> {
        Guard guard{o};
        co_await sleepFor(1h);
    };
    spawn(*strand, work(owner.get()));
    rt.advance(1s);
    EXPECT_TRUE(owner->log.empty());
    // Shutdown destroys the suspended frame at once, while owner is still alive for Guard to write
    // to.
    rt.shutdown();
    EXPECT_EQ(owner->log, std::vector<std::string>{"frame destroyed"});
    owner.reset();  // before the runtime: its destructor must not reach the frame again

    auto late = std::make_shared<int>(1);
    auto hold = [](std::shared_ptr<int> held) -> Task<void> {
        (void)held;
        co_return;
    };
    TaskHandle handle = spawn(*strand, hold(late));
    // Spawning after shutdown destroys the frame immediately, so late's count is back to 1 and the
    // handle never reports done.
    EXPECT_EQ(late.use_count(), 1) << "a task spawned after shutdown is destroyed at once";
    EXPECT_FALSE(handle.isDone());
    bool ran = false;
    strand->post([&] { ran = true; });
    rt.runUntilIdle();
    // Posts after shutdown are dropped, not run.
    EXPECT_FALSE(ran);
    rt.shutdown();  // a second call does nothing
}

TEST(VirtualRuntime, BlockingSleepAdvancesVirtualTimeAndLateTimersStillFireInOrder) {
    VirtualRuntime rt;
    std::vector<int> fired;
    rt.scheduleAt(rt.mainStrand(), rt.now() + 10ms, {}, [&] { fired.push_back(1); });
    rt.scheduleAt(rt.mainStrand(), rt.now() + 20ms, {}, [&] { fired.push_back(2); });
    const TimePoint start = rt.now();
    // The blocking sleep moves virtual time 50 ms during the job, past both deadlines, but fires
    // neither.
    rt.mainStrand().post([&] { blockingSleep(50ms); });
    rt.runUntilIdle();
    EXPECT_EQ(rt.now() - start, 50ms);
    EXPECT_TRUE(fired.empty());
    // A zero advance fires the two overdue timers in deadline order, without moving time.
    rt.advance(0ms);
    EXPECT_EQ(fired, (std::vector<int>{1, 2}));
    EXPECT_EQ(rt.now() - start, 50ms);
}

TEST(VirtualRuntime, AdvanceFiresTimersAtTheirOwnDeadlines) {
    VirtualRuntime rt;
    const TimePoint start = rt.now();
    std::vector<std::pair<int, Duration>> fired;
    for (int ms : {30, 10, 20, 10}) {
        rt.scheduleAt(rt.mainStrand(), start + std::chrono::milliseconds(ms), {},
                      [&, ms] { fired.emplace_back(ms, rt.now() - start); });
    }
    TimerId cancelled = rt.scheduleAt(rt.mainStrand(), start + 15ms, {}, [&] { fired.emplace_back(-1, 0ms); });
    rt.cancelTimer(cancelled);
    rt.advance(25ms);
    // The advance to 25 ms fires both 10 ms timers at 10 ms and the 20 ms timer at 20 ms. The 15
    // ms one was cancelled and the 30 ms one is not yet due.
    EXPECT_EQ(fired, (std::vector<std::pair<int, Duration>>{{10, 10ms}, {10, 10ms}, {20, 20ms}}));
    EXPECT_EQ(rt.now() - start, 25ms);
    rt.advanceTo(start + 1s);
    // The fourth entry is the 30 ms timer, fired by advanceTo.
    EXPECT_EQ(fired.size(), 4u);
}

TEST(VirtualRuntime, AThrowingJobLeavesNoStrandOrTaskCurrent) {
    VirtualRuntime rt;
    rt.mainStrand().post([] { throw std::runtime_error("job failed"); });
    // The job's exception passes out of runUntilIdle. The checks after it require the runtime to
    // have cleared the current strand and cancel token on the way out.
    EXPECT_THROW(rt.runUntilIdle(), std::runtime_error);
    EXPECT_EQ(Strand::current(), nullptr);
    EXPECT_FALSE(isCancelled());
    EXPECT_EQ(currentCancelToken(), nullptr);
}

TEST(Runtime, CurrentIsTheNewestLiveRuntimeWhateverTheOrderOfDestruction) {
    VirtualRuntime base;
    auto first = std::make_unique<VirtualRuntime>();
    auto second = std::make_unique<VirtualRuntime>();
    // The most recently constructed live runtime is the current one.
    EXPECT_EQ(Runtime::current(), second.get());
    first.reset();  // not the newest: the newest stays current
    EXPECT_EQ(Runtime::current(), second.get());
    second.reset();  // the one destroyed before it must not come back
    EXPECT_EQ(Runtime::current(), &base);
}
