// The notification centre on the virtual runtime: delivery on a named strand or synchronously, user info,
// and no delivery after cancel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/NotificationCenter.hpp"
#include "runtime/VirtualRuntime.hpp"

using namespace halvane::rt;

TEST(NotificationCenter, DeliversOnTheNamedStrandWithItsUserInfo) {
    VirtualRuntime rt;
    // shared_from_this gives an owning pointer to the main strand, so the handler can ask whether
    // it is running there.
    auto main = rt.mainStrand().shared_from_this();
    NotificationCenter center;
    std::vector<Notification> received;
    bool onMain = false;
    // Passing a strand makes the centre hand the call to that strand instead of running it inside
    // post.
    Subscription sub = center.observe("OrlinDDCPathReclassified", main.get(), [&](const Notification& n) {
        onMain = main->isCurrent();
        received.push_back(n);
    });

    // The user info holds an int64, a bool, a double and a string so that each typed accessor gets
    // exercised.
    center.post("OrlinDDCPathReclassified",
                {{"displayID", std::int64_t{724}}, {"isSoftware", true}, {"gain", 0.5}, {"path", "ddc"}});
    EXPECT_TRUE(received.empty());  // handed to the strand, not called on the posting thread
    // Only when the virtual runtime drains the main strand does the queued handler run.
    rt.runUntilIdle();

    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(onMain);
    const Notification& n = received[0];
    EXPECT_EQ(n.name, "OrlinDDCPathReclassified");
    EXPECT_EQ(n.intValue("displayID"), 724);
    EXPECT_EQ(n.boolValue("isSoftware"), true);
    EXPECT_EQ(n.doubleValue("gain"), 0.5);
    EXPECT_EQ(n.stringValue("path"), "ddc");
    // Typed reads of a missing key or of another type are empty; an integer also reads as a double.
    EXPECT_EQ(n.intValue("missing"), std::nullopt);
    EXPECT_EQ(n.boolValue("displayID"), std::nullopt);
    EXPECT_EQ(n.intValue("gain"), std::nullopt);
    EXPECT_EQ(n.stringValue("isSoftware"), std::nullopt);
    // The stored integer 724 reads as 724.0 through doubleValue, while the double 0.5 gives
    // nothing through intValue.
    EXPECT_EQ(n.doubleValue("displayID"), 724.0);
}

TEST(NotificationCenter, ObserverWithoutStrandIsCalledOnThePostingThreadInOrder) {
    NotificationCenter center;
    std::vector<std::string> calls;
    // A null strand means synchronous delivery on the posting thread, in the order the observers
    // subscribed.
    Subscription first = center.observe("OrlinSectionConfigChanged", nullptr,
                                        [&](const Notification& n) { calls.push_back("first:" + n.name); });
    Subscription second = center.observe("OrlinSectionConfigChanged", nullptr,
                                         [&](const Notification&) { calls.push_back("second"); });
    Subscription other = center.observe("richPoseConfigChanged", nullptr,
                                        [&](const Notification&) { calls.push_back("other"); });
    center.post("OrlinSectionConfigChanged");
    EXPECT_EQ(calls, (std::vector<std::string>{"first:OrlinSectionConfigChanged", "second"}));
    // Posting a name that nobody observes calls no handler.
    center.post("nobodyListens");
    EXPECT_EQ(calls.size(), 2u);
}

TEST(NotificationCenter, NoDeliveryAfterCancel) {
    VirtualRuntime rt;
    auto strand = rt.makeStrand("orchestrator");
    NotificationCenter center;
    int strandCalls = 0;
    int syncCalls = 0;
    Subscription onStrand = center.observe("n", strand.get(), [&](const Notification&) { ++strandCalls; });
    Subscription sync = center.observe("n", nullptr, [&](const Notification&) { ++syncCalls; });
    center.post("n");  // the strand observer's job is queued
    // The first post has already queued a job for this observer. Cancelling before runUntilIdle
    // must also stop that queued job, so strandCalls stays 0, while syncCalls counts only the
    // first post.
    onStrand.cancel();
    sync.cancel();
    center.post("n");
    rt.runUntilIdle();
    EXPECT_EQ(strandCalls, 0);
    EXPECT_EQ(syncCalls, 1);
    // Both cancels removed their entries, so no observers of "n" remain.
    EXPECT_EQ(center.observerCount("n"), 0u);
}

TEST(NotificationCenter, HandlerMayCancelItselfAndPostDuringDelivery) {
    NotificationCenter center;
    std::vector<std::string> calls;
    Subscription once;
    // once is declared before it is assigned, so the handler can cancel its own subscription.
    once = center.observe("ping", nullptr, [&](const Notification&) {
        calls.push_back("ping");
        once.cancel();
        // The synchronous pong observer runs inside this nested post, before the outer
        // post("ping") returns.
        center.post("pong", {{"from", "ping"}});
    });
    Subscription pong = center.observe("pong", nullptr, [&](const Notification& n) {
        calls.push_back("pong from " + n.stringValue("from").value_or("?"));
    });
    center.post("ping");
    // The second ping finds no observer because the first delivery cancelled it, so calls keeps
    // only two entries.
    center.post("ping");
    EXPECT_EQ(calls, (std::vector<std::string>{"ping", "pong from ping"}));
}

TEST(NotificationCenter, SubscriptionOutlivingItsCentreIsHarmless) {
    Subscription sub;
    {
        NotificationCenter center;
        sub = center.observe("n", nullptr, [](const Notification&) {});
        EXPECT_EQ(center.observerCount("n"), 1u);
    }
    // Cancelling after the centre has been destroyed must do nothing harmful.
    sub.cancel();
    // shared() returns the same instance on every call.
    EXPECT_EQ(&NotificationCenter::shared(), &NotificationCenter::shared());
}
