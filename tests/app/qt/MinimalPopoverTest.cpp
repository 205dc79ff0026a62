// Where the stand-in popover opens: under or above the tray icon, else at the pointer, always inside the
// screen's available area.

#include "app/qt/support/MinimalPopover.hpp"

#include <gtest/gtest.h>

#include <QRect>

namespace halvane::app {
namespace {

// Each row checks one case against hand-worked numbers. An icon at x 1900 on the right edge would
// centre the window at 1719, but it is clamped to 1920 − 380 = 1540. A pointer at (1900, 1070)
// moves to (1540, 880), which is 1080 − 200 in height.
TEST(MinimalPopoverPlacement, InsideTheAvailableAreaByAnchorOrPointer) {
    const QRect screen(0, 0, 1920, 1080);
    const QRect belowPanel(0, 28, 1920, 1052);  // a panel along the top
    const QSize size(380, 200);
    // One row per case: the anchor is optional, and the pointer is used only when the anchor is
    // absent or empty.
    const struct {
        const char* name;
        std::optional<QRect> anchor;
        QPoint pointer;
        QRect available;
        QRect expected;
    } rows[] = {
        {"centred under an icon in a top panel", QRect(1000, 2, 24, 24), {}, belowPanel,
         QRect(821, 32, 380, 200)},
        {"above an icon in a bottom panel", QRect(1000, 1054, 24, 24), {}, QRect(0, 0, 1920, 1050),
         QRect(821, 1054 - 6 - 200, 380, 200)},
        {"an icon at the right edge keeps the window inside", QRect(1900, 2, 20, 24), {}, belowPanel,
         QRect(1540, 32, 380, 200)},
        {"an icon at the left edge keeps the window inside", QRect(0, 2, 20, 24), {}, belowPanel,
         QRect(0, 32, 380, 200)},
        {"no anchor: at the pointer", std::nullopt, QPoint(500, 400), screen, QRect(500, 400, 380, 200)},
        {"the pointer near the bottom right corner", std::nullopt, QPoint(1900, 1070), screen,
         QRect(1540, 880, 380, 200)},
        {"an empty anchor counts as none", QRect(), QPoint(10, 10), screen, QRect(10, 10, 380, 200)},
        {"a second screen to the right", std::nullopt, QPoint(2000, 5), QRect(1920, 0, 1280, 1024),
         QRect(2000, 5, 380, 200)},
    };
    for (const auto& row : rows) {
        // The row's name goes with any failure, so the failing case can be found.
        EXPECT_EQ(popoverFrame(size, row.anchor, row.pointer, row.available), row.expected) << row.name;
    }
}

}  // namespace
}  // namespace halvane::app
