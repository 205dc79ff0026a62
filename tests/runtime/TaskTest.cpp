#include <gtest/gtest.h>

#include "runtime/Task.hpp"
#include "runtime/VirtualRuntime.hpp"

using namespace halvane::rt;

namespace {
Task<int> answer() { co_return 42; }
}  // namespace

TEST(Task, RunsToCompletion) {
    VirtualRuntime rt;
    EXPECT_EQ(rt.run(answer()), 42);
}
