// The box blur shared by the UI kit's shadows and the overlay's feathered hole, on small rasters whose
// means can be worked out by hand.
#include <gtest/gtest.h>

#include <vector>

#include "platform/linux/QtBoxBlur.hpp"

using halvane::platform::boxBlur;

TEST(QtBoxBlur, APointSpreadsEvenlyOverItsSquare) {
    // 5 x 5, one 9 in the middle, radius 1: the 3 x 3 square around it holds 1 each, the rest stays 0.
    std::vector<float> raster(25, 0.0f);
    raster[12] = 9.0f;
    boxBlur(raster, 5, 5, 1);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 5; ++x) {
            const bool inSquare = x >= 1 && x <= 3 && y >= 1 && y <= 3;
            EXPECT_NEAR(raster[static_cast<std::size_t>(y * 5 + x)], inSquare ? 1.0f : 0.0f, 1e-5f) << x << "," << y;
        }
    }
}

TEST(QtBoxBlur, ValuesOutsideTheRasterAreTheEdgeValues) {
    // A flat raster stays flat up to its edges: nothing dark leaks in from outside.
    std::vector<float> flat(12, 4.0f);
    boxBlur(flat, 4, 3, 2);
    for (float v : flat) EXPECT_NEAR(v, 4.0f, 1e-5f);

    // One row: the last value counts again for the places past the end.
    std::vector<float> row{0.0f, 0.0f, 0.0f, 9.0f};
    boxBlur(row, 4, 1, 1);
    EXPECT_NEAR(row[1], 0.0f, 1e-5f);
    EXPECT_NEAR(row[2], 3.0f, 1e-5f);
    EXPECT_NEAR(row[3], 6.0f, 1e-5f);

    // A radius wider than the raster: the window is mostly the repeated edges.
    std::vector<float> pair{0.0f, 11.0f};
    boxBlur(pair, 2, 1, 5);
    EXPECT_NEAR(pair[0], 5.0f, 1e-4f);  // 6 x 0 (x <= 0) and 5 x 11 (x >= 1), over 11
    EXPECT_NEAR(pair[1], 6.0f, 1e-4f);  // 5 x 0 and 6 x 11, over 11
}

TEST(QtBoxBlur, ANullRadiusOrAnEmptyRasterChangesNothing) {
    std::vector<float> raster{1.0f, 2.0f, 3.0f, 4.0f};
    boxBlur(raster, 2, 2, 0);
    EXPECT_EQ(raster, (std::vector<float>{1.0f, 2.0f, 3.0f, 4.0f}));
    std::vector<float> empty;
    boxBlur(empty, 0, 0, 3);
    EXPECT_TRUE(empty.empty());
}
