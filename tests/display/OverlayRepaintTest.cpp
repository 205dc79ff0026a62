// What the focus and section overlays cost while the user works, counted in the paints the overlay
// windows make (the simulated surfaces count them as the Qt windows do, cross-fade frames on virtual
// time): the pointer inside the lit section and a frontmost window that keeps its place paint nothing;
// a section change paints one cross-fade whose frames stop when it ends; fades paint nothing.

#include <gtest/gtest.h>

#include "attention/OverlayDimmingInputs.hpp"
#include "attention/WindowEnumerator.hpp"
#include "display/FocusDimController.hpp"
#include "display/SectionDimController.hpp"
#include "display/support/OverlayDesk.hpp"
#include "settings/SettingsKeys.hpp"

namespace halvane::display {
namespace {

using namespace std::chrono_literals;
using platform::Point;
using platform::Rect;
using platform::sim::SimOverlaySurface;
using testing::OverlayDesk;
namespace keys = settings::keys;

constexpr DisplayID kLeft = 1;
constexpr DisplayID kRight = 2;
const Rect kLeftBounds{0, 0, 1920, 1080};
const Rect kRightBounds{1920, 0, 1920, 1080};

struct RepaintDesk {
    RepaintDesk() {
        desk.surfaces.animateOn(desk.rt.mainStrand());
        desk.addDisplay(kLeft, kLeftBounds);
        desk.addDisplay(kRight, kRightBounds);
    }
    // Paints of every surface made so far.
    std::size_t repaints() const {
        std::size_t total = 0;
        for (const auto& record : desk.surfaces.records()) total += record->repaints();
        return total;
    }
    OverlayDesk desk;
};

class SectionRepaints : public ::testing::Test {
protected:
    SectionRepaints() {
        for (DisplayID d : {kLeft, kRight}) {
            d_.settings.setSectionDimEnabled(true, d);
            d_.settings.setSectionLayout(settings::SectionLayout::halves, d);
        }
        controller->start();
        d_.rt.runUntilIdle();
    }
    void pointTo(DisplayID display, Point p) {
        d_.pointerDisplay.set(display);
        d_.pointerPositions.send(p);
        d_.rt.runUntilIdle();
    }
    std::shared_ptr<const SimOverlaySurface::Record> surfaceOf(DisplayID display) {
        const FeatheredHoleOverlay* overlay = controller->overlay(display);
        if (!overlay) return nullptr;
        for (const auto& record : d_.surfaces.live()) {
            if (record->frame() == overlay->frame()) return record;
        }
        return nullptr;
    }

    RepaintDesk desk;
    OverlayDesk& d_ = desk.desk;
    std::shared_ptr<SectionDimController> controller = SectionDimController::create(
        d_.rt.mainStrand(), {d_.pointerPositions, d_.pointerDisplay, d_.displayList, d_.preset, d_.dimStates,
                             d_.mediaActive, SectionDimController::GazeInputs{}, *d_.displays, d_.surfaces, d_.settings,
                             d_.notifications});
};

TEST_F(SectionRepaints, ThePointerInsideTheLitSectionPaintsNothingAndTheFadeInNeither) {
    pointTo(kLeft, {100, 100});
    auto left = surfaceOf(kLeft);
    ASSERT_TRUE(left);
    d_.rt.advance(2s);  // the 1.5 s fade-in: the window's opacity, no frames
    EXPECT_EQ(left->repaints(), 1u) << "shown once";

    for (int i = 0; i < 200; ++i) {
        pointTo(kLeft, {100.0 + i * 4, 100.0 + i * 2});
        d_.rt.advance(10ms);
    }
    EXPECT_EQ(left->repaints(), 1u);
    EXPECT_EQ(desk.repaints(), 1u);
}

TEST_F(SectionRepaints, ASectionChangePaintsOneCrossFadeWhoseFramesStopWhenItEnds) {
    pointTo(kLeft, {100, 100});
    auto left = surfaceOf(kLeft);
    ASSERT_TRUE(left);
    d_.rt.advance(2s);
    const std::size_t before = left->repaints();

    pointTo(kLeft, {1500, 100});
    EXPECT_EQ(left->crossfades(), 1u);
    EXPECT_TRUE(left->crossfading());
    EXPECT_EQ(left->repaints() - before, SimOverlaySurface::kCrossfadePaints - 1) << "the start's paints";
    d_.rt.advance(140ms);
    EXPECT_EQ(left->repaints() - before, SimOverlaySurface::kCrossfadePaints - 1)
        << "its frames step opacities and paint nothing";
    d_.rt.advance(140ms + SimOverlaySurface::kFrame);
    EXPECT_FALSE(left->crossfading());
    EXPECT_EQ(left->repaints() - before, SimOverlaySurface::kCrossfadePaints);
    // 0.28 s at one frame per refresh (1/60 s).
    const std::size_t frames = left->crossfadeFrames();
    EXPECT_GE(frames, 15u);
    EXPECT_LE(frames, 17u);

    d_.rt.advance(10s);
    EXPECT_EQ(left->crossfadeFrames(), frames) << "no frame after the end";
    EXPECT_EQ(left->repaints() - before, SimOverlaySurface::kCrossfadePaints);
    EXPECT_EQ(left->crossfades(), 1u);
}

TEST_F(SectionRepaints, MovingToTheOtherDisplayFadesBothOverlaysWithoutFrames) {
    pointTo(kLeft, {100, 100});
    d_.rt.advance(2s);
    pointTo(kRight, {2000, 100});
    d_.rt.advance(2s);
    auto left = surfaceOf(kLeft);
    auto right = surfaceOf(kRight);
    ASSERT_TRUE(left && right);
    EXPECT_FALSE(left->visible());
    EXPECT_EQ(left->repaints(), 1u) << "the fade-out is the window's opacity";
    EXPECT_EQ(right->repaints(), 1u);

    // Back on the left display: shown again, painted once (its pixels were given back while hidden).
    pointTo(kLeft, {100, 100});
    d_.rt.advance(2s);
    EXPECT_EQ(left->repaints(), 2u);
}

class FocusRepaints : public ::testing::Test {
protected:
    FocusRepaints() {
        d_.setWindows({{kEditor, kEditorFrame}});
        d_.setDimmed(kRight, true);
        d_.set(keys::richPoseEnabled, true);
        d_.set(keys::focusDimEnabled, true);
        controller->start();
        d_.rt.runUntilIdle();
    }
    static constexpr platform::WindowNumber kEditor = 11;
    static constexpr Rect kEditorFrame{100, 100, 800, 600};

    RepaintDesk desk;
    OverlayDesk& d_ = desk.desk;
    attention::WindowEnumerator enumerator{d_.windows, *d_.displays, testing::kOwnPID};
    std::shared_ptr<FocusDimController> controller = FocusDimController::create(
        d_.rt.mainStrand(), {d_.frontmostBundleID, d_.dimStates, d_.isNight, d_.mediaActive,
                             attention::focusDimFrontWindow(enumerator), *d_.displays, d_.surfaces, d_.settings,
                             d_.notifications});
};

TEST_F(FocusRepaints, AFrontmostWindowThatKeepsItsPlacePaintsNothingPollAfterPoll) {
    ASSERT_TRUE(controller->isEngaged());
    auto overlay = d_.onlySurface();
    ASSERT_TRUE(overlay);
    d_.rt.advance(2s);
    EXPECT_EQ(overlay->repaints(), 1u);

    d_.rt.advance(60s);  // 120 polls
    EXPECT_EQ(overlay->repaints(), 1u);
    EXPECT_TRUE(overlay->visible());

    // The window moves: the hole follows with one paint at the next poll.
    d_.setWindows({{kEditor, {300, 200, 800, 600}}});
    d_.rt.advance(500ms);
    EXPECT_EQ(overlay->repaints(), 2u);
    d_.rt.advance(10s);
    EXPECT_EQ(overlay->repaints(), 2u);
}

}  // namespace
}  // namespace halvane::display
