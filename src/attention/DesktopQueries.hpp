#pragma once
// Small helpers the attention monitors share when they read the desktop through the ports.

#include <cstddef>
#include <utility>
#include <vector>

#include "platform/DisplayServer.hpp"
#include "platform/Geometry.hpp"
#include "platform/WindowServer.hpp"

namespace halvane::attention {

// The window polls look at no more than this many active displays (the first ones in the display
// server's order); a ninth display is never counted.
inline constexpr std::size_t kMaxPolledDisplays = 8;

// The process ID of this program (getpid()): the window filters leave its own windows (popover, settings,
// overlays) out.
platform::ProcessID currentProcessID();

// The first `limit` active displays of the display server's list, with their bounds, in that order. A
// display that vanished between the two queries is left out (its place is not given to a later one).
std::vector<std::pair<platform::DisplayID, platform::Rect>> activeDisplayBounds(
    const platform::DisplayServer& displays, std::size_t limit);

// Whether every coordinate of the rectangle is a finite number (a window list entry whose bounds are
// not does not describe a window on any display).
bool isFinite(const platform::Rect& rect);

}  // namespace halvane::attention
