// Stream operators on virtual time. The timed operators are checked as timelines: values sent at given
// virtual times (as jobs of the main strand, like a monitor would) and the values that reach the handler,
// with the virtual time at which they arrive.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/Stream.hpp"
#include "runtime/Subject.hpp"
#include "runtime/VirtualRuntime.hpp"

using namespace halvane::rt;

namespace {

// A value at a virtual time, in milliseconds after the start of the timeline.
struct At {
    // Milliseconds after the timeline's start, kept whole so expected and actual timelines compare
    // exactly.
    int ms;
    int value;
    bool operator==(const At&) const = default;
};

// Lets gtest print a mismatch as value@ms, e.g. 4@1000ms.
std::ostream& operator<<(std::ostream& os, const At& at) {
    return os << at.value << "@" << at.ms << "ms";
}

using Operator = std::function<Stream<int>(const Stream<int>&, Strand&)>;

// One table case: its name (used as the failure trace), the operator applied to the source, the
// input timeline and the expected output timeline.
struct TimelineRow {
    std::string name;
    Operator op;
    std::vector<At> in;
    std::vector<At> out;
};

// Sends `in` through `op` and returns what the subscriber received, and when.
std::vector<At> runTimeline(const Operator& op, const std::vector<At>& in) {
    // A fresh runtime and subject per row, so no timer or operator state carries over between
    // rows.
    VirtualRuntime rt;
    Subject<int> source;
    const TimePoint start = rt.now();
    std::vector<At> out;
    // The subscription is held for the whole run; dropping it would end delivery. Arrival time is
    // (now − start) / 1ms, a whole count of milliseconds.
    Subscription sub = op(source.stream(), rt.mainStrand()).sink([&](const int& v) {
        out.push_back({static_cast<int>((rt.now() - start) / 1ms), v});
    });
    for (const At& e : in) {
        // Each input becomes a main-strand job at its virtual time. The value is copied into the
        // job because e refers to the vector's element.
        rt.scheduleAt(rt.mainStrand(), start + e.ms * 1ms, {}, [&source, v = e.value] { source.send(v); });
    }
    // Sixty seconds covers every row; the latest output expected is at 12000 ms.
    rt.advance(60s);
    return out;
}

// With 1 s, a burst at 0, 100, 200 and 300 ms gives 1 at once and only the latest, 4, when the
// interval ends at 1000 ms.
Stream<int> throttle1s(const Stream<int>& s, Strand& strand) {
    return s.throttleLatest(1s, strand);
}
// Each value restarts a 500 ms wait. Values at 0, 300 and 600 ms give only 3, at 600 + 500 = 1100
// ms.
Stream<int> debounce500(const Stream<int>& s, Strand& strand) {
    return s.debounce(500ms, strand);
}

const std::vector<TimelineRow>& timelineRows() {
    // Built once on first use and returned by reference. In the last row the repeated 1s at 1000
    // and 4000 ms are dropped before debounce, so its 5 s wait started at 0 still ends at 5000.
    // Then 2 at 6000 is replaced by 3 at 7000, which goes out at 12000.
    static const std::vector<TimelineRow> rows = {
        // throttleLatest, 1 s
        {"throttle: a single value goes out at once", throttle1s, {{0, 1}}, {{0, 1}}},
        {"throttle: a burst gives the first at once and the latest at the interval's end",
         throttle1s,
         {{0, 1}, {100, 2}, {200, 3}, {300, 4}},
         {{0, 1}, {1000, 4}}},
        {"throttle: a burst over several intervals gives one value per interval",
         throttle1s,
         {{0, 1},
          {300, 2},
          {600, 3},
          {900, 4},
          {1200, 5},
          {1500, 6},
          {1800, 7},
          {2100, 8},
          {2400, 9},
          {2700, 10}},
         {{0, 1}, {1000, 4}, {2000, 7}, {3000, 10}}},
        {"throttle: a value soon after a held delivery waits for that delivery's interval",
         throttle1s,
         {{0, 1}, {500, 2}, {1500, 3}},
         {{0, 1}, {1000, 2}, {2000, 3}}},
        {"throttle: a quiet interval ends throttling",
         throttle1s,
         {{0, 1}, {500, 2}, {2500, 3}, {2600, 4}},
         {{0, 1}, {1000, 2}, {2500, 3}, {3500, 4}}},
        {"throttle: a value one full interval after the last delivery goes out at once",
         throttle1s,
         {{0, 1}, {1000, 2}, {1999, 3}},
         {{0, 1}, {1000, 2}, {2000, 3}}},
        {"throttle: equal values are not merged", throttle1s, {{0, 7}, {10, 7}}, {{0, 7}, {1000, 7}}},
        // debounce, 500 ms
        {"debounce: a single value after the quiet time", debounce500, {{0, 1}}, {{500, 1}}},
        {"debounce: every value restarts the wait; the last one wins",
         debounce500,
         {{0, 1}, {300, 2}, {600, 3}},
         {{1100, 3}}},
        {"debounce: two bursts give one value each",
         debounce500,
         {{0, 1}, {200, 2}, {1000, 3}, {1400, 4}},
         {{700, 2}, {1900, 4}}},
        // synchronous operators
        {"removeDuplicates: only changes pass; the first always does",
         [](const Stream<int>& s, Strand&) { return s.removeDuplicates(); },
         {{0, 1}, {0, 1}, {10, 2}, {20, 2}, {30, 1}},
         {{0, 1}, {10, 2}, {30, 1}}},
        {"removeDuplicates with a comparator",
         [](const Stream<int>& s, Strand&) {
             // Values count as equal when they share the same tens. So 15 merges into 11 and 29
             // into 21, while 11 after 21 differs and passes.
             return s.removeDuplicates([](int a, int b) { return a / 10 == b / 10; });
         },
         {{0, 11}, {1, 15}, {2, 21}, {3, 29}, {4, 11}},
         {{0, 11}, {2, 21}, {4, 11}}},
        {"dropFirst: the first value is discarded",
         [](const Stream<int>& s, Strand&) { return s.dropFirst(); },
         {{0, 1}, {10, 2}, {20, 3}},
         {{10, 2}, {20, 3}}},
        {"dropFirst(2)",
         [](const Stream<int>& s, Strand&) { return s.dropFirst(2); },
         {{0, 1}, {10, 2}, {20, 3}},
         {{20, 3}}},
        {"dropFirst(0) passes everything",
         [](const Stream<int>& s, Strand&) { return s.dropFirst(0); },
         {{0, 1}, {10, 2}},
         {{0, 1}, {10, 2}}},
        {"removeDuplicates then debounce (re-centring)",
         [](const Stream<int>& s, Strand& strand) { return s.removeDuplicates().debounce(5s, strand); },
         {{0, 1}, {1000, 1}, {4000, 1}, {6000, 2}, {7000, 3}},
         {{5000, 1}, {12000, 3}}},
    };
    return rows;
}

}  // namespace

TEST(Stream, OperatorTimelines) {
    for (const TimelineRow& row : timelineRows()) {
        SCOPED_TRACE(row.name);
        // The name from SCOPED_TRACE on the line above is attached to any failing comparison here.
        EXPECT_EQ(runTimeline(row.op, row.in), row.out);
    }
}

TEST(Stream, MapAndFilter) {
    Subject<int> source;
    std::vector<std::string> out;
    // No runtime is needed: filter and map are synchronous and deliver inside send. Odd values are
    // dropped, so 2 and 4 become "20" and "40".
    Subscription sub = source.stream()
                           .filter([](int v) { return v % 2 == 0; })
                           .map([](int v) { return std::to_string(v * 10); })
                           .sink([&](const std::string& s) { out.push_back(s); });
    for (int v : {1, 2, 3, 4}) source.send(v);
    EXPECT_EQ(out, (std::vector<std::string>{"20", "40"}));
}

TEST(Stream, EverySubscriptionHasItsOwnOperatorState) {
    VirtualRuntime rt;
    Subject<int> source;
    const TimePoint start = rt.now();
    // One stream value sunk twice. Each sink must get its own removeDuplicates memory and throttle
    // timing.
    Stream<int> throttled = source.stream().removeDuplicates().throttleLatest(1s, rt.mainStrand());
    std::vector<At> first, second;
    auto record = [&](std::vector<At>& out) {
        return [&rt, &out, start](const int& v) {
            out.push_back({static_cast<int>((rt.now() - start) / 1ms), v});
        };
    };
    Subscription a = throttled.sink(record(first));
    Subscription b;
    rt.scheduleAt(rt.mainStrand(), start, {}, [&] { source.send(1); });
    // The second subscriber joins at 400 ms, after the first value was sent, so it has seen
    // nothing yet.
    rt.scheduleAt(rt.mainStrand(), start + 400ms, {}, [&] { b = throttled.sink(record(second)); });
    rt.scheduleAt(rt.mainStrand(), start + 500ms, {}, [&] { source.send(1); });  // duplicate for a only
    rt.scheduleAt(rt.mainStrand(), start + 600ms, {}, [&] { source.send(2); });
    rt.advance(10s);
    // For a: 1 goes out at 0. The repeat at 500 is dropped. Then 2 at 600 is held to the end of
    // a's interval at 1000. For b: its first 1 comes at 500 and goes out at once, and 2 is held
    // until 1500.
    EXPECT_EQ(first, (std::vector<At>{{0, 1}, {1000, 2}}));
    EXPECT_EQ(second, (std::vector<At>{{500, 1}, {1500, 2}}));
}

TEST(Stream, CancelledTimedOperatorsDropTheirHeldValue) {
    for (bool useDebounce : {false, true}) {
        SCOPED_TRACE(useDebounce ? "debounce" : "throttleLatest");
        VirtualRuntime rt;
        Subject<int> source;
        Stream<int> stream = useDebounce ? source.stream().debounce(1s, rt.mainStrand())
                                         : source.stream().throttleLatest(1s, rt.mainStrand());
        std::vector<int> out;
        Subscription sub = stream.sink([&](const int& v) { out.push_back(v); });
        // Both sends and the cancel happen in one main-strand job, so 2 is still held by the
        // operator when the subscription ends.
        rt.mainStrand().post([&] {
            source.send(1);
            source.send(2);  // held
            sub.cancel();
        });
        rt.advance(5s);
        // throttleLatest passes the first value at once, while debounce holds both. Neither
        // releases the held 2 after cancel, and no timer or subscriber is left behind.
        EXPECT_EQ(out, useDebounce ? std::vector<int>{} : std::vector<int>{1});
        EXPECT_EQ(rt.pendingTimers(), 0u);
        EXPECT_EQ(source.subscriberCount(), 0u);
    }
}

TEST(Stream, TimedOperatorHandlesValuesSentOffItsStrandOnItsStrand) {
    VirtualRuntime rt;
    auto orchestrator = rt.makeStrand("orchestrator");
    Subject<int> source;
    std::vector<int> out;
    bool onStrand = true;
    Subscription sub = source.stream().throttleLatest(1s, *orchestrator).sink([&](const int& v) {
        onStrand = onStrand && orchestrator->isCurrent();
        out.push_back(v);
    });
    source.send(1);  // from the test body, outside any strand
    source.send(2);
    // The sends happen off the orchestrator strand, so they reach the operator only through posted
    // work. Nothing is delivered until the runtime runs.
    EXPECT_TRUE(out.empty());
    rt.runUntilIdle();
    EXPECT_EQ(out, std::vector<int>{1});
    rt.advance(1s);
    // The 2 was held for the throttle interval and arrives only after one virtual second.
    EXPECT_EQ(out, (std::vector<int>{1, 2}));
    EXPECT_TRUE(onStrand);
}

TEST(Stream, ReceiveOnPostsEveryValueAndDropsThemAfterCancel) {
    VirtualRuntime rt;
    auto display = rt.makeStrand("display");
    Subject<int> source;
    std::vector<int> out;
    bool onStrand = true;
    Subscription sub = source.stream().receiveOn(*display).sink([&](const int& v) {
        onStrand = onStrand && display->isCurrent();
        out.push_back(v);
    });

    display->post([&] {
        source.send(1);  // sent on the receiving strand: still delivered on a later turn
        EXPECT_TRUE(out.empty());
        source.send(2);
    });
    rt.runUntilIdle();
    EXPECT_EQ(out, (std::vector<int>{1, 2}));
    EXPECT_TRUE(onStrand);

    source.send(3);  // posted, not yet run
    // The cancel comes after 3 was posted but before that job ran. The expected result shows the
    // job then drops 3.
    sub.cancel();
    rt.runUntilIdle();
    EXPECT_EQ(out, (std::vector<int>{1, 2}));
    EXPECT_EQ(source.subscriberCount(), 0u);
}

TEST(Stream, ReceiveOnHandlerCancellingItselfSkipsTheRestOfTheQueue) {
    VirtualRuntime rt;
    Subject<int> source;
    std::vector<int> out;
    Subscription sub;
    sub = source.stream().receiveOn(rt.mainStrand()).sink([&](const int& v) {
        out.push_back(v);
        sub.cancel();
    });
    for (int v : {1, 2, 3}) source.send(v);
    rt.runUntilIdle();
    EXPECT_EQ(out, std::vector<int>{1});
}

TEST(Stream, MergeAndCombineLatest) {
    Subject<int> a;
    Subject<int> b;
    std::vector<int> merged;
    std::vector<std::pair<int, int>> combined;
    Subscription m = a.stream().merge(b.stream()).sink([&](const int& v) { merged.push_back(v); });
    // combineLatest emits only once both sides have a value, so a's 1 alone gives nothing. After
    // that, each send pairs with the other side's latest: (1,10), (2,10), (2,20).
    Subscription c = a.stream().combineLatest(b.stream()).sink([&](const std::pair<int, int>& p) {
        combined.push_back(p);
    });
    a.send(1);  // combineLatest waits for b
    b.send(10);
    a.send(2);
    b.send(20);
    EXPECT_EQ(merged, (std::vector<int>{1, 10, 2, 20}));
    EXPECT_EQ(combined, (std::vector<std::pair<int, int>>{{1, 10}, {2, 10}, {2, 20}}));
    m.cancel();
    c.cancel();
    // Cancelling the merged and combined subscriptions removes them from both sources.
    EXPECT_EQ(a.subscriberCount(), 0u);
    EXPECT_EQ(b.subscriberCount(), 0u);
}

TEST(Stream, DefaultStreamAndStreamOfAGoneSourceSendNothing) {
    Stream<int> none;
    // Sinking a default stream yields a subscription that converts to false.
    EXPECT_FALSE(static_cast<bool>(none.sink([](const int&) {})));
    Stream<int> orphan;
    {
        Subject<int> source;
        // The subject is destroyed at the end of this block, while orphan still holds a map over
        // its stream.
        orphan = source.stream().map([](int v) { return v + 1; });
    }
    int calls = 0;
    Subscription sub = orphan.sink([&](const int&) { ++calls; });
    // Sinking after the source is gone gives a handler that is never called.
    EXPECT_EQ(calls, 0);
}
