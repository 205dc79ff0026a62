#pragma once
// WindowEnumerator: the on-screen application windows of other processes, front to back, each tagged with
// the display under its centre. Gaze summoning uses it to pick the window to bring forward on the display
// looked at, focus dimming to find the windows of a display.
//
// A window is listed only when it is on the normal layer, its owner is known and is not this program, it
// is more than 1 x 1 point (strictly, in both directions), and its centre lies on an active display (a
// window centred in the gap between two displays is left out). Nothing is cached: each call reads the
// window list anew. An unreadable window list gives an empty list.
//
// Used on the main strand. The ports passed in must outlive the enumerator.

#include <optional>
#include <vector>

#include "attention/DesktopQueries.hpp"
#include "attention/WindowInfo.hpp"
#include "platform/DisplayServer.hpp"
#include "platform/WindowServer.hpp"

namespace halvane::attention {

class WindowEnumerator {
public:
    // Windows must be strictly larger than this in both directions to be listed.
    static constexpr double kMinimumWindowExtent = 1.0;

    WindowEnumerator(const platform::WindowServer& windows, const platform::DisplayServer& displays,
                     platform::ProcessID ownPID = currentProcessID());

    // The listed windows, front to back; with a display, only those whose centre lies on it.
    std::vector<WindowInfo> windows(std::optional<platform::DisplayID> on = std::nullopt) const;

    // Of the windows of `windows(on)`, the one whose bounds cover the largest area of `rect`; among equal
    // areas the one nearest the front; none when no window overlaps it.
    std::optional<WindowInfo> frontmostWindow(const platform::Rect& rect,
                                              std::optional<platform::DisplayID> on = std::nullopt) const;

private:
    const platform::WindowServer& windowServer_;
    const platform::DisplayServer& displays_;
    platform::ProcessID ownPID_;
};

}  // namespace halvane::attention
