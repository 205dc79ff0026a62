#include "platform/linux/QtFeatherMask.hpp"

#include "platform/linux/QtBoxBlur.hpp"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <list>
#include <mutex>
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

// The blur as three box passes, the raster's own longer side limiting it.
std::array<int, 3> boxesFor(const OverlaySurface::FeatherMask& mask) {
    const double sigma = std::min(mask.blurSigma, static_cast<double>(std::max(mask.pixelWidth, mask.pixelHeight)));
    return boxesForGauss(sigma);
}

// How far (raster pixels) the blur carries a value: the radii of the three passes added up.
int blurReach(const OverlaySurface::FeatherMask& mask) {
    if (!(mask.blurSigma > 0.5)) return 0;
    int reach = 0;
    for (int box : boxesFor(mask)) reach += std::max(0, (box - 1) / 2);
    return reach;
}

// Masks of one shape (raster, hole size, corners, blur) whose holes lie at least `margin` raster pixels
// inside every edge are the same raster moved: the clamped edges never come into play.
bool sameShape(const OverlaySurface::FeatherMask& a, const OverlaySurface::FeatherMask& b) {
    return a.pixelWidth == b.pixelWidth && a.pixelHeight == b.pixelHeight && a.hole.width == b.hole.width &&
           a.hole.height == b.hole.height && a.cornerRadius == b.cornerRadius && a.blurSigma == b.blurSigma;
}

bool clearOfEdges(const OverlaySurface::FeatherMask& mask, double margin) {
    return mask.hole.x >= margin && mask.hole.y >= margin && mask.hole.x + mask.hole.width <= mask.pixelWidth - margin &&
           mask.hole.y + mask.hole.height <= mask.pixelHeight - margin;
}

// Enough for the sections of two displays and a few windows.
constexpr std::size_t kCacheSize = 12;

struct CacheEntry {
    OverlaySurface::FeatherMask mask;
    std::shared_ptr<const FeatherCoverage> coverage;
};

std::mutex cacheMutex;
std::list<CacheEntry> cache;  // most recent first
std::atomic<int> renders{0};

std::shared_ptr<const FeatherCoverage> crop(const QImage& coverage) {
    auto out = std::make_shared<FeatherCoverage>();
    out->pixelWidth = coverage.width();
    out->pixelHeight = coverage.height();
    int left = coverage.width(), top = coverage.height(), right = -1, bottom = -1;
    for (int y = 0; y < coverage.height(); ++y) {
        const uchar* line = coverage.constScanLine(y);
        for (int x = 0; x < coverage.width(); ++x) {
            if (line[x] == 255) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right >= 0) {
        out->box = QRect(QPoint(left, top), QPoint(right, bottom));
        out->alpha = coverage.copy(out->box);
    }
    return out;
}
}  // namespace

int featherCoverageRenders() { return renders.load(); }

std::shared_ptr<const FeatherCoverage> featherCoverage(const OverlaySurface::FeatherMask& mask) {
    if (mask.pixelWidth <= 0 || mask.pixelHeight <= 0 || mask.pixelWidth > kMaxSide || mask.pixelHeight > kMaxSide) {
        return nullptr;
    }
    std::lock_guard lock(cacheMutex);
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->mask == mask) {
            cache.splice(cache.begin(), cache, it);
            return it->coverage;
        }
    }
    std::shared_ptr<const FeatherCoverage> coverage;
    const double margin = blurReach(mask) + 2.0;
    if (clearOfEdges(mask, margin)) {
        for (const CacheEntry& entry : cache) {
            if (!sameShape(entry.mask, mask) || !clearOfEdges(entry.mask, margin)) continue;
            const int dx = static_cast<int>(std::lround(mask.hole.x - entry.mask.hole.x));
            const int dy = static_cast<int>(std::lround(mask.hole.y - entry.mask.hole.y));
            auto moved = std::make_shared<FeatherCoverage>(*entry.coverage);
            moved->box.translate(dx, dy);
            if (!QRect(0, 0, mask.pixelWidth, mask.pixelHeight).contains(moved->box)) continue;
            coverage = std::move(moved);
            break;
        }
    }
    if (!coverage) {
        const QImage rendered = renderFeatherMask(mask);
        if (rendered.isNull()) return nullptr;
        ++renders;
        coverage = crop(rendered);
    }
    cache.push_front({mask, coverage});
    if (cache.size() > kCacheSize) cache.pop_back();
    return coverage;
}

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
        for (int box : boxesFor(mask)) boxBlur(value, width, height, (box - 1) / 2);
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
