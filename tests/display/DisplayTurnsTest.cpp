// The order in which the controller's operations get a display: strictly in arrival order per display,
// different displays at once, and an operation on every display between those asked before and after it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/DisplayTurns.hpp"
#include "runtime/Task.hpp"
#include "runtime/VirtualRuntime.hpp"

using namespace halvane;
using namespace std::chrono_literals;

namespace {

struct Fixture {
    rt::VirtualRuntime rt;
    display::DisplayTurns turns{rt.mainStrand()};
    std::vector<std::string> events;

    // Takes the turn (of `display`, or of every display), holds it for `hold`, and records both moments.
    rt::Task<void> hold(std::string name, std::optional<display::DisplayTurns::DisplayID> display, rt::Duration d) {
        auto turn = co_await (display ? turns.take(*display) : turns.takeAll());
        events.push_back(name + "+");
        co_await rt::sleepFor(d);
        events.push_back(name + "-");
    }
    void start(std::string name, std::optional<display::DisplayTurns::DisplayID> display, rt::Duration d) {
        rt::spawn(rt.mainStrand(), hold(std::move(name), display, d));
    }
};

}  // namespace

TEST(DisplayTurns, OneDisplayInArrivalOrderOthersAtOnce) {
    Fixture f;
    f.start("a1", 1, 30ms);
    f.start("b", 2, 10ms);
    f.start("a2", 1, 10ms);
    f.rt.advance(1s);
    EXPECT_EQ(f.events, (std::vector<std::string>{"a1+", "b+", "b-", "a1-", "a2+", "a2-"}));
    EXPECT_EQ(f.turns.pending(), 0u);
}

TEST(DisplayTurns, AnOperationOnEveryDisplayWaitsForEarlierOnesAndHoldsBackLaterOnes) {
    Fixture f;
    f.start("a", 1, 30ms);
    f.start("all", std::nullopt, 10ms);
    f.start("b", 2, 10ms);  // free display, but asked after the operation on all of them
    f.rt.advance(1s);
    EXPECT_EQ(f.events, (std::vector<std::string>{"a+", "a-", "all+", "all-", "b+", "b-"}));
}
