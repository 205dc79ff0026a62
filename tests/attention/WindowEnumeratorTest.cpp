/*
 * Checks two classes on a simulated desk. WindowEnumerator turns the window server's front-to-back
 * list into WindowInfo records and assigns each kept window to the display holding its centre. It
 * drops windows that are too small, on the floating or dock layer, owned by its own or an unknown
 * process, with bounds that are not numbers, or centred on no display. frontmostWindow picks, from
 * that same filtered list, the window overlapping a rectangle most. WindowActivator brings a
 * listed window's application forward and, with accessibility trusted, raises the application
 * window whose centre lies under 80 points from the listed one.
 */
#include "attention/WindowEnumerator.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "attention/WindowActivator.hpp"
#include "attention/support/Desk.hpp"

namespace halvane::attention {
namespace {

using platform::Rect;
using platform::WindowListEntry;
using platform::sim::SimWindowServer;
using testing::Desk;
using testing::kAppPID;
using testing::kOwnPID;

// Two displays with a 100-point gap between them: 1 at x 0..1000, 2 at x 1100..2100.
class WindowEnumeratorTest : public ::testing::Test {
protected:
    WindowEnumeratorTest() {
        desk.addDisplay(1, {0, 0, 1000, 1000});
        desk.addDisplay(2, {1100, 0, 1000, 1000});
    }
    Desk desk;
    // Given kOwnPID as its own process, which is why the "own process" row is left out; each
    // windows() call sees the list as last set on the desk.
    WindowEnumerator enumerator{desk.windows, desk.displays, kOwnPID};
};

struct FilterRow {
    const char* name;
    WindowListEntry entry;
    std::optional<platform::DisplayID> listedOn;  // nullopt: left out
};

// Clears the owner PID so a row can show that a window whose owner cannot be told is dropped.
WindowListEntry withoutOwner(WindowListEntry e) {
    e.ownerPID.reset();
    return e;
}

TEST_F(WindowEnumeratorTest, FiltersTheWindowList) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // In "centre in the gap" the window spans x 900..1200, so its centre 1050 falls in the gap
    // 1000..1100. In "left edge of display 2" it spans 1000..1200 with centre 1100, which counts
    // as display 2, so a display's left edge is inclusive. A 1-point side drops a window, while 2
    // x 2 is kept.
    const FilterRow rows[] = {
        {"ordinary window", SimWindowServer::window(1, kAppPID, {100, 100, 400, 300}), 1},
        {"on the second display", SimWindowServer::window(2, kAppPID, {1200, 100, 400, 300}), 2},
        {"1 x 500 is too thin", SimWindowServer::window(3, kAppPID, {100, 100, 1, 500}), std::nullopt},
        {"500 x 1 is too flat", SimWindowServer::window(4, kAppPID, {100, 100, 500, 1}), std::nullopt},
        {"2 x 2 is enough", SimWindowServer::window(5, kAppPID, {100, 100, 2, 2}), 1},
        {"own process", SimWindowServer::window(6, kOwnPID, {100, 100, 400, 300}), std::nullopt},
        {"centre in the gap between displays", SimWindowServer::window(7, kAppPID, {900, 100, 300, 100}),
         std::nullopt},
        {"centre on the left edge of display 2", SimWindowServer::window(8, kAppPID, {1000, 100, 200, 100}),
         2},
        {"floating layer", SimWindowServer::window(9, kAppPID, {100, 100, 400, 300}, 3), std::nullopt},
        {"dock layer", SimWindowServer::window(10, kAppPID, {100, 100, 400, 300}, 20), std::nullopt},
        {"owner unknown", withoutOwner(SimWindowServer::window(11, kAppPID, {100, 100, 400, 300})),
         std::nullopt},
        {"bounds not numbers", SimWindowServer::window(12, kAppPID, {nan, 100, 400, 300}), std::nullopt},
        {"beyond every display", SimWindowServer::window(13, kAppPID, {5000, 100, 400, 300}), std::nullopt},
    };
    for (const FilterRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row replaces the whole list, so exactly one entry is under test and no display
        // filter is used.
        desk.windows.setWindows({row.entry});
        const auto listed = enumerator.windows();
        if (!row.listedOn) {
            EXPECT_TRUE(listed.empty());
            continue;
        }
        // A kept entry must come back field for field; ownerPID is compared with kAppPID because
        // every listed row is built with it.
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].displayID, *row.listedOn);
        EXPECT_EQ(listed[0].windowID, row.entry.windowNumber);
        EXPECT_EQ(listed[0].ownerPID, kAppPID);
        EXPECT_EQ(listed[0].ownerName, row.entry.ownerName);
        EXPECT_EQ(listed[0].title, row.entry.title);
        EXPECT_EQ(listed[0].bounds, row.entry.bounds);
    }
}

TEST_F(WindowEnumeratorTest, KeepsFrontToBackOrderAndFiltersByDisplay) {
    desk.windows.setWindows({
        SimWindowServer::window(1, kAppPID, {1200, 100, 400, 300}),
        SimWindowServer::window(2, kAppPID, {100, 100, 400, 300}),
        SimWindowServer::window(3, kAppPID + 1, {1300, 200, 400, 300}),
    });
    auto ids = [](const std::vector<WindowInfo>& list) {
        std::vector<platform::WindowNumber> out;
        for (const auto& w : list) out.push_back(w.windowID);
        return out;
    };
    EXPECT_EQ(ids(enumerator.windows()), (std::vector<platform::WindowNumber>{1, 2, 3}));
    // Windows 1 and 3 centre at x 1400 and 1500, on display 2; window 3 belongs to another process
    // yet is listed, and front-to-back order survives the filter.
    EXPECT_EQ(ids(enumerator.windows(2)), (std::vector<platform::WindowNumber>{1, 3}));
    EXPECT_EQ(ids(enumerator.windows(1)), (std::vector<platform::WindowNumber>{2}));
    // A display ID that no display has gives an empty list.
    EXPECT_TRUE(enumerator.windows(99).empty());
}

TEST_F(WindowEnumeratorTest, UnreadableWindowListGivesNothing) {
    desk.windows.setWindows({SimWindowServer::window(1, kAppPID, {100, 100, 400, 300})});
    // With the list unreadable, both calls see no windows, and frontmostWindow without a display
    // ID reports none.
    desk.windows.setWindowListReadable(false);
    EXPECT_TRUE(enumerator.windows().empty());
    EXPECT_FALSE(enumerator.frontmostWindow({0, 0, 1000, 1000}));
}

TEST_F(WindowEnumeratorTest, FrontmostWindowIsTheOneCoveringMostOfTheRectangle) {
    const Rect target{0, 0, 500, 500};
    struct Row {
        const char* name;
        std::vector<WindowListEntry> windows;  // front to back
        std::optional<platform::WindowNumber> expected;
    };
    // Against the 500 x 500 target, {400,400,300,300} covers 400..500 on each axis, 100 x 100 =
    // 10000, while {300,300,400,400} covers 300..500, 200 x 200 = 40000, so the window behind
    // wins. A window starting at x 500 only shares the target's edge (zero area) and counts as no
    // overlap.
    const Row rows[] = {
        {"larger overlap behind wins",
         {SimWindowServer::window(1, kAppPID, {400, 400, 300, 300}),   // 100 x 100 inside
          SimWindowServer::window(2, kAppPID, {300, 300, 400, 400})},  // 200 x 200 inside
         2},
        {"equal overlap: the front one",
         {SimWindowServer::window(1, kAppPID, {300, 300, 400, 400}),
          SimWindowServer::window(2, kAppPID, {-100, -100, 300, 300})},  // 200 x 200 each
         1},
        {"touching edges only do not overlap",
         {SimWindowServer::window(1, kAppPID, {500, 0, 300, 300})},
         std::nullopt},
        {"nothing there", {}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        desk.windows.setWindows(row.windows);
        const auto found = enumerator.frontmostWindow(target, 1);
        ASSERT_EQ(found.has_value(), row.expected.has_value());
        if (found) {
            EXPECT_EQ(found->windowID, *row.expected);
        }
    }
}

TEST_F(WindowEnumeratorTest, FrontmostWindowHonoursTheDisplayFilter) {
    // The big window on display 2 overlaps the rectangle more, but only display 1 is asked for.
    desk.windows.setWindows({
        SimWindowServer::window(1, kAppPID, {900, 0, 1200, 1000}),  // centre on display 2
        SimWindowServer::window(2, kAppPID, {800, 0, 150, 150}),
    });
    // Window 1 spans x 900..2100 with its centre at 1500 on display 2, overlapping by 200 x 300 =
    // 60000. Window 2 overlaps by 150 x 150 = 22500 and centres at x 875 on display 1, so asking
    // for display 1 picks window 2.
    const auto found = enumerator.frontmostWindow({800, 0, 300, 300}, 1);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->windowID, 2u);
    // Without a display ID every listed window competes and the larger overlap wins.
    EXPECT_EQ(enumerator.frontmostWindow({800, 0, 300, 300})->windowID, 1u);
}

// ---------------------------------------------------------------------------------------------------
// Activation

class WindowActivatorTest : public ::testing::Test {
protected:
    // Registers kAppPID as a running application in the simulated window server before each test.
    WindowActivatorTest() { desk.windows.addApplication({kAppPID, "org.example.editor", "Editor"}); }

    // The listed window: centre (300, 250).
    WindowInfo listed() const {
        WindowInfo w;
        w.windowID = 7;
        w.ownerPID = kAppPID;
        w.bounds = {100, 100, 400, 300};
        w.displayID = 1;
        return w;
    }
    // An application window whose centre lies (dx, dy) from the listed window's centre.
    static platform::ApplicationWindow offset(std::uint64_t handle, double dx, double dy) {
        // Same 400 x 300 size, only shifted, so the centre distance is exactly sqrt(dx² + dy²); dx
        // 48 and dy 64 give 80.
        return {handle, Rect{100 + dx, 100 + dy, 400, 300}};
    }

    Desk desk;
    WindowActivator activator{desk.windows, desk.accessibility};
};

TEST_F(WindowActivatorTest, RaisesOnlyAWindowNearerThanTheMatchDistance) {
    struct Row {
        const char* name;
        double dx, dy;
        bool raised;
    };
    // The cut-off is strict: 79.9 points raises, while 80 points, straight or diagonal, does not.
    const Row rows[] = {
        {"same place", 0, 0, true},         {"79.9 points away", 79.9, 0, true},
        {"80 points away", 80.0, 0, false}, {"80 points away diagonally", 48.0, 64.0, false},
        {"far away", 0, 500, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh desk per row keeps recorded activations and raises from adding up across rows.
        Desk fresh;
        fresh.windows.addApplication({kAppPID, "org.example.editor", "Editor"});
        fresh.windows.setApplicationWindows(kAppPID, std::vector{offset(11, row.dx, row.dy)});
        WindowActivator(fresh.windows, fresh.accessibility).activate(listed());
        // The application comes forward on every row, whether or not a window is raised.
        EXPECT_EQ(fresh.windows.activations(), (std::vector<platform::ProcessID>{kAppPID}));
        EXPECT_EQ(fresh.windows.raises().size(), row.raised ? 1u : 0u);
    }
}

TEST_F(WindowActivatorTest, RaisesTheNearestOfSeveralWindowsAndSkipsUnreadableFrames) {
    // From the listed centre, handle 1 is 60 points away, handle 2 has no frame and is skipped,
    // and handles 3 and 4 are both about 7.07 away. The tie keeps the earlier handle 3, so only a
    // strictly nearer window replaces the best so far.
    desk.windows.setApplicationWindows(kAppPID, std::vector<platform::ApplicationWindow>{
                                                    offset(1, 60, 0),
                                                    {2, std::nullopt},  // frame unreadable
                                                    offset(3, 5, 5),
                                                    offset(4, 5, 5),  // as near: the first one stays
                                                });
    activator.activate(listed());
    ASSERT_EQ(desk.windows.raises().size(), 1u);
    EXPECT_EQ(desk.windows.raises()[0], (std::pair<platform::ProcessID, std::uint64_t>{kAppPID, 3}));
}

TEST_F(WindowActivatorTest, WithoutTrustOrReadableWindowsOnlyTheApplicationComesForward) {
    desk.windows.setApplicationWindows(kAppPID, std::vector{offset(1, 0, 0)});
    // Untrusted accessibility stops the raise even though a window sits exactly in place.
    desk.accessibility.setTrusted(false);
    activator.activate(listed());
    EXPECT_EQ(desk.windows.activations().size(), 1u);
    EXPECT_TRUE(desk.windows.raises().empty());

    desk.accessibility.setTrusted(true);
    // A trusted but unreadable window list also raises nothing, while activations keep counting,
    // now to 2.
    desk.windows.setApplicationWindows(kAppPID, std::nullopt);
    activator.activate(listed());
    EXPECT_EQ(desk.windows.activations().size(), 2u);
    EXPECT_TRUE(desk.windows.raises().empty());
}

}  // namespace
}  // namespace halvane::attention
