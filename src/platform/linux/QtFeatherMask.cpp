#include "platform/linux/QtFeatherMask.hpp"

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

// One box pass of radius r along rows (stride 1) or columns (stride width), edges clamped.
void boxPass(const std::vector<float>& in, std::vector<float>& out, int width, int height, int r, bool rows) {
    const int lines = rows ? height : width;
    const int length = rows ? width : height;
    const std::size_t step = rows ? 1 : static_cast<std::size_t>(width);
    const float scale = 1.0f / static_cast<float>(2 * r + 1);
    std::vector<float> padded(static_cast<std::size_t>(length + 2 * r + 1));
    for (int line = 0; line < lines; ++line) {
        const std::size_t base = rows ? static_cast<std::size_t>(line) * static_cast<std::size_t>(width)
                                      : static_cast<std::size_t>(line);
        // The line with its edge values repeated r + 1 times before and r times after.
        const float first = in[base];
        const float last = in[base + static_cast<std::size_t>(length - 1) * step];
        std::size_t p = 0;
        for (int i = 0; i <= r; ++i) padded[p++] = first;
        for (int i = 0; i < length; ++i) padded[p++] = in[base + static_cast<std::size_t>(i) * step];
        for (int i = 0; i < r; ++i) padded[p++] = last;
        float sum = 0.0f;
        for (std::size_t i = 0; i < static_cast<std::size_t>(2 * r + 1); ++i) sum += padded[i];
        for (int i = 0; i < length; ++i) {
            const std::size_t j = static_cast<std::size_t>(i);
            sum += padded[j + static_cast<std::size_t>(2 * r + 1)] - padded[j];
            out[base + j * step] = sum * scale;
        }
    }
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
        std::vector<float> scratch(value.size());
        for (int box : boxesForGauss(sigma)) {
            const int r = std::max(0, (box - 1) / 2);
            boxPass(value, scratch, width, height, r, true);
            boxPass(scratch, value, width, height, r, false);
        }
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
