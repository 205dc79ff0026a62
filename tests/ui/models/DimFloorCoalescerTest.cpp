/*
 * Tests DimFloorCoalescer on a virtual runtime. Each submit(display, floor) on the main strand
 * starts a chain for that display if none is running. While one runs, later values for the same
 * display wait, and only the newest of them runs next. Displays never wait for each other, values
 * for an unlisted display are dropped, and destroying the coalescer lets the running chain finish
 * but starts no pending one. The chain used here takes 20 ms of virtual time and records its
 * start, its finish and how many chains overlap.
 */
#include "ui/models/DimFloorCoalescer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <vector>

#include "runtime/VirtualRuntime.hpp"
#include "support/RowName.hpp"

namespace halvane::ui {
namespace {

using namespace std::chrono_literals;
using display::DisplayID;

struct Chain {
    DisplayID display;
    int floor;
};

struct Recorder {
    std::vector<Chain> started;
    std::vector<Chain> finished;
    // inFlight counts chains between their start and their finish, across all displays.
    // mostInFlight keeps its peak, so a peak of 1 means no two chains ever overlapped.
    int inFlight = 0;
    int mostInFlight = 0;
};

// Store, refresh, notify: 20 ms in all.
rt::Task<void> chain(Recorder* r, DisplayID display, int floor) {
    r->started.push_back({display, floor});
    // Increments first, then takes the max, so the peak includes the chain that just started.
    r->mostInFlight = std::max(r->mostInFlight, ++r->inFlight);
    co_await rt::sleepFor(20ms);
    --r->inFlight;
    r->finished.push_back({display, floor});
}

struct Fixture {
    rt::VirtualRuntime rt;
    Recorder rec;
    std::set<DisplayID> listed{1, 2};
    // Held by unique_ptr so a test can destroy the coalescer while a chain is sleeping.
    std::unique_ptr<DimFloorCoalescer> floors = std::make_unique<DimFloorCoalescer>(
        rt.mainStrand(), [this](DisplayID d, int f) { return chain(&rec, d, f); },
        [this](DisplayID d) { return listed.contains(d); });

    // A drag: one value every 2 ms, from `from` to `to`.
    void drag(DisplayID display, int from, int to) {
        // Inclusive bounds: a drag from 10 to 60 submits 51 values, 2 ms apart, over 102 ms.
        for (int v = from; v <= to; ++v) {
            rt.mainStrand().post([this, display, v] { floors->submit(display, v); });
            rt.advance(2ms);
        }
    }
    std::vector<int> finishedFloors(DisplayID display) const {
        std::vector<int> out;
        for (const auto& c : rec.finished)
            if (c.display == display) out.push_back(c.floor);
        return out;
    }
};

// The first value, 10, starts a chain at once. Each finished chain then takes only the newest
// waiting value, and the last value, 60, runs after the drag ends.
TEST(DimFloorCoalescer, ADragGivesBoundedChainsAndTheLastValueLands) {
    Fixture f;
    f.drag(1, 10, 60);  // 51 values over 102 ms
    f.rt.advance(1s);
    const auto done = f.finishedFloors(1);
    ASSERT_FALSE(done.empty());
    EXPECT_EQ(done.back(), 60);
    EXPECT_EQ(done.front(), 10);
    // One chain per 20 ms of drag, plus the first and the last.
    EXPECT_LE(done.size(), 102u / 20u + 2u);
    EXPECT_EQ(f.rec.mostInFlight, 1);
    EXPECT_FALSE(f.floors->running(1));
}

TEST(DimFloorCoalescer, ASingleChangeRunsOneChain) {
    Fixture f;
    f.rt.mainStrand().post([&] { f.floors->submit(1, 33); });
    f.rt.advance(1s);
    EXPECT_EQ(f.finishedFloors(1), (std::vector{33}));
}

TEST(DimFloorCoalescer, DisplaysDoNotWaitForEachOther) {
    Fixture f;
    f.rt.mainStrand().post([&] {
        f.floors->submit(1, 10);
        f.floors->submit(2, 70);
        // Display 1's first chain runs 10. Meanwhile 11 is replaced by 12, so the chain after it
        // runs 12. Display 2 keeps 70 then 71.
        f.floors->submit(1, 11);
        f.floors->submit(2, 71);
        f.floors->submit(1, 12);
    });
    f.rt.advance(1s);
    EXPECT_EQ(f.finishedFloors(1), (std::vector{10, 12}));
    EXPECT_EQ(f.finishedFloors(2), (std::vector{70, 71}));
}

TEST(DimFloorCoalescer, ValuesForADisplayThatLeftAreDropped) {
    Fixture f;
    f.rt.mainStrand().post([&] {
        f.floors->submit(1, 10);
        f.floors->submit(1, 50);  // waits for the first chain
    });
    // At 5 ms the first chain is still within its 20 ms, with 50 waiting behind it.
    f.rt.advance(5ms);
    f.listed.erase(1);  // unplugged while its chain runs
    f.rt.mainStrand().post([&] { f.floors->submit(1, 60); });
    f.rt.advance(1s);
    // Only the chain already running finishes. Both the waiting 50 and the later 60 are dropped.
    EXPECT_EQ(f.finishedFloors(1), (std::vector{10}));
}

TEST(DimFloorCoalescer, GoingAwayWhileAChainRunsIsSafe) {
    Fixture f;
    f.rt.mainStrand().post([&] {
        f.floors->submit(1, 10);
        f.floors->submit(1, 20);
    });
    f.rt.advance(5ms);
    // Destroyed mid-chain: the running chain for 10 still finishes, but the waiting 20 never
    // starts.
    f.floors.reset();
    f.rt.advance(1s);
    EXPECT_EQ(f.finishedFloors(1), (std::vector{10}));
}

}  // namespace
}  // namespace halvane::ui
