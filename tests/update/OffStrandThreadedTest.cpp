#include "update/OffStrand.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "update/support/RealLoop.hpp"

namespace halvane::update {
namespace {

rt::Task<std::pair<bool, bool>> work(rt::Strand& main) {
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id jobThread;
    int value = co_await runOffStrand<int>([&jobThread] {
        jobThread = std::this_thread::get_id();
        return 42;
    });
    co_return std::pair{value == 42 && jobThread != caller, main.isCurrent()};
}

TEST(OffStrand, RunsTheJobElsewhereAndResumesOnTheStrand) {
    rt::RealRuntime runtime;
    auto [ranElsewhere, backOnStrand] = testing::runOnLoop(runtime, work(runtime.mainStrand()));
    EXPECT_TRUE(ranElsewhere);
    EXPECT_TRUE(backOnStrand);
}

}  // namespace
}  // namespace halvane::update
