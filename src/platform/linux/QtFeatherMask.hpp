#pragma once
// Renders an overlay's feathered-hole mask with QPainter: an 8-bit coverage raster (Format_Alpha8) that is
// opaque where the tint is drawn and clear inside the hole, with a soft edge. The rounded hole is painted
// antialiased, blurred by a Gaussian (three box passes, edges clamped), then inverted into coverage.
// A null image for an empty raster.

#include <QImage>

#include "platform/OverlaySurface.hpp"

namespace halvane::platform {

QImage renderFeatherMask(const OverlaySurface::FeatherMask& mask);

}  // namespace halvane::platform
