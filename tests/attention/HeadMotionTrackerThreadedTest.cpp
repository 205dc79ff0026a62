// Connection events of the head-motion source arrive on the source's own thread; the tracker does their
// work on the main strand. In a file of its own so that it also runs under ThreadSanitizer.

#include <gtest/gtest.h>

#include <thread>

#include "attention/HeadMotionTracker.hpp"
#include "platform/sim/SimHeadMotion.hpp"
#include "runtime/VirtualRuntime.hpp"

namespace halvane::attention {
namespace {

TEST(HeadMotionTrackerThreaded, ConnectionEventsFromAnotherThreadAreHandledOnTheMainStrand) {
    rt::VirtualRuntime runtime;
    platform::sim::SimHeadMotion motion{runtime.mainStrand()};
    auto tracker = HeadMotionTracker::create(runtime, motion);
    std::vector<bool> seen;
    bool onMain = true;
    rt::Subscription s = tracker->isActive().stream().dropFirst().sink([&](bool active) {
        onMain = onMain && runtime.mainStrand().isCurrent();
        seen.push_back(active);
    });
    std::thread device([&] {
        for (int i = 0; i < 50; ++i) {
            motion.connect();
            motion.disconnect();
        }
    });
    device.join();
    EXPECT_TRUE(seen.empty()) << "nothing runs on the device's thread";
    runtime.runUntilIdle();
    ASSERT_EQ(seen.size(), 100u);
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(tracker->isActive().get());
    tracker.reset();
    std::thread late([&] { motion.connect(); });  // after the tracker is gone: nothing to call
    late.join();
    runtime.runUntilIdle();
}

}  // namespace
}  // namespace halvane::attention
