#pragma once
// The box blur under the Qt painting code (the UI kit's soft shadows, the overlay's feathered hole): a
// raster of floats, one per pixel, row after row, blurred along its rows and then its columns. Values
// outside the raster count as the nearest edge value. A few passes in a row come close to a Gaussian.

#include <vector>

namespace halvane::platform {

// One box pass of radius `r` along the rows, then one along the columns, of a `width` x `height` raster:
// each value becomes the mean of the 2r + 1 values around it. r <= 0 leaves the raster as it is.
void boxBlur(std::vector<float>& raster, int width, int height, int r);

}  // namespace halvane::platform
