/*
 * Lists other processes' on-screen windows in window-list order, filtered and tagged with the
 * display under their centre, and picks from that list the window covering most of a rectangle.
 */
#include "attention/WindowEnumerator.hpp"

namespace halvane::attention {

WindowEnumerator::WindowEnumerator(const platform::WindowServer& windows,
                                   const platform::DisplayServer& displays, platform::ProcessID ownPID)
    : windowServer_(windows), displays_(displays), ownPID_(ownPID) {}

std::vector<WindowInfo> WindowEnumerator::windows(std::optional<platform::DisplayID> on) const {
    std::vector<WindowInfo> result;
    const auto list = windowServer_.onScreenWindows(platform::WindowListDetail::full);
    if (!list) return result;
    for (const platform::WindowListEntry& entry : *list) {
        if (entry.layer != platform::kNormalWindowLayer) continue;
        if (!isFinite(entry.bounds)) continue;
        if (!entry.ownerPID) continue;
        if (*entry.ownerPID == ownPID_) continue;
        // Both extents must exceed 1 point, so a window 1.0 wide and 300 high is dropped.
        if (!(entry.bounds.width > kMinimumWindowExtent) || !(entry.bounds.height > kMinimumWindowExtent))
            continue;
        // The display is looked up at the window's centre, so a window straddling two displays
        // belongs to the one holding its middle.
        const auto display = displays_.displayAt({entry.bounds.midX(), entry.bounds.midY()});
        if (!display) continue;
        if (on && *display != *on) continue;
        result.push_back(WindowInfo{entry.windowNumber, *entry.ownerPID, entry.ownerName, entry.title,
                                    entry.bounds, *display});
    }
    return result;
}

std::optional<WindowInfo> WindowEnumerator::frontmostWindow(const platform::Rect& rect,
                                                            std::optional<platform::DisplayID> on) const {
    std::optional<WindowInfo> best;
    // Starting at 0 with a strict comparison means only overlaps of positive area can win, and
    // among equal areas the first one met, the frontmost, stays.
    double bestArea = 0.0;
    for (WindowInfo& window : windows(on)) {
        const platform::Rect overlap = window.bounds.intersection(rect);
        if (overlap.isEmpty()) continue;
        const double area = overlap.width * overlap.height;
        if (area > bestArea) {  // strictly larger: among equal areas the front one stays
            bestArea = area;
            best = std::move(window);
        }
    }
    return best;
}

}  // namespace halvane::attention
