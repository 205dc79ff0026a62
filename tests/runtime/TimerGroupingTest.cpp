// Timers honour their tolerance: a timer fires somewhere in [deadline, deadline + tolerance], and timers
// whose windows overlap share one wake-up. The virtual runtime follows the real runtime's rule when asked.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <vector>

#include "runtime/RealRuntime.hpp"
#include "runtime/Scheduler.hpp"
#include "runtime/VirtualRuntime.hpp"

using namespace halvane::rt;

namespace {

struct Window {
    Duration deadline;
    Duration tolerance;
};

}  // namespace

TEST(TimerGrouping, OverlappingWindowsShareOneWakeUpAndNoTimerFiresEarly) {
    VirtualRuntime rt;
    rt.groupTimers(true);
    const TimePoint start = rt.now();
    const std::vector<Window> windows{{1000ms, 200ms}, {1100ms, 300ms}, {1150ms, 0ms}, {1300ms, 100ms}, {2000ms, 0ms}};
    std::vector<Duration> firedAt(windows.size(), Duration::min());
    std::vector<Timer> timers;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        timers.push_back(Scheduler::oneShot(rt.mainStrand(), windows[i].deadline,
                                            [&, i] { firedAt[i] = rt.now() - start; }, windows[i].tolerance));
    }
    rt.advance(3s);
    // The earliest end of a window is 1150 ms: the three windows open by then fire together; then 1400 ms
    // (the end of the fourth), then 2000 ms.
    EXPECT_EQ(firedAt, (std::vector<Duration>{1150ms, 1150ms, 1150ms, 1400ms, 2000ms}));
    EXPECT_EQ(rt.wakeUps(), 3u);
}

TEST(TimerGrouping, EveryTimerFiresWithinItsWindow) {
    VirtualRuntime rt;
    rt.groupTimers(true);
    const TimePoint start = rt.now();
    std::mt19937 random(7);
    std::uniform_int_distribution<int> deadlineMs(0, 5000);
    std::uniform_int_distribution<int> toleranceMs(0, 800);
    std::vector<Window> windows;
    std::vector<Duration> firedAt;
    std::vector<Timer> timers;
    for (int i = 0; i < 200; ++i) windows.push_back({std::chrono::milliseconds(deadlineMs(random)),
                                                     std::chrono::milliseconds(toleranceMs(random))});
    firedAt.assign(windows.size(), Duration::min());
    for (std::size_t i = 0; i < windows.size(); ++i) {
        timers.push_back(Scheduler::oneShot(rt.mainStrand(), windows[i].deadline,
                                            [&, i] { firedAt[i] = rt.now() - start; }, windows[i].tolerance));
    }
    rt.advance(10s);
    for (std::size_t i = 0; i < windows.size(); ++i) {
        EXPECT_GE(firedAt[i], windows[i].deadline) << i << ": never before its deadline";
        EXPECT_LE(firedAt[i], windows[i].deadline + windows[i].tolerance) << i << ": never after its window";
    }
    EXPECT_LT(rt.wakeUps(), 60u) << "200 timers, grouped";
}

// The idle program's periodic timers (the pollers of the attention signals and the orchestrator's audit)
// wake it no more often than the groups of their windows demand.
TEST(TimerGrouping, PeriodicTimersOfTheIdleProgramShareWakeUps) {
    struct Poll {
        Duration interval;
        Duration tolerance;
    };
    const std::vector<Poll> polls{{500ms, 100ms}, {500ms, 100ms}, {1s, 200ms}, {1s, 200ms},
                                  {1s, 200ms},   {2s, 300ms},     {30s, 3s}};
    auto wakeUps = [&](bool grouped) {
        VirtualRuntime rt;
        rt.groupTimers(grouped);
        std::vector<Timer> timers;
        for (std::size_t i = 0; i < polls.size(); ++i) {
            rt.advance(37ms);  // started at different moments, as they are
            timers.push_back(Scheduler::repeating(rt.mainStrand(), polls[i].interval, [] {}, polls[i].tolerance));
        }
        const std::uint64_t before = rt.wakeUps();
        rt.advance(60s);
        return rt.wakeUps() - before;
    };
    const std::uint64_t exact = wakeUps(false);
    const std::uint64_t grouped = wakeUps(true);
    EXPECT_GT(exact, 2u * 60u * 2u) << "unaligned: several wake-ups a second";
    EXPECT_LE(grouped, 2u * 60u + polls.size()) << "about the half-second pollers' own rate";
}

// How long a loop of the real runtime waits: until its earliest window ends, in slices of at most a second
// (a deadline passed during a suspend fires soon after the resume), and without timers not on a clock at
// all: an idle strand's thread never wakes by itself.
TEST(TimerGrouping, ARealLoopWaitsForItsTimersInSlicesAndWithoutTimersUntilGivenWork) {
    struct Row {
        const char* name;
        std::optional<Duration> wakeIn;  // the earliest end of a window, from now; none: no timers
        std::optional<Duration> waits;   // none: until woken
    };
    const std::vector<Row> rows{
        {"no timers", std::nullopt, std::nullopt},
        {"a window ending soon", 300ms, 300ms},
        {"a far window, in slices", 30s, 1s},
        {"a window that ended", -5ms, 0ms},
    };
    const TimePoint now = SystemClock::instance().now();
    for (const Row& row : rows) {
        const std::optional<TimePoint> wakeTime =
            row.wakeIn ? std::optional<TimePoint>(now + *row.wakeIn) : std::nullopt;
        EXPECT_EQ(RealRuntime::loopWait(wakeTime, now), row.waits) << row.name;
    }
}
