// Published values and subjects: replay, the two publish modes, and delivery while handlers publish,
// subscribe, unsubscribe or destroy the owner.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/Published.hpp"
#include "runtime/Subject.hpp"
#include "runtime/VirtualRuntime.hpp"

using namespace halvane::rt;

TEST(Published, ReplaysTheCurrentValueAtSubscription) {
    Published<std::string> name{"left"};
    std::vector<std::string> seen;
    // sink calls the handler at once with the current value, which is why "left" is seen before
    // any set.
    Subscription sub = name.sink([&](const std::string& v) { seen.push_back(v); });
    EXPECT_EQ(seen, std::vector<std::string>{"left"});
    name.set("right");
    EXPECT_EQ(seen, (std::vector<std::string>{"left", "right"}));

    std::vector<std::string> later;
    Subscription skipReplay =
        name.stream().dropFirst().sink([&](const std::string& v) { later.push_back(v); });
    EXPECT_TRUE(later.empty());
    name.set("centre");
    EXPECT_EQ(later, std::vector<std::string>{"centre"});
}

TEST(Published, OnChangeAndEveryAssignment) {
    struct Row {
        PublishMode mode;
        std::vector<int> sets;
        std::vector<int> seen;  // including the replayed initial 0
        std::vector<bool> notified;
    };
    // With sets 1,1,2,2,0, onChange notifies only for 1, 2 and 0, while everyAssignment notifies
    // on every set, equal values included. set returns whether it notified.
    const std::vector<Row> rows = {
        {PublishMode::onChange, {1, 1, 2, 2, 0}, {0, 1, 2, 0}, {true, false, true, false, true}},
        {PublishMode::onChange, {0}, {0}, {false}},
        {PublishMode::everyAssignment, {1, 1, 2, 2, 0}, {0, 1, 1, 2, 2, 0}, {true, true, true, true, true}},
        {PublishMode::everyAssignment, {0}, {0, 0}, {true}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode == PublishMode::onChange ? "onChange" : "everyAssignment");
        Published<int> p{0, row.mode};
        std::vector<int> seen;
        Subscription sub = p.sink([&](const int& v) { seen.push_back(v); });
        std::vector<bool> notified;
        for (int v : row.sets) notified.push_back(p.set(v));
        EXPECT_EQ(seen, row.seen);
        EXPECT_EQ(notified, row.notified);
        EXPECT_EQ(p.get(), row.sets.back());
    }
}

TEST(Published, OnChangeNeedsEquality) {
    struct NoEquality {};
    // Asking for onChange on a type without == is rejected at run time with invalid_argument.
    EXPECT_THROW(Published<NoEquality>({}, PublishMode::onChange), std::invalid_argument);
    Published<NoEquality> every{{}, PublishMode::everyAssignment};
    int calls = 0;
    Subscription sub = every.sink([&](const NoEquality&) { ++calls; });
    every.set({});
    // The two calls are the replay at sink and the delivery from set.
    EXPECT_EQ(calls, 2);
}

TEST(Published, StoresBeforeNotifying) {
    Published<int> p{0};
    std::vector<int> readInHandler;
    Subscription sub = p.sink([&](const int&) { readInHandler.push_back(p.get()); });
    p.set(5);
    // The handler already reads 5 during set(5), so the value is stored before subscribers run.
    EXPECT_EQ(readInHandler, (std::vector<int>{0, 5}));
}

TEST(Published, HandlerCancellingItselfAndAnotherDuringDelivery) {
    Published<int> p{0};
    std::vector<std::string> calls;
    // All three subscriptions are declared first so that the handlers can cancel one another by
    // reference.
    Subscription a, b, c;
    // b subscribes before a, so each round delivers to b, then a, then c.
    b = p.sink([&](const int& v) { calls.push_back("b" + std::to_string(v)); });
    a = p.sink([&](const int& v) {
        calls.push_back("a" + std::to_string(v));
        if (v == 1) {
            a.cancel();  // itself
            b.cancel();  // earlier in the round: already called
            c.cancel();  // later in the round: must not be called
        }
    });
    c = p.sink([&](const int& v) { calls.push_back("c" + std::to_string(v)); });
    // Clearing calls drops the three replayed 0 values.
    calls.clear();
    p.set(1);
    p.set(2);
    // During set(1), c is cancelled before its turn, so no "c1" appears, and set(2) reaches
    // nobody.
    EXPECT_EQ(calls, (std::vector<std::string>{"b1", "a1"}));
    EXPECT_EQ(p.subscriberCount(), 0u);
}

TEST(Published, HandlerPublishingDuringDeliveryKeepsTheOrderForEverySubscriber) {
    Published<int> p{0};
    std::vector<int> seenA, seenB, seenC;
    std::vector<int> readByC;
    Subscription a = p.sink([&](const int& v) {
        seenA.push_back(v);
        // A set from inside a delivery does not recurse: the new value waits until every
        // subscriber has seen the current one.
        if (v == 1) p.set(2);  // nested: queued behind the round of 1
        if (v == 2) p.set(3);
    });
    Subscription b = p.sink([&](const int& v) { seenB.push_back(v); });
    Subscription c = p.sink([&](const int& v) {
        seenC.push_back(v);
        readByC.push_back(p.get());
    });
    p.set(1);
    const std::vector<int> expected{0, 1, 2, 3};
    EXPECT_EQ(seenA, expected);
    EXPECT_EQ(seenB, expected);
    EXPECT_EQ(seenC, expected);
    // The property already holds the newest value while older ones are still being delivered.
    EXPECT_EQ(readByC, (std::vector<int>{0, 2, 3, 3}));
    EXPECT_EQ(p.get(), 3);
}

TEST(Published, SubscribingDuringDeliveryReplaysTheNewestValueOnce) {
    Published<int> p{0};
    std::vector<int> seenLate;
    Subscription late;
    Subscription a = p.sink([&](const int& v) {
        if (v != 1) return;
        p.set(2);  // queued
        // The late sink replays the stored 2 at once and is not added to the round already queued
        // for 2, so it never sees 2 twice or the older 1.
        late = p.sink([&](const int& x) { seenLate.push_back(x); });
    });
    p.set(1);
    p.set(3);
    // The late subscriber gets the current value (2) at once, not the queued 2 again, never the older 1.
    EXPECT_EQ(seenLate, (std::vector<int>{2, 3}));
}

TEST(Published, OwnerDestroyedDuringDelivery) {
    auto owner = std::make_unique<Published<std::string>>("a");
    std::vector<std::string> seen;
    // This handler destroys its own Published in mid-delivery, yet the next subscriber must still
    // get "b" and set must return normally.
    Subscription killer = owner->stream().dropFirst().sink([&](const std::string& v) {
        seen.push_back("killer:" + v);
        owner.reset();
    });
    Subscription after =
        owner->stream().dropFirst().sink([&](const std::string& v) { seen.push_back("after:" + v); });
    owner->set("b");
    // owner.reset inside the handler left the unique_ptr null.
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"killer:b", "after:b"}));
    // Subscriptions that outlive their Published are harmless.
    killer.cancel();
}

TEST(Published, SubscriptionAndStreamOutlivingThePublished) {
    Subscription sub;
    Stream<int> stream;
    {
        Published<int> p{1};
        sub = p.sink([](const int&) {});
        stream = p.stream();
    }
    sub.cancel();
    // Once the Published is gone, sink on its stream returns an empty Subscription that converts
    // to false, and the handler is never called.
    EXPECT_FALSE(
        static_cast<bool>(stream.sink([](const int&) { FAIL() << "no value after the source is gone"; })));
}

TEST(Published, ExceptionFromAHandlerReachesTheSetterAndLeavesThePropertyUsable) {
    Published<int> p{0};
    std::vector<int> seen;
    Subscription thrower = p.stream().dropFirst().sink([&](const int& v) {
        if (v == 1) throw std::runtime_error("handler failed");
    });
    Subscription watcher = p.stream().dropFirst().sink([&](const int& v) { seen.push_back(v); });
    // The exception escapes set, but 1 is already stored. The watcher, subscribed after the
    // thrower, misses 1 because the round stopped at the throw, yet still gets 2.
    EXPECT_THROW(p.set(1), std::runtime_error);
    EXPECT_EQ(p.get(), 1);
    p.set(2);
    EXPECT_EQ(seen, std::vector<int>{2});
}

TEST(Published, CancelFromAnotherStrandStopsDeliveryAtOnce) {
    VirtualRuntime rt;
    auto other = rt.makeStrand("other");
    Published<int> p{0};
    std::vector<int> seen;
    Subscription sub;
    rt.mainStrand().post(
        [&] { sub = p.stream().dropFirst().sink([&](const int& v) { seen.push_back(v); }); });
    rt.runUntilIdle();
    other->post([&] {
        sub.cancel();  // the list belongs to the main strand: removal is posted there
        p.set(1);      // misuse of the owner's strand, but the handler is already switched off
    });
    rt.runUntilIdle();
    // set ran right after cancel on the other strand, before the posted removal, and still reached
    // no handler.
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(p.subscriberCount(), 0u);
}

TEST(PublishedSubject, DeliversOnlyValuesSentAfterSubscribing) {
    Subject<int> s;
    // No one is subscribed yet, and Subject does not replay, so 1 is never delivered.
    s.send(1);
    std::vector<int> early, late;
    Subscription lateSub;
    Subscription earlySub = s.sink([&](const int& v) {
        early.push_back(v);
        if (v == 2 && !lateSub) {
            s.send(3);  // queued
            // This sink subscribes after 3 was queued, so its first value is 4.
            lateSub = s.sink([&](const int& x) { late.push_back(x); });
        }
    });
    s.send(2);
    s.send(4);
    EXPECT_EQ(early, (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(late, std::vector<int>{4});  // 3 was sent before it subscribed
}

TEST(PublishedSubject, SubscriptionBagCancelsEverything) {
    Subject<int> s;
    int calls = 0;
    {
        SubscriptionBag bag;
        // The bag owns each subscription, and destroying it at the end of the scope cancels both.
        bag.add(s.sink([&](const int&) { ++calls; }));
        bag.add(s.stream().map([](int v) { return v * 2; }).sink([&](const int&) { ++calls; }));
        EXPECT_EQ(bag.size(), 2u);
        s.send(1);
    }
    s.send(2);
    // Only send(1) was counted, once for each subscription, including the one behind map.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(s.subscriberCount(), 0u);
}
