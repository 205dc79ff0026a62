// The Qt overlay window paints only what changes on screen (offscreen platform): a call that changes
// nothing and a move paint nothing, a new hole repaints the boxes of the old and the new hole and not the
// window, a fade changes the window's opacity without a paint, a hidden window gives its pixels back, and
// a moved hole of the same shape is placed rather than blurred again.
#include <gtest/gtest.h>

#include <QBackingStore>
#include <QCoreApplication>

#include <algorithm>
#include <cmath>

#include "display/FeatheredHoleOverlay.hpp"
#include "platform/linux/QtFeatherMask.hpp"
#include "platform/linux/QtOverlaySurface.hpp"
#include "support/qt/QtTestApp.hpp"

using namespace halvane;
using platform::QtOverlayWindow;
using platform::Rect;

namespace {

const Rect kScreen{0, 0, 1600, 900};

std::optional<platform::OverlaySurface::FeatherMask> maskFor(Rect hole, double spread = 0.2) {
    return display::FeatheredHoleOverlay::makeFeatherMask(kScreen.size(), hole, spread, 1.0);
}

void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

struct ShownWindow {
    ShownWindow() {
        style.level = platform::OverlaySurface::Level::floating;
        window = std::make_unique<QtOverlayWindow>(style, kScreen);
        window->setTintOpacity(0.75);
        window->setMask(maskFor({100, 100, 400, 300}), 0.0);
        window->orderFront();
        window->fadeAlpha(1.0, 0.0);
        settle();
    }
    platform::OverlaySurface::Style style;
    std::unique_ptr<QtOverlayWindow> window;
};

}  // namespace

TEST(QtOverlayRepaint, CallsThatChangeNothingAndMovesPaintNothing) {
    ShownWindow shown;
    QtOverlayWindow& w = *shown.window;
    ASSERT_GE(w.repaints(), 1u);
    const auto before = w.repaints();
    w.setTintOpacity(0.75);
    w.setMask(maskFor({100, 100, 400, 300}), 0.28);
    w.setFrame(kScreen);
    w.setFrame({40, 30, kScreen.width, kScreen.height});  // moved, same size
    settle();
    EXPECT_EQ(w.repaints(), before);
}

TEST(QtOverlayRepaint, ANewHoleRepaintsTheTwoHoleBoxesOnly) {
    ShownWindow shown;
    QtOverlayWindow& w = *shown.window;
    const auto before = w.repaints();
    w.setMask(maskFor({900, 500, 400, 300}), 0.0);
    settle();
    ASSERT_EQ(w.repaints(), before + 1);
    const QRegion painted = w.lastPainted();
    EXPECT_TRUE(painted.contains(QRect(100, 100, 400, 300)));
    EXPECT_TRUE(painted.contains(QRect(900, 500, 400, 300)));
    // The corners far from both holes keep their flat tint: not repainted.
    EXPECT_FALSE(painted.contains(QPoint(1590, 10)));
    EXPECT_FALSE(painted.contains(QPoint(10, 890)));
    EXPECT_LT(painted.boundingRect().width() * 1.0 * painted.boundingRect().height(),
              2.0 * kScreen.width * kScreen.height);

    // A new tint strength changes every pixel.
    w.setTintOpacity(0.5);
    settle();
    EXPECT_EQ(w.lastPainted().boundingRect(), QRect(0, 0, 1600, 900));
}

TEST(QtOverlayRepaint, AFadeChangesTheWindowsOpacityWithoutAPaint) {
    ShownWindow shown;
    QtOverlayWindow& w = *shown.window;
    const auto before = w.repaints();
    w.fadeAlpha(0.0, 0.0);
    settle();
    EXPECT_DOUBLE_EQ(w.windowOpacity(), 0.0);
    EXPECT_DOUBLE_EQ(w.alpha(), 0.0);
    w.fadeAlpha(1.0, 10.0);  // runs on: only the opacity moves
    settle();
    EXPECT_TRUE(w.animating());
    EXPECT_EQ(w.repaints(), before);
}

TEST(QtOverlayRepaint, AHiddenWindowGivesItsPixelsBackAndPaintsOnceWhenShownAgain) {
    ShownWindow shown;
    QtOverlayWindow& w = *shown.window;
    ASSERT_TRUE(w.backingStore());
    EXPECT_EQ(w.backingStore()->size(), QSize(1600, 900));
    w.orderOut();
    settle();
    EXPECT_LE(w.backingStore()->size().width() * w.backingStore()->size().height(), 1);
    const auto before = w.repaints();
    w.orderFront();
    settle();
    EXPECT_EQ(w.backingStore()->size(), QSize(1600, 900));
    EXPECT_EQ(w.repaints(), before + 1);
}

TEST(QtFeatherMask, AMovedHoleOfTheSameShapeIsPlacedNotBlurredAgain) {
    const int renders = platform::featherCoverageRenders();
    // A hard edge (spread 0: the blur reaches 3 x 0.06 x 300 pixels) keeps these holes clear of the edges.
    const auto first = maskFor({300, 200, 400, 300}, 0.0);
    const auto moved = maskFor({460, 280, 400, 300}, 0.0);  // 100 x 50 raster pixels further (scale 0.625)
    ASSERT_TRUE(first && moved);
    const auto a = platform::featherCoverage(*first);
    const auto b = platform::featherCoverage(*moved);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(platform::featherCoverageRenders(), renders + 1);
    EXPECT_EQ(b->box.topLeft() - a->box.topLeft(), QPoint(100, 50));
    // The placed raster matches a fresh rendering of the moved mask.
    const QImage fresh = platform::renderFeatherMask(*moved);
    int worst = 0;
    for (int y = b->box.top(); y <= b->box.bottom(); y += 7) {
        for (int x = b->box.left(); x <= b->box.right(); x += 7) {
            const int placed = b->alpha.constScanLine(y - b->box.top())[x - b->box.left()];
            worst = std::max(worst, std::abs(placed - fresh.constScanLine(y)[x]));
        }
    }
    EXPECT_LE(worst, 1);

    // A hole at the edge (a section) is rendered: the clamped edge changes its raster.
    const auto atEdge = maskFor({0, 0, 400, 300}, 0.0);
    ASSERT_TRUE(platform::featherCoverage(*atEdge));
    EXPECT_EQ(platform::featherCoverageRenders(), renders + 2);
    // A mask seen before comes from the cache.
    platform::featherCoverage(*first);
    EXPECT_EQ(platform::featherCoverageRenders(), renders + 2);
}

TEST(QtOverlayRepaint, ACrossFadeStartsFromTheOldHoleAndEndsOnTheNewOne) {
    ShownWindow shown;
    QtOverlayWindow& w = *shown.window;
    w.setMask(maskFor({900, 500, 400, 300}), 10.0);
    ASSERT_TRUE(w.animating());
    settle();
    // Its first frame is the old hole, the new one still tinted (0.75 of 255).
    QImage frame = w.composedGrab();
    EXPECT_LE(qAlpha(frame.pixel(300, 250)), 12);
    EXPECT_NEAR(qAlpha(frame.pixel(1100, 650)), 191, 3);
    EXPECT_NEAR(qAlpha(frame.pixel(1590, 10)), 191, 3);
    // Taken away, it ends where it was going.
    w.orderOut();
    EXPECT_FALSE(w.animating());
    frame = w.composedGrab();
    EXPECT_NEAR(qAlpha(frame.pixel(300, 250)), 191, 3);
    EXPECT_LE(qAlpha(frame.pixel(1100, 650)), 12);
}

// The compositing manager blends a cross-fade: the window under both holes shows the lesser tint, two small
// windows over the holes add what the old and the new mask tint more; at any progress the sum is the
// linear blend of the two masks, soft edges included, and the window itself paints the new hole's box at
// the start and the old one's at the end, nothing in between.
TEST(QtOverlayRepaint, ACrossFadeIsTheLinearBlendOfBothMasksAndPaintsEachBoxOnce) {
    ShownWindow shown;
    QtOverlayWindow& w = *shown.window;
    const QImage before = w.composedGrab();
    ShownWindow target;
    target.window->setMask(maskFor({900, 500, 400, 300}), 0.0);
    settle();
    const QImage after = target.window->composedGrab();

    const auto paints = w.repaints();
    w.setMask(maskFor({900, 500, 400, 300}), 10.0);
    settle();
    ASSERT_TRUE(w.crossfading());
    EXPECT_EQ(w.repaints(), paints + 1);
    EXPECT_TRUE(w.lastPainted().boundingRect().contains(QRect(900, 500, 400, 300)));
    EXPECT_FALSE(w.lastPainted().contains(QPoint(300, 250))) << "the old hole is not painted at the start";
    // The window alone: both holes clear.
    const QImage under = w.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_LE(qAlpha(under.pixel(300, 250)), 12);
    EXPECT_LE(qAlpha(under.pixel(1100, 650)), 12);

    for (double blend : {0.0, 0.3, 0.5, 1.0}) {
        const QImage mixed = w.composedGrab(blend);
        int worst = 0;
        for (int y = 5; y < 900; y += 9) {
            for (int x = 5; x < 1600; x += 9) {
                const double want = (1.0 - blend) * qAlpha(before.pixel(x, y)) + blend * qAlpha(after.pixel(x, y));
                worst = std::max(worst, static_cast<int>(std::lround(std::abs(qAlpha(mixed.pixel(x, y)) - want))));
            }
        }
        EXPECT_LE(worst, 2) << "blend " << blend;
    }

    const auto grabbed = w.repaints();  // a grab paints too
    for (int i = 0; i < 5; ++i) settle();
    EXPECT_EQ(w.repaints(), grabbed) << "no frames: the opacities of the small windows move";
    // Another mask ends the blend at once: the old box painted, then the two boxes of the change.
    w.setMask(maskFor({100, 100, 400, 300}), 0.0);
    EXPECT_FALSE(w.crossfading());
    settle();
    EXPECT_EQ(w.repaints(), grabbed + 1) << "one paint of the boxes";
    const QImage back = w.composedGrab();
    EXPECT_EQ(qAlpha(back.pixel(300, 250)), qAlpha(before.pixel(300, 250)));
    EXPECT_EQ(qAlpha(back.pixel(1100, 650)), qAlpha(before.pixel(1100, 650)));
}

// The mask's raster is stretched over the window bilinearly, pixel centres matched, as each row is needed
// (no image of the box is kept): what the window shows is that stretch at the tint's strength.
TEST(QtOverlayRepaint, AStretchedMaskShowsTheBilinearStretchOfItsRaster) {
    ShownWindow shown;  // 1600 x 900 points: a raster of 1000 x 562 pixels
    QtOverlayWindow& w = *shown.window;
    const auto mask = maskFor({100, 100, 400, 300}, 0.0);  // a hard edge: a steep ramp shows any shift
    ASSERT_TRUE(mask);
    w.setMask(mask, 0.0);
    // The raster the window uses (from the cache: it may be an earlier rendering of the same shape, placed).
    const auto raster = platform::featherCoverage(*mask);
    ASSERT_TRUE(raster);
    ASSERT_EQ(QSize(raster->pixelWidth, raster->pixelHeight), QSize(1000, 562));
    auto at = [&](int x, int y) {
        if (!raster->box.contains(x, y)) return 255.0;
        return static_cast<double>(raster->alpha.constScanLine(y - raster->box.top())[x - raster->box.left()]);
    };
    auto stretched = [&](int x, int y) {
        const double u = std::clamp((x + 0.5) * 1000.0 / 1600.0 - 0.5, 0.0, 999.0);
        const double v = std::clamp((y + 0.5) * 562.0 / 900.0 - 0.5, 0.0, 561.0);
        const int x0 = static_cast<int>(u), y0 = static_cast<int>(v);
        const int x1 = std::min(x0 + 1, 999), y1 = std::min(y0 + 1, 561);
        const double fx = u - x0, fy = v - y0;
        return (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
    };
    const QImage image = w.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    int worst = 0;
    for (int y = 0; y < 900; y += 7) {
        for (int x = 0; x < 1600; x += 5) {
            const double want = 0.75 * stretched(x, y);
            worst = std::max(worst, static_cast<int>(std::lround(std::abs(qAlpha(image.pixel(x, y)) - want))));
        }
    }
    EXPECT_LE(worst, 2);
}
