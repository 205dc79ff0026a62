// The Qt overlay window painted offscreen: the feathered hole at a few spreads, saved as PNG under
// <build>/tests/renders for a person to look at, with a few coarse checks of the tint around the hole.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cstdio>
#include <vector>

#include "display/FeatheredHoleOverlay.hpp"
#include "platform/linux/QtFeatherMask.hpp"
#include "platform/linux/QtOverlaySurface.hpp"
#include "support/qt/QtTestApp.hpp"

using namespace halvane;
using platform::Rect;

namespace {

const Rect kScreen{0, 0, 960, 540};
const Rect kHole{300, 150, 360, 240};

QImage render(double spread, double tint) {
    platform::OverlaySurface::Style style;
    style.level = platform::OverlaySurface::Level::floating;
    platform::QtOverlayWindow window(style, kScreen);
    window.setAlpha(1.0);
    window.setTintOpacity(tint);
    window.setMask(display::FeatheredHoleOverlay::makeFeatherMask(kScreen.size(), kHole, spread, 1.0), 0.0);
    return window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

TEST(QtOverlayRender, FeatheredHoleAtSeveralSpreadsIsSavedForALook) {
    const std::vector<double> spreads{0.0, 0.2, 0.5, 1.0};
    QImage sheet(static_cast<int>(kScreen.width), static_cast<int>(kScreen.height * spreads.size()),
                 QImage::Format_ARGB32);
    sheet.fill(Qt::white);  // what lies below, so the tint shows
    QPainter painter(&sheet);
    for (std::size_t i = 0; i < spreads.size(); ++i) {
        const QImage image = render(spreads[i], 0.75);
        ASSERT_EQ(image.size(), QSize(960, 540));
        if (spreads[i] <= 0.2) {
            // Far outside the hole: the full tint (0.75); the hole's centre: clear. Softer spreads blur the
            // hole over much of the screen, as they should.
            EXPECT_NEAR(qAlpha(image.pixel(5, 5)), 191, 3) << spreads[i];
            EXPECT_LE(qAlpha(image.pixel(480, 270)), 12) << spreads[i];
        }
        char name[64];
        std::snprintf(name, sizeof name, "feathered-hole-spread-%.2f.png", spreads[i]);
        const auto path = fakes::qtTestOutputFolder() / name;
        EXPECT_TRUE(image.save(QString::fromStdString(path.string())));
        painter.drawImage(QPointF(0, kScreen.height * static_cast<double>(i)), image);
    }
    painter.end();
    EXPECT_TRUE(sheet.save(QString::fromStdString((fakes::qtTestOutputFolder() / "feathered-hole-sheet.png").string())));
}

TEST(QtOverlayRender, ASofterSpreadWidensTheEdge) {
    // Just inside the hole's left edge: a harder edge leaves it clearer.
    const QImage hard = render(0.0, 1.0);
    const QImage soft = render(0.5, 1.0);
    EXPECT_LT(qAlpha(hard.pixel(310, 270)), qAlpha(soft.pixel(310, 270)));
}

TEST(QtOverlayRender, WithoutAMaskNothingIsTintedAndWithoutOneSetAllIs) {
    platform::OverlaySurface::Style style;
    platform::QtOverlayWindow window(style, kScreen);
    window.setAlpha(0.5);
    QImage whole = window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_NEAR(qAlpha(whole.pixel(480, 270)), 128, 2);
    window.setMask(std::nullopt, 0.0);
    QImage none = window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(none.pixel(480, 270)), 0);
}

TEST(QtFeatherMask, CoverageIsOpaqueOutsideAndClearInsideTheHole) {
    platform::OverlaySurface::FeatherMask mask{200, 100, {50, 25, 100, 50}, 4.0, 0.0};
    const QImage coverage = platform::renderFeatherMask(mask);
    ASSERT_EQ(coverage.format(), QImage::Format_Alpha8);
    EXPECT_EQ(coverage.constScanLine(0)[0], 255);
    EXPECT_EQ(coverage.constScanLine(50)[100], 0);
    EXPECT_TRUE(platform::renderFeatherMask({0, 100, {}, 0, 0}).isNull());
}
