// Black overlays of virtual displays: opacity rule, showing and hiding, screens that move or go away, and
// work that is queued to the main strand.

#include <gtest/gtest.h>

#include "display/OverlayDimController.hpp"
#include "platform/sim/SimDisplayServer.hpp"
#include "platform/sim/SimOverlaySurface.hpp"
#include "runtime/VirtualRuntime.hpp"

namespace halvane::display {
namespace {

using platform::DisplayID;
using platform::Rect;
using platform::sim::SimDisplayServer;
using platform::sim::SimOverlaySurface;
using Event = SimOverlaySurface::Record::Event;

constexpr DisplayID kVirtualA = 7;
constexpr DisplayID kVirtualB = 8;
// Display B begins where A ends (1920 + 1280 = 3200), so the two frames do not overlap.
const Rect kFrameA{1920, 0, 1280, 800};
const Rect kFrameB{3200, 0, 1024, 768};

class OverlayDimControllerTest : public ::testing::Test {
protected:
    OverlayDimControllerTest() {
        server.addDisplaySilently(SimDisplayServer::virtualDisplay(kVirtualA, kFrameA));
        server.addDisplaySilently(SimDisplayServer::virtualDisplay(kVirtualB, kFrameB));
    }

    // Expects exactly one live surface and returns null when there is none, so callers can ASSERT
    // on the result.
    std::shared_ptr<const SimOverlaySurface::Record> only() {
        auto live = surfaces.live();
        EXPECT_EQ(live.size(), 1u);
        return live.empty() ? nullptr : live[0];
    }

    rt::VirtualRuntime rt;
    SimDisplayServer server{rt.mainStrand()};
    SimOverlaySurface::Factory surfaces;
    // Declared last, so the runtime, server and surface factory it is built from already exist
    // when the initializer runs.
    std::shared_ptr<OverlayDimController> overlays = OverlayDimController::create(rt.mainStrand(), server, surfaces);
};

TEST(OverlayDimAlpha, FallsLinearlyWithTheLevelAndNeverReachesBlack) {
    struct Row {
        int level;
        double alpha;
    };
    // The opacity is 0.85 * (100 - level) / 100, clamped: 99 gives 0.0085, 50 gives 0.425, levels
    // below 0 give 0.85, and levels above 100 give 0.
    for (Row row : {Row{100, 0.0}, {99, 0.0085}, {50, 0.425}, {0, 0.85}, {-10, 0.85}, {150, 0.0}}) {
        EXPECT_NEAR(OverlayDimController::alphaForLevel(row.level), row.alpha, 1e-12) << row.level;
    }
}

TEST_F(OverlayDimControllerTest, ShowsTheOverlayOverTheWholeScreenAtTheLevelsOpacity) {
    overlays->setDim(99, kVirtualA);
    // setDim only queues its work; nothing reaches the surfaces until the main strand runs.
    EXPECT_TRUE(surfaces.records().empty()) << "work runs on the main strand, not in the caller";
    rt.runUntilIdle();

    auto overlay = only();
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->createdFrame(), kFrameA);
    EXPECT_EQ(overlay->frame(), kFrameA);
    EXPECT_NEAR(overlay->alpha(), 0.0085, 1e-12);
    EXPECT_TRUE(overlay->visible());
    EXPECT_EQ(overlay->style(), platform::OverlaySurface::Style{});  // black, above everything

    overlays->setDim(0, kVirtualA);  // the same window is updated
    rt.runUntilIdle();
    // Still one record after the second call, so the level change updates the existing window
    // rather than creating another.
    EXPECT_EQ(surfaces.records().size(), 1u);
    EXPECT_NEAR(overlay->alpha(), 0.85, 1e-12);
    EXPECT_TRUE(overlay->visible());
}

TEST_F(OverlayDimControllerTest, FullLevelCreatesAHiddenOverlay) {
    overlays->setDim(100, kVirtualA);
    rt.runUntilIdle();
    auto overlay = only();
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->alpha(), 0.0);
    EXPECT_FALSE(overlay->visible());
    // Level 100 still creates a window: it gets the frame and alpha 0, is then ordered out, and
    // counts as overlaid.
    EXPECT_EQ(overlay->events(), (std::vector<Event>{Event::setFrame, Event::setAlpha, Event::orderOut}));
    EXPECT_EQ(overlays->overlaidDisplays(), std::set<DisplayID>{kVirtualA});
}

TEST_F(OverlayDimControllerTest, DisplayWithoutAScreenIsLeftAlone) {
    overlays->setDim(20, 99);  // no such display
    server.setEnabled(kVirtualB, false);
    rt.runUntilIdle();
    overlays->setDim(20, kVirtualB);  // online but not active: no screen
    rt.runUntilIdle();
    // Neither an unknown ID nor a disabled display creates a window.
    EXPECT_TRUE(surfaces.records().empty());

    server.setEnabled(kVirtualB, true);
    overlays->setDim(20, kVirtualB);
    rt.runUntilIdle();
    auto overlay = only();
    server.setEnabled(kVirtualB, false);
    overlays->setDim(90, kVirtualB);  // the existing window keeps its state...
    rt.runUntilIdle();
    // Only the level-20 alpha of 0.68 (0.85 * 0.8) was ever set; the level-90 call on the disabled
    // screen set no alpha.
    EXPECT_EQ(overlay->alphas(), std::vector<double>{0.68});
}

TEST_F(OverlayDimControllerTest, RemovePruneAndRemoveAllHideAndForget) {
    overlays->remove(kVirtualA);  // nothing to remove: nothing happens
    overlays->setDim(10, kVirtualA);
    overlays->setDim(10, kVirtualB);
    rt.runUntilIdle();
    ASSERT_EQ(surfaces.live().size(), 2u);

    // prune keeps the listed displays and drops the rest, so A's window is ordered out just before
    // its last event and destroyed.
    overlays->prune({kVirtualB});
    rt.runUntilIdle();
    auto records = surfaces.records();
    EXPECT_TRUE(records[0]->destroyed());
    EXPECT_EQ(records[0]->events().end()[-2], Event::orderOut);
    EXPECT_FALSE(records[1]->destroyed());

    overlays->setDim(10, kVirtualA);
    overlays->remove(kVirtualB);
    rt.runUntilIdle();
    EXPECT_EQ(overlays->overlaidDisplays(), std::set<DisplayID>{kVirtualA});

    overlays->removeAll();
    rt.runUntilIdle();
    EXPECT_TRUE(surfaces.live().empty());
    EXPECT_TRUE(overlays->overlaidDisplays().empty());

    overlays->setDim(10, kVirtualA);
    // The queued setDim runs before the prune, so the prune removes the new window again.
    overlays->prune({});
    rt.runUntilIdle();
    EXPECT_TRUE(surfaces.live().empty());
}

TEST_F(OverlayDimControllerTest, ScreenChangesMoveOverlaysAndDropThoseWithoutAScreen) {
    overlays->setDim(30, kVirtualA);
    overlays->setDim(30, kVirtualB);
    rt.runUntilIdle();
    const Rect moved{-1280, 0, 1280, 800};
    // Moving A resizes its existing window, and removing B destroys B's window.
    server.setBounds(kVirtualA, moved);
    server.removeDisplay(kVirtualB);
    rt.runUntilIdle();

    auto records = surfaces.records();
    EXPECT_EQ(records[0]->frame(), moved);
    EXPECT_FALSE(records[0]->destroyed());
    EXPECT_TRUE(records[1]->destroyed());
    EXPECT_EQ(overlays->overlaidDisplays(), std::set<DisplayID>{kVirtualA});
}

TEST_F(OverlayDimControllerTest, WorkQueuedForAControllerThatIsGoneDoesNothing) {
    overlays->setDim(10, kVirtualA);
    // Dropping the controller before the strand runs turns the queued work into a no-op, and also
    // unregisters its screen observer.
    overlays.reset();
    rt.runUntilIdle();
    EXPECT_TRUE(surfaces.records().empty());
    EXPECT_EQ(server.screenParametersObserverCount(), 0u);
}

TEST_F(OverlayDimControllerTest, BackendWithoutOverlaysIsTolerated) {
    surfaces.setRefuse(true);
    overlays->setDim(10, kVirtualA);
    rt.runUntilIdle();
    EXPECT_TRUE(overlays->overlaidDisplays().empty());
    surfaces.setRefuse(false);
    // A refused creation is not remembered, so a later call, once the factory allows it, creates
    // the window.
    overlays->setDim(10, kVirtualA);
    rt.runUntilIdle();
    EXPECT_EQ(surfaces.live().size(), 1u);
}

}  // namespace
}  // namespace halvane::display
