#include "platform/linux/QtFeatherMask.hpp"

#include "platform/linux/QtBoxBlur.hpp"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace halvane::platform {

namespace {
// Largest raster we render (a mask is stretched over its window; owners keep it near 1000 pixels).
constexpr int kMaxSide = 8192;

// Widths of three box blurs whose succession approximates a Gaussian of `sigma`.
std::array<int, 3> boxesForGauss(double sigma) {
    constexpr int n = 3;
    const double ideal = std::sqrt(12.0 * sigma * sigma / n + 1.0);
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    const double m = std::round((12.0 * sigma * sigma - n * lower * lower - 4.0 * n * lower - 3.0 * n) /
                                (-4.0 * lower - 4.0));
    std::array<int, 3> sizes{};
    for (int i = 0; i < n; ++i) sizes[static_cast<std::size_t>(i)] = i < m ? lower : upper;
    return sizes;
}
}  // namespace

QImage renderFeatherMask(const OverlaySurface::FeatherMask& mask) {
    const int width = mask.pixelWidth;
    const int height = mask.pixelHeight;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return {};

    // The hole, white on black.
    QImage hole(width, height, QImage::Format_ARGB32_Premultiplied);
    hole.fill(Qt::black);
    {
        QPainter painter(&hole);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(mask.hole.x, mask.hole.y, mask.hole.width, mask.hole.height), mask.cornerRadius,
                            mask.cornerRadius);
        painter.fillPath(path, Qt::white);
    }

    std::vector<float> value(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(hole.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            value[static_cast<std::size_t>(y * width + x)] = static_cast<float>(qRed(line[x])) / 255.0f;
        }
    }
    if (mask.blurSigma > 0.5) {
        // A blur much wider than the raster only flattens it further; capping keeps the work bounded.
        const double sigma = std::min(mask.blurSigma, static_cast<double>(std::max(width, height)));
        for (int box : boxesForGauss(sigma)) boxBlur(value, width, height, (box - 1) / 2);
    }

    // Coverage: opaque outside the hole, clear inside.
    QImage coverage(width, height, QImage::Format_Alpha8);
    for (int y = 0; y < height; ++y) {
        uchar* line = coverage.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const float v = std::clamp(value[static_cast<std::size_t>(y * width + x)], 0.0f, 1.0f);
            line[x] = static_cast<uchar>(std::lround((1.0f - v) * 255.0f));
        }
    }
    return coverage;
}

}  // namespace halvane::platform
