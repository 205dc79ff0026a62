// The simulated desk's printed levels: every change while levels move, and no timer left once they are
// steady (the idle program does not wake for its printer).
#include "app/LevelPrinter.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "runtime/VirtualRuntime.hpp"

namespace halvane::app {
namespace {

using namespace std::chrono_literals;

TEST(LevelPrinterTest, PrintsEachChangeWhileLevelsMoveAndStopsLookingOnceTheyAreSteady) {
    rt::VirtualRuntime runtime;
    std::map<platform::DisplayID, int> levels{{1, 80}, {2, 70}};
    std::vector<std::string> printed;
    LevelPrinter printer(runtime, {1, 2}, [&](platform::DisplayID d) { return levels.at(d); },
                         [&](platform::DisplayID d, int level) {
                             printed.push_back(std::to_string(d) + ":" + std::to_string(level));
                         });
    printer.wake();
    EXPECT_EQ(printed, (std::vector<std::string>{"1:80", "2:70"}));

    // A ramp on display 2: one step every 100 ms.
    for (int level : {60, 50, 40}) {
        levels[2] = level;
        runtime.advance(100ms);
    }
    EXPECT_EQ(printed, (std::vector<std::string>{"1:80", "2:70", "2:60", "2:50", "2:40"}));

    // Steady for a second: looking stops, and no timer is left to wake the program.
    runtime.advance(1100ms);
    EXPECT_FALSE(printer.isLooking());
    EXPECT_EQ(runtime.pendingTimers(), 0u);

    // A phase change wakes it again; a change is printed once.
    levels[1] = 30;
    printer.wake();
    runtime.advance(2s);
    EXPECT_EQ(printed.back(), "1:30");
    EXPECT_EQ(printed.size(), 6u);
    EXPECT_FALSE(printer.isLooking());
}

}  // namespace
}  // namespace halvane::app
