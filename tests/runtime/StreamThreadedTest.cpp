// Streams across threads (also run under ThreadSanitizer): a subject on a worker strand with its own thread,
// received on the main strand through receiveOn.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "runtime/Published.hpp"
#include "runtime/RealRuntime.hpp"
#include "runtime/Subject.hpp"

using namespace halvane::rt;

TEST(StreamThreaded, ReceiveOnCarriesValuesFromAWorkerThreadToMainInOrder) {
    RealRuntime rt;
    auto worker = rt.makeStrand("ddc", /*ownThread=*/true);
    constexpr int kCount = 500;
    Subject<int> levels;  // belongs to the worker strand
    std::vector<int> received;
    bool allOnMain = true;
    const auto mainThread = std::this_thread::get_id();
    Subscription sub;
    worker->post([&] {
        sub = levels.stream().receiveOn(rt.mainStrand()).sink([&](const int& v) {
            allOnMain = allOnMain && std::this_thread::get_id() == mainThread;
            received.push_back(v);
            if (v == kCount) {
                sub.cancel();  // on main: the worker's list is updated on the worker's strand
                rt.quit();
            }
        });
        for (int i = 1; i <= kCount; ++i) levels.send(i);
    });
    rt.run();
    ASSERT_EQ(received.size(), static_cast<std::size_t>(kCount));
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(received[i], i + 1);
    EXPECT_TRUE(allOnMain);
    std::atomic<bool> drained{false};
    std::size_t count = 99;
    worker->post([&] {
        count = levels.subscriberCount();
        drained = true;
    });
    while (!drained.load()) std::this_thread::yield();
    EXPECT_EQ(count, 0u);
}

TEST(StreamThreaded, CancelFromAThreadOfNoStrandLeavesTheListToItsStrand) {
    // A subject on a worker strand keeps sending while a thread that runs no strand (the main thread
    // after the loop ended, a library's thread) cancels its subscriptions: the subscriber list belongs to
    // the worker, so the cancelling thread must not change it under the worker's feet.
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    Subject<int> levels;  // declared before the runtime: the worker thread ends first
    std::vector<Subscription> subscriptions(64);
    std::function<void()> pump;
    RealRuntime rt;
    auto worker = rt.makeStrand("ddc", /*ownThread=*/true);

    auto onWorker = [&](std::function<void()> job) {
        std::promise<void> ran;
        worker->post([&] {
            job();
            ran.set_value();
        });
        ran.get_future().wait();
    };
    onWorker([&] {
        for (Subscription& s : subscriptions) s = levels.sink([&](const int&) { ++calls; });
        levels.send(0);
    });
    std::atomic<bool> pumping{false};
    pump = [&] {
        if (stop.load()) return;
        levels.send(1);
        pumping = true;
        worker->post(pump);
    };
    worker->post(pump);
    while (!pumping.load()) std::this_thread::yield();
    for (Subscription& s : subscriptions) s.cancel();  // this thread runs no strand
    stop = true;
    std::size_t left = 99;
    onWorker([&] {
        levels.send(2);  // a round on the worker tidies the list
        left = levels.subscriberCount();
    });
    EXPECT_EQ(left, 0u);
    EXPECT_GE(calls.load(), 64);
}
