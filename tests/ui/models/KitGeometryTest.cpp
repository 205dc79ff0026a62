/*
 * Checks the pure layout helpers: ticks placed around a ring inside a frame rectangle, the accent
 * bar drawn beside a card, and the wording of the hero subtitle for a display count. The tick
 * tests trace exact coordinates: the ring is centred in the frame and sized by its shorter side,
 * the first tick points right, and the ticks go clockwise on screen.
 */
#include "ui/models/KitGeometry.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace halvane::ui {
namespace {

// A zero or negative count yields no ticks rather than an error.
TEST(TickRing, NothingForNoOrNegativeCounts) {
    EXPECT_TRUE(tickRing(0, 0.2, 0, {0, 0, 10, 10}).empty());
    EXPECT_TRUE(tickRing(-3, 0.2, 0, {0, 0, 10, 10}).empty());
}

TEST(TickRing, OneTickPointsRight) {
    // In a 40 by 40 frame the centre is (20, 20) with radius 20. The outer end is at x = 40, and a
    // fraction of 0.25 makes the tick 5 long, so the inner end is at x = 35.
    const auto ticks = tickRing(1, 0.25, 0, {0, 0, 40, 40});
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_DOUBLE_EQ(ticks[0].outer.x, 40);
    EXPECT_DOUBLE_EQ(ticks[0].outer.y, 20);
    EXPECT_DOUBLE_EQ(ticks[0].inner.x, 35);
    EXPECT_DOUBLE_EQ(ticks[0].inner.y, 20);
}

TEST(TickRing, ClockwiseOnScreen) {
    const auto ticks = tickRing(4, 0.5, 0, {0, 0, 40, 40});
    ASSERT_EQ(ticks.size(), 4u);
    EXPECT_NEAR(ticks[1].outer.x, 20, 1e-9);  // second tick points down (y grows downwards)
    EXPECT_NEAR(ticks[1].outer.y, 40, 1e-9);
}

TEST(TickRing, ANonSquareFrameGivesACentredRingSizedByItsShorterSide) {
    // Width 100 and height 40 from x = 10 give centre (60, 20) and radius 20. The right tick ends
    // at 78 and 69, the left at 42, and the fourth tick points up to y = 2.
    const auto ticks = tickRing(4, 0.5, 0.1, {10, 0, 100, 40});
    ASSERT_EQ(ticks.size(), 4u);
    // Radius 20, outer 18, inner 9, centred on (60, 20).
    EXPECT_NEAR(ticks[0].outer.x, 78, 1e-9);
    EXPECT_NEAR(ticks[0].inner.x, 69, 1e-9);
    EXPECT_NEAR(ticks[2].outer.x, 42, 1e-9);
    EXPECT_NEAR(ticks[3].outer.y, 2, 1e-9);
}

TEST(TickRing, FractionsZeroAndOne) {
    // With fraction 1.0 every tick runs from the centre (10, 10) to the rim.
    const auto full = tickRing(3, 1.0, 0, {0, 0, 20, 20});
    for (const auto& t : full) {
        EXPECT_DOUBLE_EQ(t.inner.x, 10);  // from the centre
        EXPECT_DOUBLE_EQ(t.inner.y, 10);
    }
    const auto dots = tickRing(3, 0.0, 0, {0, 0, 20, 20});
    for (const auto& t : dots) {
        EXPECT_DOUBLE_EQ(t.inner.x, t.outer.x);  // zero length: the round caps show dots
        EXPECT_DOUBLE_EQ(t.inner.y, t.outer.y);
    }
}

TEST(AccentBar, FollowsTheCardsHeight) {
    const RectF bar = accentBarRect({0, 0, 300, 60});
    EXPECT_EQ(bar.height, 48);
    EXPECT_EQ(bar.x, 1);
    EXPECT_EQ(bar.y, 6);
    EXPECT_EQ(bar.width, 2);
    // A card only 8 high gives a bar of height 0, not a negative one.
    EXPECT_EQ(accentBarRect({0, 0, 300, 8}).height, 0);
}

TEST(HeroSubtitle, ZeroOneAndSeveralDisplays) {
    EXPECT_EQ(heroSubtitle(0), "No external displays");
    EXPECT_EQ(heroSubtitle(1), "1 display connected");
    EXPECT_EQ(heroSubtitle(2), "2 displays connected");
    EXPECT_EQ(heroSubtitle(3), "3 displays connected");
}

}  // namespace
}  // namespace halvane::ui
