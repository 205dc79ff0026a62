/*
 * Implements the shared desktop helpers: this process's ID, the first few active displays paired
 * with their bounds, and a check that a rectangle holds only finite coordinates.
 */
#include "attention/DesktopQueries.hpp"

#include <unistd.h>

#include <cmath>

namespace halvane::attention {

platform::ProcessID currentProcessID() {
    return static_cast<platform::ProcessID>(::getpid());
}

std::vector<std::pair<platform::DisplayID, platform::Rect>> activeDisplayBounds(
    const platform::DisplayServer& displays, std::size_t limit) {
    std::vector<std::pair<platform::DisplayID, platform::Rect>> result;
    std::vector<platform::DisplayID> ids = displays.activeDisplays();
    // Truncating the ID list before the lookups means a display that vanished leaves a gap rather
    // than letting a display past the limit take its place.
    if (ids.size() > limit) ids.resize(limit);
    for (platform::DisplayID id : ids) {
        if (auto info = displays.display(id)) result.emplace_back(id, info->bounds);
    }
    return result;
}

bool isFinite(const platform::Rect& rect) {
    return std::isfinite(rect.x) && std::isfinite(rect.y) && std::isfinite(rect.width) &&
           std::isfinite(rect.height);
}

}  // namespace halvane::attention
