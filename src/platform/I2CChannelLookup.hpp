#pragma once
// I2CChannelLookup: finds the DDC/CI channel (I2CChannel) of an online display.
//
// onlineDisplays() lists the online displays the lookup can describe (a display it knows no location
// for is left out), in the order the system lists them. Each entry carries the display ID (the system's
// 32-bit display identifier), a location (where the display is attached: on Linux the DRM connector name,
// "DP-1" or "card0-DP-1") and the vendor and model numbers for diagnostics.
//
// channelFor(display) opens the display's external DDC/CI channel, or returns null when it has none: a
// built-in panel (eDP, LVDS, DSI), a disconnected connector, a connector that names no I2C bus. A channel
// is only ever one that the display's own connector names; a lookup never probes buses.
//
// A lookup may keep what it found (the Linux one keeps the display-to-bus mapping, which costs dozens of
// file-system reads to find): invalidate() makes it find everything afresh at the next call. The DDC/CI
// helpers call it after a failed transfer, and the hot-plug monitor whenever the display configuration
// changes.
//
// Thread: every call may be made from any thread, several at once (the DDC controller's bus workers); a call that
// finds things afresh blocks for a few file-system reads. Unsupported backends list no display.
//
// DisplayConnectors is what a lookup needs from the display server: which connector each online display
// sits on. The display server's backend implements it; tests and the simulated desk use a table.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/I2CChannel.hpp"

namespace halvane::platform {

struct DisplayConnector {
    std::uint32_t displayID = 0;
    std::string connector;  // DRM connector name: "DP-1", "HDMI-A-2", "eDP-1", or "card1-DP-1"; empty if unknown
    std::uint32_t vendorNumber = 0;
    std::uint32_t modelNumber = 0;

    bool operator==(const DisplayConnector&) const = default;
};

// The online displays and their connectors, in the system's list order. Called from any thread.
class DisplayConnectors {
public:
    virtual ~DisplayConnectors() = default;
    virtual std::vector<DisplayConnector> onlineDisplayConnectors() const = 0;
};

class I2CChannelLookup {
public:
    struct Display {
        std::uint32_t displayID = 0;
        std::string location;
        std::uint32_t vendorNumber = 0;
        std::uint32_t modelNumber = 0;

        bool operator==(const Display&) const = default;
    };

    virtual ~I2CChannelLookup() = default;

    virtual std::vector<Display> onlineDisplays() = 0;
    virtual std::unique_ptr<I2CChannel> channelFor(const Display& display) = 0;
    // Forgets what the lookup kept (nothing for a lookup that keeps nothing).
    virtual void invalidate() {}
    // True when the display's connector names a bus whose device this process cannot open: the device node
    // is missing (the i2c-dev module is not loaded) or we may not read and write it (not in the i2c
    // group). False when the channel opens, when the display has no bus at all, and for lookups that
    // cannot tell. Opens and closes the device once; never transfers anything.
    virtual bool accessDenied(const Display& display) {
        (void)display;
        return false;
    }
};

}  // namespace halvane::platform
