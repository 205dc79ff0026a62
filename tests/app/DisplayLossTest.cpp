// The end of the program when its X server goes away: reported from any thread any number of times, it
// runs once, on the main strand, says so, lets the last words run and then ends with status 1. A broken
// X11 connection reports it by itself.
#include "app/DisplayLoss.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/linux/X11Connection.hpp"
#include "runtime/Log.hpp"
#include "runtime/VirtualRuntime.hpp"
#include "support/XvfbServer.hpp"

namespace halvane::app {
namespace {

struct Ending {
    std::vector<std::string> steps;
    std::vector<int> statuses;
};

TEST(DisplayLossTest, ReportsFromSeveralThreadsEndTheProgramOnceOnTheMainStrandAfterItsLastWords) {
    rt::VirtualRuntime runtime;
    rt::LogCapture capture;
    Ending ending;
    DisplayLoss loss(runtime, ":7", [&](int status) {
        ending.steps.push_back("exit");
        ending.statuses.push_back(status);
    });
    loss.setLastWords([&] { ending.steps.push_back("last words"); });

    std::thread other([&] { loss.report(); });
    other.join();
    loss.report();
    EXPECT_TRUE(ending.steps.empty()) << "the end runs on the main strand, not on the reporting thread";
    runtime.runUntilIdle();
    loss.end();  // a second way in changes nothing

    EXPECT_EQ(ending.steps, (std::vector<std::string>{"last words", "exit"}));
    EXPECT_EQ(ending.statuses, std::vector<int>{1});
    EXPECT_EQ(capture.count("X display :7 went away: quitting"), 1u);
}

TEST(DisplayLossTest, AnX11ConnectionThatBreaksReportsIt) {
    std::string error;
    auto xvfb = fakes::XvfbServer::start(&error);
    ASSERT_TRUE(xvfb) << error;
    rt::VirtualRuntime runtime;
    int ends = 0;
    DisplayLoss loss(runtime, xvfb->displayName(), [&](int) { ++ends; });
    auto connection = platform::X11Connection::open(xvfb->displayName(), &error);
    ASSERT_TRUE(connection) << error;
    xvfb->stop();
    {
        // The next round trip meets the closed socket: Xlib's I/O error path, which must return.
        auto lock = connection->lock();
        platform::X11Connection::ErrorTrap trap(*connection);
        EXPECT_FALSE(trap.check());
    }
    EXPECT_TRUE(connection->isLost());
    runtime.runUntilIdle();
    EXPECT_EQ(ends, 1);
}

}  // namespace
}  // namespace halvane::app
