#pragma once
// WindowInfo: one on-screen application window of another process, as the window enumerator lists it.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/DisplayServer.hpp"
#include "platform/Geometry.hpp"
#include "platform/WindowServer.hpp"

namespace halvane::attention {

struct WindowInfo {
    platform::WindowNumber windowID = 0;  // the window server's window number
    platform::ProcessID ownerPID = 0;     // process of the owning application
    std::optional<std::string> ownerName;
    std::optional<std::string> title;
    platform::Rect bounds;              // global display coordinates (top-left origin, y downwards)
    platform::DisplayID displayID = 0;  // the display containing the centre of `bounds`

    bool operator==(const WindowInfo&) const = default;
};

}  // namespace halvane::attention
