#pragma once
// DrmConnectors: which kernel DRM connector shows each online display, the DisplayConnectors that the
// Linux DDC/CI lookup and panel backlight need, on top of a DisplayServer.
//
// X output names are the X driver's, not the kernel's: the modesetting driver says "HDMI-1" where the
// kernel says "HDMI-A-1", other drivers say "HDMI1" or "DisplayPort-0" (counting from 0). So a display is
// matched to a connector under /sys/class/drm ("card0-HDMI-A-1") by what the monitor itself says:
//   1. by EDID: the connectors whose "edid" file starts with the display's 128-byte EDID base block.
//      Exactly one: that one. Several (two monitors of one model without serial numbers): the one of
//      those whose name the output name stands for (rule 2), if exactly one;
//   2. without an EDID to match (the display reports none, or no connector has it): a connector whose
//      name the output name stands for (kernelNames()), if exactly one on all cards. A connector that
//      has an EDID other than the display's is never taken this way: it shows another monitor.
// Anything else gives no connector (an empty name): a display is never tied to a connector it might not
// be on, because that connector's bus would carry DDC/CI commands to another monitor. For the same reason
// onlineDisplayConnectors() gives a connector to one display at most: when several displays come to one
// connector (twins whose other connector has no readable EDID; a display without an EDID whose output
// name stands for the connector of another one), the one matched by EDID keeps it when it is the only
// one so matched, and otherwise none of them gets it.
//
// The connector is given as the full entry name ("card0-HDMI-A-1"), which is unambiguous on machines
// with several cards. Everything is read below an injectable file-system root, afresh on every call
// (a few small reads); thread-safe as long as the display server is.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DisplayServer.hpp"
#include "platform/I2CChannelLookup.hpp"
#include "platform/linux/SysfsRoot.hpp"

namespace halvane::platform {

class DrmConnectors final : public DisplayConnectors {
public:
    explicit DrmConnectors(std::shared_ptr<const DisplayServer> displays, SysfsRoot root = SysfsRoot());

    std::vector<DisplayConnector> onlineDisplayConnectors() const override;

    // A kernel connector as read from sysfs.
    struct Connector {
        std::string entry;  // "card0-HDMI-A-1"
        std::string name;   // "HDMI-A-1"
        std::vector<std::uint8_t> edid;
    };
    // The DRM connectors below the root, in name order.
    std::vector<Connector> connectors() const;
    // The entry name of the connector showing `info` among `connectors`, by the rules above.
    static std::optional<std::string> match(const DisplayInfo& info, const std::vector<Connector>& connectors);
    // The kernel connector names an X output name may stand for, the name itself first ("HDMI-1" ->
    // "HDMI-1", "HDMI-A-1"; "HDMI1" -> "HDMI1", "HDMI-A-1"; "DVI1" -> "DVI1", "DVI-I-1", "DVI-D-1",
    // "DVI-A-1").
    static std::vector<std::string> kernelNames(std::string_view outputName);

private:
    // A match and whether the connector's EDID made it (rather than the name alone).
    struct Match {
        std::optional<std::string> entry;
        bool byEdid = false;
    };
    static Match matchWithEvidence(const DisplayInfo& info, const std::vector<Connector>& connectors);

    std::shared_ptr<const DisplayServer> displays_;
    SysfsRoot root_;
};

}  // namespace halvane::platform
