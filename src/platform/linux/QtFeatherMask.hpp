#pragma once
// Renders an overlay's feathered-hole mask with QPainter: an 8-bit coverage raster (Format_Alpha8) that is
// opaque where the tint is drawn and clear inside the hole, with a soft edge. The rounded hole is painted
// antialiased, blurred by a Gaussian (three box passes, edges clamped), then inverted into coverage.
// A null image for an empty raster.
//
// featherCoverage() is what the overlay windows use: the same raster with its fully opaque surround left
// out, rendered once per mask and kept in a small cache of the latest masks, so a hole that comes back (a
// section lit again) costs nothing, and a hole of the same size and softness that only moved (a window
// dragged), well clear of the raster's edges, is the cached raster placed at the new spot rather than
// blurred again.
//
// Threads: any; the cache takes a lock.

#include <QImage>
#include <QRect>

#include <memory>

#include "platform/OverlaySurface.hpp"

namespace halvane::platform {

QImage renderFeatherMask(const OverlaySurface::FeatherMask& mask);

// A mask's coverage raster of pixelWidth x pixelHeight: `alpha` (Format_Alpha8) holds the raster pixels
// inside `box`; every raster pixel outside `box` is fully opaque (255). An empty box: opaque everywhere.
struct FeatherCoverage {
    int pixelWidth = 0;
    int pixelHeight = 0;
    QRect box;
    QImage alpha;
};

// The coverage of `mask` (see above); null for an empty or oversized raster.
std::shared_ptr<const FeatherCoverage> featherCoverage(const OverlaySurface::FeatherMask& mask);

// For tests: how many masks featherCoverage() has rendered (blurred) since the process started.
int featherCoverageRenders();

}  // namespace halvane::platform
