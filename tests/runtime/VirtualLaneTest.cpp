// Strands with a thread of their own are lanes on the virtual runtime: their blocking sleeps hold back
// only themselves, as a thread's would.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "runtime/Task.hpp"
#include "runtime/VirtualRuntime.hpp"

using namespace halvane::rt;

namespace {

// Hops to `lane`, blocks there for `d` and returns the lane's time at the end.
Task<TimePoint> blockOn(Strand& lane, Duration d) {
    co_await lane.hop();
    blockingSleep(d);
    co_return lane.runtime().now();
}

}  // namespace

TEST(VirtualLane, PausesOfTwoLanesOverlapAndTheAwaiterSeesTheirDuration) {
    VirtualRuntime rt;
    auto a = rt.makeStrand("bus-a", /*ownThread=*/true);
    auto b = rt.makeStrand("bus-b", /*ownThread=*/true);
    const TimePoint start = rt.now();
    std::vector<Duration> resumedAt;
    auto wait = [&](Strand& lane, Duration d) -> Task<void> {
        const TimePoint laneEnd = co_await blockOn(lane, d);
        EXPECT_EQ(laneEnd - start, d);
        resumedAt.push_back(rt.now() - start);  // back on the main strand
    };
    auto first = wait(*a, 30ms);
    auto second = wait(*b, 50ms);
    spawn(rt.mainStrand(), std::move(first));
    spawn(rt.mainStrand(), std::move(second));
    rt.runUntilIdle();
    EXPECT_TRUE(resumedAt.empty()) << "an answer arrived before its lane's pause ended";
    EXPECT_EQ(rt.now(), start);
    rt.advance(1s);
    EXPECT_EQ(resumedAt, (std::vector<Duration>{30ms, 50ms}));
}

TEST(VirtualLane, OneLaneRunsItsJobsOneAfterTheOther) {
    VirtualRuntime rt;
    auto lane = rt.makeStrand("bus", /*ownThread=*/true);
    const TimePoint start = rt.now();
    std::vector<Duration> ends;
    auto wait = [&](Duration d) -> Task<void> { ends.push_back(co_await blockOn(*lane, d) - start); };
    auto first = wait(30ms);
    auto second = wait(20ms);
    spawn(rt.mainStrand(), std::move(first));
    spawn(rt.mainStrand(), std::move(second));
    rt.advance(1s);
    EXPECT_EQ(ends, (std::vector<Duration>{30ms, 50ms}));
}

TEST(VirtualLane, TimersFireWhileALaneIsBusy) {
    VirtualRuntime rt;
    auto lane = rt.makeStrand("bus", /*ownThread=*/true);
    const TimePoint start = rt.now();
    std::vector<std::pair<const char*, Duration>> order;
    auto slow = [&]() -> Task<void> {
        co_await blockOn(*lane, 100ms);
        order.emplace_back("lane answered", rt.now() - start);
    };
    auto ticker = [&]() -> Task<void> {
        co_await sleepFor(40ms);
        order.emplace_back("main ticked", rt.now() - start);
    };
    auto s = slow();
    auto t = ticker();
    spawn(rt.mainStrand(), std::move(s));
    spawn(rt.mainStrand(), std::move(t));
    rt.advance(1s);
    ASSERT_EQ(order.size(), 2u);
    EXPECT_STREQ(order[0].first, "main ticked");
    EXPECT_EQ(order[0].second, 40ms);
    EXPECT_EQ(order[1].second, 100ms);
}

// The counterpart of the test above: a strand that shares the main thread blocks it, so a timer due during
// its pause fires only once the pause is over.
TEST(VirtualLane, AStrandWithoutAThreadOfItsOwnHoldsEveryoneBack) {
    VirtualRuntime rt;
    auto plain = rt.makeStrand("plain", /*ownThread=*/false);
    const TimePoint start = rt.now();
    std::optional<Duration> ticked;
    auto ticker = [&]() -> Task<void> {
        co_await sleepFor(40ms);
        ticked = rt.now() - start;
    };
    auto t = ticker();
    spawn(rt.mainStrand(), std::move(t));
    spawn(rt.mainStrand(), blockOn(*plain, 100ms));
    rt.advance(1s);
    EXPECT_EQ(ticked, 100ms);
}
