/*
 * Blurs a row-major float raster in place with one running-sum box pass along its rows and then
 * one along its columns. The row pass writes into a scratch copy the size of the raster, and the
 * column pass writes back into the raster.
 */
#include "platform/linux/QtBoxBlur.hpp"

#include <cstddef>

namespace halvane::platform {

namespace {

// One box pass of radius r along rows (step 1) or columns (step width), edges clamped.
void boxPass(const std::vector<float>& in, std::vector<float>& out, int width, int height, int r, bool rows) {
    const int lines = rows ? height : width;
    const int length = rows ? width : height;
    const std::size_t step = rows ? 1 : static_cast<std::size_t>(width);
    const std::size_t window = static_cast<std::size_t>(2 * r + 1);
    const float scale = 1.0f / static_cast<float>(window);
    // Each line is padded to length + 2r + 1 values: r + 1 copies of the first value, the line
    // itself, then r copies of the last value.
    std::vector<float> padded(static_cast<std::size_t>(length) + window);
    for (int line = 0; line < lines; ++line) {
        const std::size_t base = rows ? static_cast<std::size_t>(line) * static_cast<std::size_t>(width)
                                      : static_cast<std::size_t>(line);
        // The line with its edge values repeated r + 1 times before and r times after.
        const float first = in[base];
        const float last = in[base + static_cast<std::size_t>(length - 1) * step];
        std::size_t p = 0;
        // The extra leading copy is there because the running sum drops padded[j] before output j
        // is written. Trace with r = 1: the first sum is f + f + v0, and step 0 swaps the first f
        // for v1, giving f + v0 + v1, the window centred on v0.
        for (int i = 0; i <= r; ++i) padded[p++] = first;
        for (int i = 0; i < length; ++i) padded[p++] = in[base + static_cast<std::size_t>(i) * step];
        for (int i = 0; i < r; ++i) padded[p++] = last;
        float sum = 0.0f;
        for (std::size_t i = 0; i < window; ++i) sum += padded[i];
        // Each step costs one add and one subtract, whatever r is, so a pass runs in O(width ×
        // height).
        for (int i = 0; i < length; ++i) {
            const std::size_t j = static_cast<std::size_t>(i);
            sum += padded[j + window] - padded[j];
            out[base + j * step] = sum * scale;
        }
    }
}

}  // namespace

void boxBlur(std::vector<float>& raster, int width, int height, int r) {
    // A non-positive radius or size leaves the raster as it is. Otherwise the raster must hold at
    // least width × height values.
    if (r <= 0 || width <= 0 || height <= 0) return;
    std::vector<float> scratch(raster.size());
    boxPass(raster, scratch, width, height, r, true);
    boxPass(scratch, raster, width, height, r, false);
}

}  // namespace halvane::platform
