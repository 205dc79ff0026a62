// The feathered-hole overlay window: mask geometry, show and hide with fades and their completions, the
// hole cross-fade, blur, screen coordinates, and a surface that can only be made later.

#include <gtest/gtest.h>

#include "display/FeatheredHoleOverlay.hpp"
#include "platform/sim/SimDisplayServer.hpp"
#include "platform/sim/SimOverlaySurface.hpp"
#include "runtime/VirtualRuntime.hpp"

namespace halvane::display {
namespace {

using platform::Rect;
using platform::Size;
using platform::sim::SimOverlaySurface;
using Level = platform::OverlaySurface::Level;
using Event = SimOverlaySurface::Record::Event;

// Heights keep the window's aspect ratio, truncated: 1440 × 1000 / 3440 = 418.6 gives 418 and 1080
// × 1000 / 1920 = 562.5 gives 562, while the 800 × 600 window at scale 1 keeps its own size.
TEST(FeatherMask, RasterSizeFollowsTheLongestSideTheDensityAndTheLowerLimit) {
    struct Row {
        Size size;
        double scale;
        int width;
        int height;
    };
    for (Row row : {Row{{3440, 1440}, 2.0, 1000, 418}, Row{{800, 600}, 1.0, 800, 600},
                    Row{{6016, 3384}, 2.0, 1203, 676}, Row{{1920, 1080}, 1.0, 1000, 562}}) {
        auto mask = FeatheredHoleOverlay::makeFeatherMask(row.size, {10, 10, 100, 100}, 0.2, row.scale);
        ASSERT_TRUE(mask) << row.size.width;
        EXPECT_EQ(mask->pixelWidth, row.width) << row.size.width;
        EXPECT_EQ(mask->pixelHeight, row.height) << row.size.width;
    }
}

// k maps window points to raster pixels for the 1000-pixel-wide raster of a 3440 window; the
// hole's shorter side, 600k ≈ 174.4, sets the expected radius and sigma at 0.08 and 0.26 of it.
TEST(FeatherMask, CornerAndSoftnessScaleWithTheHolesShorterSide) {
    auto mask = FeatheredHoleOverlay::makeFeatherMask({3440, 1440}, {100, 200, 800, 600}, 0.2, 2.0);
    ASSERT_TRUE(mask);
    const double k = 1000.0 / 3440.0;
    EXPECT_NEAR(mask->hole.x, 100 * k, 1e-9);
    EXPECT_NEAR(mask->hole.height, 600 * k, 1e-9);
    EXPECT_NEAR(mask->cornerRadius, 13.95, 0.01);
    EXPECT_NEAR(mask->blurSigma, 45.35, 0.01);
}

TEST(FeatherMask, ASoftnessOfHalfAPixelOrLessIsAHardEdge) {
    // A hole whose shorter side is 8 pixels with spread -1 (counts as 0): sigma 0.48, no blur.
    auto hard = FeatheredHoleOverlay::makeFeatherMask({800, 600}, {0, 0, 8, 20}, -1.0, 1.0);
    ASSERT_TRUE(hard);
    EXPECT_EQ(hard->blurSigma, 0.0);
    // A 10-pixel shorter side with spread 0 gives sigma 0.6, above half a pixel, so the blur
    // stays.
    auto soft = FeatheredHoleOverlay::makeFeatherMask({800, 600}, {0, 0, 10, 20}, 0.0, 1.0);
    ASSERT_TRUE(soft);
    EXPECT_NEAR(soft->blurSigma, 0.6, 1e-12);
    // A NaN spread is handled like 0 and yields the same 0.6.
    auto nanSpread = FeatheredHoleOverlay::makeFeatherMask({800, 600}, {0, 0, 10, 20}, std::nan(""), 1.0);
    ASSERT_TRUE(nanSpread);
    EXPECT_NEAR(nanSpread->blurSigma, 0.6, 1e-12);
}

// A window with a zero or NaN side yields no mask at all.
TEST(FeatherMask, NoMaskForAnEmptyOrInvalidWindowAndNegativeHolesAreStandardised) {
    EXPECT_FALSE(FeatheredHoleOverlay::makeFeatherMask({0, 0}, {0, 0, 10, 10}, 0.2, 1.0));
    EXPECT_FALSE(FeatheredHoleOverlay::makeFeatherMask({800, 0}, {0, 0, 10, 10}, 0.2, 1.0));
    EXPECT_FALSE(FeatheredHoleOverlay::makeFeatherMask({std::nan(""), 600}, {0, 0, 10, 10}, 0.2, 1.0));
    // A negative width or height moves the origin back by that much: x 110 − 100 = 10, y 120 − 100
    // = 20.
    auto mask = FeatheredHoleOverlay::makeFeatherMask({800, 600}, {110, 120, -100, -100}, 0.2, 1.0);
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->hole, (Rect{10, 20, 100, 100}));
}

TEST(FeatheredHoleScreens, WindowLocalRectIsRelativeToTheScreensTopLeftCorner) {
    // A second screen right of a 1920 x 1080 primary, top edges aligned.
    EXPECT_EQ(FeatheredHoleOverlay::windowLocalRect({2020, 100, 400, 300}, {1920, 0, 1280, 800}),
              (Rect{100, 100, 400, 300}));
    // The negative-size rect is standardised to {2020, 100, 400, 300} first, then shifted by the
    // screen origin (1920, 0).
    EXPECT_EQ(FeatheredHoleOverlay::windowLocalRect({2420, 400, -400, -300}, {1920, 0, 1280, 800}),
              (Rect{100, 100, 400, 300}));
}

class FeatheredHoleOverlayTest : public ::testing::Test {
protected:
    // Returns the surface record the factory made last, or null while none has been made.
    std::shared_ptr<const SimOverlaySurface::Record> window() {
        auto records = surfaces.records();
        return records.empty() ? nullptr : records.back();
    }

    rt::VirtualRuntime rt;
    SimOverlaySurface::Factory surfaces;
    // The last argument, 0.28, is the cross-fade length that a mask update asking for a cross-fade
    // receives.
    FeatheredHoleOverlay overlay{rt.mainStrand(), surfaces, Level::floating, 0.28};
};

TEST_F(FeatheredHoleOverlayTest, ShowFadesInOnceAndAnEngagedShowOnlyReorders) {
    overlay.setFrame({0, 0, 1920, 1080});
    overlay.show(std::nullopt, 1.5, false);
    auto w = window();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->style().level, Level::floating);
    EXPECT_TRUE(w->visible());
    // The first show fades the window in to alpha 1 over 1.5 seconds.
    EXPECT_EQ(w->fades(), (std::vector<SimOverlaySurface::Record::Fade>{{1.0, 1.5}}));

    // An engaged show only places the surface below window 77 and leaves its alpha alone.
    overlay.show(77, 1.5, true);
    EXPECT_EQ(w->belowWindow(), 77u);
    EXPECT_EQ(w->fades().size(), 1u) << "an engaged show keeps the alpha";
}

TEST_F(FeatheredHoleOverlayTest, HideTakesTheWindowAwayWhenItsFadeEndsUnlessSuperseded) {
    overlay.setFrame({0, 0, 1920, 1080});
    overlay.show(std::nullopt, 1.5, false);
    auto w = window();
    overlay.hide(0.35);
    EXPECT_EQ(w->fades().back(), (SimOverlaySurface::Record::Fade{0.0, 0.35}));
    // After 340 ms of the 0.35-second fade the window is still up; by 360 ms the fade's completion
    // has hidden it.
    rt.advance(std::chrono::milliseconds(340));
    EXPECT_TRUE(w->visible()) << "still fading";
    rt.advance(std::chrono::milliseconds(20));
    EXPECT_FALSE(w->visible());

    // A show before the hide's fade ended: the window stays, at alpha 1.
    overlay.show(std::nullopt, 1.5, false);
    overlay.hide(0.35);
    rt.advance(std::chrono::milliseconds(100));
    overlay.show(std::nullopt, 1.5, false);
    rt.advance(std::chrono::seconds(2));
    EXPECT_TRUE(w->visible());
    EXPECT_EQ(w->alpha(), 1.0);
}

TEST_F(FeatheredHoleOverlayTest, TheHoleCrossFadesOnlyWhenAskedAndTheWindowHasACrossFadeLength) {
    overlay.setFrame({0, 0, 1920, 1080});
    overlay.update({0, 0, 640, 1080}, 0.18, false, 1.0, false);
    // Only this second update asks for a cross-fade, so only its mask record carries 0.28; its
    // hole x is 640 × 1000 / 1920 ≈ 333.3 raster pixels.
    overlay.update({640, 0, 640, 1080}, 0.18, false, 1.0, true);
    auto w = window();
    auto masks = w->masks();
    ASSERT_EQ(masks.size(), 2u);
    EXPECT_EQ(masks[0].crossfadeSeconds, 0.0);
    EXPECT_EQ(masks[1].crossfadeSeconds, 0.28);
    EXPECT_NEAR(masks[1].mask->hole.x, 640 * 1000.0 / 1920.0, 1e-9);

    // An overlay built with a cross-fade length of 0 records 0 even when asked to cross-fade.
    FeatheredHoleOverlay instant{rt.mainStrand(), surfaces, Level::normal, 0.0};
    instant.setFrame({0, 0, 1920, 1080});
    instant.update({0, 0, 640, 1080}, 0.2, false, 1.0, true);
    EXPECT_EQ(window()->mask()->crossfadeSeconds, 0.0);
}

TEST_F(FeatheredHoleOverlayTest, AZeroSizedWindowGetsNoMaskSoNoTintIsDrawn) {
    // No setFrame has been made, so the window's size is zero: the surface still gets a mask
    // update, but one with no mask inside.
    overlay.update({0, 0, 10, 10}, 0.2, false, 1.0, false);
    auto mask = window()->mask();
    ASSERT_TRUE(mask);
    EXPECT_FALSE(mask->mask);
}

TEST_F(FeatheredHoleOverlayTest, BlurFollowsTheSwitch) {
    overlay.setFrame({0, 0, 1920, 1080});
    overlay.update({0, 0, 640, 1080}, 0.2, true, 1.0, false);
    auto w = window();
    EXPECT_TRUE(w->blurBehind());
    overlay.update({0, 0, 640, 1080}, 0.2, false, 1.0, false);
    EXPECT_FALSE(w->blurBehind());
    overlay.update({0, 0, 640, 1080}, 0.2, true, 1.0, false);
    EXPECT_TRUE(w->blurBehind());
    // One setBlurBehind event per update; each of the three updates here changes the value.
    EXPECT_EQ(w->count(Event::setBlurBehind), 3u);
}

TEST_F(FeatheredHoleOverlayTest, ASurfaceMadeLateIsBroughtToTheAskedState) {
    // While the factory refuses to make a surface, the frame, mask, blur, tint and show requests
    // leave no record.
    surfaces.setRefuse(true);  // no compositor yet
    overlay.setFrame({0, 0, 1920, 1080});
    overlay.update({0, 0, 640, 1080}, 0.2, true, 1.0, false);
    overlay.setDimOpacity(0.75);
    overlay.show(std::nullopt, 1.5, false);
    EXPECT_TRUE(surfaces.records().empty());

    surfaces.setRefuse(false);
    // Once a surface can be made, this show creates it and applies every earlier request: frame,
    // tint 0.75, mask, blur and alpha 1, even though an engaged show on its own would keep the
    // alpha.
    overlay.show(std::nullopt, 1.5, true);
    auto w = window();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->frame(), (Rect{0, 0, 1920, 1080}));
    EXPECT_EQ(w->tintOpacity(), 0.75);
    ASSERT_TRUE(w->mask() && w->mask()->mask);
    EXPECT_TRUE(w->blurBehind());
    EXPECT_EQ(w->alpha(), 1.0);
    EXPECT_TRUE(w->visible());
}

}  // namespace
}  // namespace halvane::display
