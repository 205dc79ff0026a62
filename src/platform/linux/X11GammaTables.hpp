#pragma once
// X11GammaTables: the GammaTables of an X11 desktop, through the XRandR gamma ramps of the CRTCs.
//
// A display's tables are those of the CRTCs that show it (X11DisplayServer::crtcsOf): read from the first,
// written to every one (a monitor spread over several CRTCs gets one picture). Hardware ramps are 16-bit
// and commonly 256 entries long, some drivers 1024 or 4096:
// - read: entry v becomes v / 65535; a ramp longer than the capacity (or than kMaxEntries) is resampled
//   linearly to that many entries, a shorter one is returned as it is;
// - write: the table is resampled linearly to the ramp's length when the lengths differ, and each entry
//   becomes round(x * 65535).
// A table read and written back unchanged leaves a ramp of the same length exactly as it was.
//
// Results: an ID the display server does not list is unknownDisplay; a capacity below kMinEntries or a
// table that is not well formed is illegalArgument (nothing is written); a display no CRTC shows (a
// virtual monitor, a disabled output) or whose CRTC has a ramp of fewer than 2 entries (the driver offers
// no gamma) is unsupported; an X error or a lost connection is failure.
//
// Threads: the backend has an X connection of its own, used under its lock; callable from any thread.
// Calls are synchronous, one or two round trips.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/GammaTables.hpp"
#include "platform/linux/X11Connection.hpp"
#include "platform/linux/X11DisplayServer.hpp"

namespace halvane::platform {

class X11GammaTables final : public GammaTables {
public:
    // Opens a connection of its own to the display server's X display; nullptr (reason in *error) when
    // that fails.
    static std::unique_ptr<X11GammaTables> open(std::shared_ptr<const X11DisplayServer> displays,
                                                std::string* error = nullptr);

    ReadResult read(DisplayID display, std::size_t capacity) override;
    GammaError write(DisplayID display, const GammaTable& table) override;

    // The conversions, without X.
    // A hardware ramp as `entries` floats (linear resampling when the lengths differ).
    static std::vector<float> fromHardware(std::span<const std::uint16_t> ramp, std::size_t entries);
    // A channel as a hardware ramp of `size` entries.
    static std::vector<std::uint16_t> toHardware(std::span<const float> channel, std::size_t size);

private:
    X11GammaTables(std::shared_ptr<const X11DisplayServer> displays, std::unique_ptr<X11Connection> connection);

    std::shared_ptr<const X11DisplayServer> displays_;
    std::unique_ptr<X11Connection> connection_;
};

}  // namespace halvane::platform
