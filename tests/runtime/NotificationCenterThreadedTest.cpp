// The notification centre with real threads (also run under ThreadSanitizer): posts from other threads,
// delivery on the main strand, and cancellation racing with deliveries.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "runtime/NotificationCenter.hpp"
#include "runtime/RealRuntime.hpp"

using namespace halvane::rt;

TEST(NotificationCenterThreaded, PostsFromOtherThreadsArriveOnTheMainStrand) {
    RealRuntime rt;
    NotificationCenter center;
    constexpr int kThreads = 4, kPerThread = 200;
    const auto mainThread = std::this_thread::get_id();
    int received = 0;  // touched on the main thread only
    bool allOnMain = true;
    std::int64_t sum = 0;
    Subscription sub =
        center.observe("OrlinDDCPathReclassified", &rt.mainStrand(), [&](const Notification& n) {
            // allOnMain turns false if any delivery runs on another thread or while the main
            // strand is not current.
            allOnMain = allOnMain && std::this_thread::get_id() == mainThread && rt.mainStrand().isCurrent();
            sum += n.intValue("displayID").value_or(0);
            // The 800th delivery stops the run loop, so rt.run() returns only after every post has
            // arrived.
            if (++received == kThreads * kPerThread) rt.quit();
        });
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&center] {
            for (int i = 1; i <= kPerThread; ++i) {
                center.post("OrlinDDCPathReclassified", {{"displayID", std::int64_t{i}}});
            }
        });
    }
    // run blocks this thread and executes the main-strand jobs posted from the four threads.
    rt.run();
    for (auto& t : posters) t.join();
    EXPECT_EQ(received, kThreads * kPerThread);
    EXPECT_TRUE(allOnMain);
    // Each thread posts displayIDs 1 to 200, which sum to 200 * 201 / 2 = 20100, so four threads
    // give 80400.
    EXPECT_EQ(sum, std::int64_t{kThreads} * kPerThread * (kPerThread + 1) / 2);
}

TEST(NotificationCenterThreaded, NoCallAfterCancelReturnsWhilePostsRace) {
    // The same race is run twice: once with synchronous delivery on the poster thread, and once on
    // a worker strand with its own thread.
    for (bool onStrand : {false, true}) {
        SCOPED_TRACE(onStrand ? "worker strand" : "posting thread");
        RealRuntime rt;
        auto worker = rt.makeStrand("ddc", /*ownThread=*/true);
        NotificationCenter center;
        std::atomic<bool> cancelled{false};
        std::atomic<int> calls{0};
        std::atomic<int> lateCalls{0};
        Subscription sub =
            center.observe("tick", onStrand ? worker.get() : nullptr, [&](const Notification&) {
                // A handler call that already sees the flag was set after cancel returned, which
                // must never happen.
                if (cancelled.load()) ++lateCalls;
                ++calls;
            });
        std::atomic<bool> stop{false};
        std::thread poster([&] {
            while (!stop.load()) center.post("tick");
        });
        while (calls.load() < 50) std::this_thread::yield();
        sub.cancel();
        cancelled = true;
        // Once cancel has returned no further call may start, so this count must equal the final
        // count.
        const int atCancel = calls.load();
        stop = true;
        poster.join();
        // Let the worker run whatever was already posted to it.
        std::atomic<bool> drained{false};
        // The test relies on the worker running its jobs in post order. When this job runs, every
        // tick queued earlier has either run or been skipped.
        worker->post([&] { drained = true; });
        while (!drained.load()) std::this_thread::yield();
        EXPECT_EQ(lateCalls.load(), 0);
        EXPECT_EQ(calls.load(), atCancel);
    }
}
