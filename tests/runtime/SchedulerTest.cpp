#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "runtime/Scheduler.hpp"
#include "runtime/Task.hpp"
#include "runtime/VirtualRuntime.hpp"

using namespace halvane::rt;

TEST(Scheduler, OneShotFiresOnceAtItsDeadline) {
    VirtualRuntime rt;
    const TimePoint start = rt.now();
    std::vector<Duration> at;
    Timer timer = Scheduler::oneShot(rt.mainStrand(), 150ms, [&] { at.push_back(rt.now() - start); });
    EXPECT_TRUE(timer.isActive());
    rt.advance(1s);
    EXPECT_EQ(at, std::vector<Duration>{150ms});
    EXPECT_FALSE(timer.isActive());
}

TEST(Scheduler, RepeatingTicksUntilCancelledAndDoesNotBurstAfterALateTick) {
    VirtualRuntime rt;
    const TimePoint start = rt.now();
    std::vector<Duration> at;
    Timer timer = Scheduler::repeating(rt.mainStrand(), 1s, [&] {
        at.push_back(rt.now() - start);
        if (at.size() == 2) blockingSleep(2500ms);  // this tick overruns two intervals
    });
    rt.advance(6s);
    // Ticks at 1 and 2 s; the second overruns to 4.5 s, so the 3 s tick comes late, at 4.5 s, and the
    // next one is a whole interval after it: no catch-up burst.
    EXPECT_EQ(at, (std::vector<Duration>{1s, 2s, 4500ms, 5500ms}));
    timer.cancel();
    rt.advance(10s);
    EXPECT_EQ(at.size(), 4u);
}

TEST(Scheduler, DestroyingTheTimerCancelsIt) {
    VirtualRuntime rt;
    int fired = 0;
    {
        Timer timer = Scheduler::oneShot(rt.mainStrand(), 1s, [&] { ++fired; });
    }
    Timer replaced = Scheduler::oneShot(rt.mainStrand(), 1s, [&] { fired += 10; });
    replaced = Scheduler::oneShot(rt.mainStrand(), 2s, [&] { fired += 100; });
    rt.advance(5s);
    EXPECT_EQ(fired, 100);
    EXPECT_EQ(rt.pendingTimers(), 0u);
}

TEST(Scheduler, JobMayCancelItsOwnRepeatingTimer) {
    VirtualRuntime rt;
    int ticks = 0;
    Timer timer;
    timer = Scheduler::repeating(rt.mainStrand(), 100ms, [&] {
        if (++ticks == 3) timer.cancel();
    });
    rt.advance(1s);
    EXPECT_EQ(ticks, 3);
}

// Durations from settings can be anything: a sleep or timer close to the largest duration must neither
// overflow "now + d" nor fire early.
TEST(Scheduler, HugeDelaysSaturateInsteadOfOverflowing) {
    VirtualRuntime rt;
    rt.advance(1h);  // a clock that is not at its epoch
    int fired = 0;
    Timer oneShot = Scheduler::oneShot(rt.mainStrand(), Duration::max(), [&] { ++fired; });
    Timer repeating = Scheduler::repeating(rt.mainStrand(), Duration::max() - 1ns, [&] { ++fired; });
    bool slept = true;
    auto sleeper = [&]() -> Task<void> { slept = co_await sleepFor(Duration::max()); };
    TaskHandle handle = spawn(rt.mainStrand(), sleeper());
    rt.advance(24h * 365);
    EXPECT_EQ(fired, 0);
    handle.cancel();
    rt.runUntilIdle();
    EXPECT_FALSE(slept);
    rt.blockingSleep(Duration::max());
    EXPECT_EQ(rt.now(), TimePoint::max());
}

TEST(Time, DurationsEnteringTimingAreClamped) {
    constexpr Duration kLongest = 24h;
    EXPECT_EQ(clampedSeconds(std::numeric_limits<double>::quiet_NaN(), kLongest), Duration::zero());
    EXPECT_EQ(clampedSeconds(-1.0, kLongest), Duration::zero());
    EXPECT_EQ(clampedSeconds(-std::numeric_limits<double>::infinity(), kLongest), Duration::zero());
    EXPECT_EQ(clampedSeconds(std::numeric_limits<double>::infinity(), kLongest), kLongest);
    EXPECT_EQ(clampedSeconds(1e300, kLongest), kLongest);
    EXPECT_EQ(clampedSeconds(0.35, kLongest), 350ms);
    EXPECT_EQ(addSaturating(TimePoint(1h), Duration::max()), TimePoint::max());
    EXPECT_EQ(addSaturating(TimePoint(-1h), Duration::min()), TimePoint::min());
    EXPECT_EQ(addSaturating(TimePoint(1h), -30min), TimePoint(30min));
}

TEST(Scheduler, AlignedTicksFallOnMultiplesOfTheInterval) {
    VirtualRuntime rt;  // starts at 1000 s: a multiple of every interval here
    const TimePoint epoch = rt.now();
    rt.advance(300ms);
    std::vector<Duration> at;
    Timer timer = Scheduler::aligned(rt.mainStrand(), 1s, [&] {
        at.push_back(rt.now() - epoch);
        if (at.size() == 2) blockingSleep(1500ms);  // this tick overruns the next one
    });
    rt.advance(5s);
    // The first tick at the next whole second, not one second after the start; the 3 s tick comes late,
    // at 3.5 s, after the overrun, and the next one is the next whole second again: no catch-up burst.
    EXPECT_EQ(at, (std::vector<Duration>{1s, 2s, 3500ms, 4s, 5s}));
    timer.cancel();
    rt.advance(3s);
    EXPECT_EQ(at.size(), 5u);
}

TEST(Scheduler, NextMultiple) {
    struct Row {
        const char* name;
        TimePoint t;
        Duration interval;
        TimePoint expected;
    };
    const std::vector<Row> rows{
        {"between two", TimePoint(1300ms), 500ms, TimePoint(1500ms)},
        {"on one: the next", TimePoint(1500ms), 500ms, TimePoint(2000ms)},
        {"before the epoch", TimePoint(-700ms), 500ms, TimePoint(-500ms)},
        {"just before the epoch", TimePoint(-1ns), 500ms, TimePoint(0ms)},
        {"no interval: the next nanosecond", TimePoint(7ns), Duration::zero(), TimePoint(8ns)},
        {"beyond the clock", TimePoint::max() - 1ms, 1h, TimePoint::max()},
    };
    for (const Row& row : rows) EXPECT_EQ(Scheduler::nextMultiple(row.t, row.interval), row.expected) << row.name;
}

// Polls started at moments further apart than their tolerances: repeating() keeps them apart, aligned()
// lets them share the wake-ups of the shortest one.
TEST(Scheduler, AlignedPollsShareWakeUpsWhenEverTheyStarted) {
    struct Poll {
        Duration interval;
        Duration tolerance;
    };
    const std::vector<Poll> polls{{500ms, 100ms}, {500ms, 100ms}, {1s, 200ms}, {1s, 200ms}, {2s, 300ms}, {2s, 400ms}};
    auto wakeUps = [&](bool aligned) {
        VirtualRuntime rt;
        rt.groupTimers(true);
        std::vector<Timer> timers;
        for (const Poll& poll : polls) {
            rt.advance(237ms);  // more than any tolerance
            timers.push_back(aligned ? Scheduler::aligned(rt.mainStrand(), poll.interval, [] {}, poll.tolerance)
                                     : Scheduler::repeating(rt.mainStrand(), poll.interval, [] {}, poll.tolerance));
        }
        const std::uint64_t before = rt.wakeUps();
        rt.advance(60s);
        return rt.wakeUps() - before;
    };
    EXPECT_GT(wakeUps(false), 2u * 60u + 10u) << "repeating: apart";
    EXPECT_LE(wakeUps(true), 2u * 60u) << "aligned: the half-second polls' own rate";
}
