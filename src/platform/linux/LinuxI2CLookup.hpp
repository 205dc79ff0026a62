#pragma once
// LinuxI2CLookup: finds a display's DDC/CI bus through the kernel's DRM connectors, the Linux
// I2CChannelLookup.
//
// The displays and their connectors come from the display server (DisplayConnectors). A display's bus
// is the one its connector names, and only for a connected external connector:
//   1. the connector is /sys/class/drm/<card>-<name> ("DP-1" matches exactly one "cardN-DP-1"; a full
//      "card1-DP-1" is taken as it is). Names with anything but letters, digits and '-' are refused;
//   2. built-in panel connectors (eDP, LVDS, DSI, DPI) are never used, whatever they name;
//   3. its "status" must read "connected";
//   4. the bus is the target of its "ddc" link, else its own "i2c-N" child (a DisplayPort AUX channel);
//   5. the channel is /dev/i2c-N for that N. No other bus is ever opened and nothing is probed.
// Everything is resolved below an injectable file-system root; devices are opened through the injected
// Syscalls. Thread-safe.
//
// The display list and each location's bus (or that it has none) are found once and kept until
// invalidate(): the display-to-connector matching reads every connector's EDID, and a DDC/CI ramp asks
// for the channel on every step. A channel is still opened, locked and closed per transfer.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/I2CChannelLookup.hpp"
#include "platform/linux/SysfsRoot.hpp"
#include "platform/linux/Syscalls.hpp"

namespace halvane::platform {

class LinuxI2CLookup final : public I2CChannelLookup {
public:
    explicit LinuxI2CLookup(std::shared_ptr<const DisplayConnectors> connectors, SysfsRoot root = SysfsRoot(),
                            std::shared_ptr<Syscalls> syscalls = Syscalls::system());

    std::vector<Display> onlineDisplays() override;
    std::unique_ptr<I2CChannel> channelFor(const Display& display) override;
    void invalidate() override;
    bool accessDenied(const Display& display) override;

    // The device path of a connector's DDC/CI bus under the rules above, or nullopt.
    std::optional<std::string> busFor(std::string_view connector) const;

    // The connector's entry name under /sys/class/drm ("card0-DP-1"), or nullopt when the name is
    // malformed, absent, or matches connectors of several cards.
    static std::optional<std::string> drmConnectorName(const SysfsRoot& root, std::string_view connector);
    // True for built-in panel connector types (eDP, LVDS, DSI, DPI), with or without the card prefix.
    static bool isInternalConnector(std::string_view connector);

private:
    std::shared_ptr<const DisplayConnectors> connectors_;
    SysfsRoot root_;
    std::shared_ptr<Syscalls> syscalls_;

    std::mutex cacheMutex_;
    std::optional<std::vector<Display>> displays_;                   // the display list, once found
    std::map<std::string, std::optional<std::string>> devices_;     // location -> bus device, or none
};

}  // namespace halvane::platform
