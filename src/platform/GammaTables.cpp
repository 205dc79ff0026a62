/*
 * Holds the gamma table checks and builders: toString names each GammaError for logs, isWellFormed
 * checks channel lengths and entry ranges, isUsableOriginal adds a rising-ramp test on top of it,
 * and identity builds straight ramps.
 */
#include "platform/GammaTables.hpp"

#include <cmath>

namespace halvane::platform {

const char* toString(GammaError error) {
    switch (error) {
        case GammaError::none: return "none";
        case GammaError::failure: return "failure";
        case GammaError::illegalArgument: return "illegalArgument";
        case GammaError::unknownDisplay: return "unknownDisplay";
        case GammaError::unsupported: return "unsupported";
    }
    // Reached only for a value outside the named cases, such as an integer cast to GammaError.
    return "unknown";
}

bool GammaTable::isWellFormed() const {
    const std::size_t n = red.size();
    if (n < kMinEntries || n > kMaxEntries || green.size() != n || blue.size() != n) return false;
    for (const auto* channel : {&red, &green, &blue}) {
        for (float x : *channel) {
            if (!std::isfinite(x) || x < 0.0f || x > 1.0f) return false;
        }
    }
    return true;
}

bool GammaTable::isUsableOriginal() const {
    if (!isWellFormed()) return false;
    for (const auto* channel : {&red, &green, &blue}) {
        // A channel from 0.0 to 0.002 rises less than 1/255 (about 0.0039) and is refused as flat.
        if (channel->back() - channel->front() < kOriginalTolerance) return false;  // flat, zeros, or falling
        for (std::size_t i = 1; i < channel->size(); ++i) {
            // A step may fall by less than the tolerance: 0.500 then 0.498 passes as rounding.
            if ((*channel)[i] < (*channel)[i - 1] - kOriginalTolerance) return false;
        }
    }
    return true;
}

GammaTable GammaTable::identity(std::size_t n) {
    GammaTable table;
    table.red.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        // For n = 3 this gives 0, 0.5, 1; n = 1 gives one 0 entry; n = 0 leaves every channel
        // empty.
        table.red[i] = n > 1 ? static_cast<float>(static_cast<double>(i) / static_cast<double>(n - 1)) : 0.0f;
    }
    table.green = table.red;
    table.blue = table.red;
    return table;
}

}  // namespace halvane::platform
