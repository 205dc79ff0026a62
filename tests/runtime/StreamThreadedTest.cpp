// Streams across threads (also run under ThreadSanitizer): a subject on a worker strand with its own thread,
// received on the main strand through receiveOn.
#include <gtest/gtest.h>

#include <atomic>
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
