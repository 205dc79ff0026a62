#pragma once
// LinuxPanelBrightness: the built-in panel's backlight, the Linux PanelBrightness.
//
// The backlight device is chosen once, by open(): a /sys/class/backlight device that is a child of a
// built-in panel connector (/sys/class/drm/card0-eDP-1/intel_backlight), else a /sys/class/backlight
// device of type firmware, then platform, then a "raw" device whose device is the GPU that drives a
// built-in connector (/sys/class/backlight/nvidia_0/device and /sys/class/drm/card1/device lead to one
// PCI device; the proprietary NVIDIA driver and some amdgpu ones do not put their backlight under the
// connector), ties by name, each with a positive max_brightness. Any other "raw" device is never taken
// (the ddcci driver makes such devices for external monitors), nor is any device that belongs to the
// ddcci driver or to a DDC/CI client (name "ddcci*", its driver "ddcci*", or its device an I2C client at
// address 0x37). Without one the service is unavailable.
//
// Only the display whose connector is a built-in panel type (eDP, LVDS, DSI, DPI, per DisplayConnectors)
// can be read or changed. Reading: brightness / max_brightness. Writing: round(level x max_brightness)
// through logind's Session.SetBrightness("backlight", device, value) on the caller's own session, which
// needs no privilege; when that fails, a direct write to the device's brightness file where the system
// permits it (otherwise its errno, normally EACCES).
//
// Everything is resolved below an injectable file-system root and the logind call is injectable, so
// tests run against a fake tree. Called from one thread at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/I2CChannelLookup.hpp"
#include "platform/PanelBrightness.hpp"
#include "platform/linux/SysfsRoot.hpp"

namespace halvane::platform {

class LinuxPanelBrightness final : public PanelBrightness {
public:
    // Sets a device's brightness for the caller's session; 0 on success, else an errno.
    using SessionSetBrightness =
        std::function<int(const std::string& subsystem, const std::string& device, std::uint32_t value)>;
    // logind over the system bus (ENOSYS when built without sd-bus).
    static int logindSetBrightness(const std::string& subsystem, const std::string& device, std::uint32_t value);

    explicit LinuxPanelBrightness(std::shared_ptr<const DisplayConnectors> connectors, SysfsRoot root = SysfsRoot(),
                                  SessionSetBrightness sessionSetBrightness = logindSetBrightness);

    Service open() override;
    bool canChangeBrightness(std::uint32_t displayID) override;
    int getBrightness(std::uint32_t displayID, float& level) override;
    int setBrightness(std::uint32_t displayID, float level) override;

    // The chosen backlight device ("intel_backlight"); empty before open() or without one.
    const std::string& device() const { return device_; }

private:
    bool isBuiltIn(std::uint32_t displayID) const;
    std::string chooseDevice() const;
    bool ofExternalMonitor(const std::string& name) const;
    bool ofBuiltInPanelsGpu(const std::string& name) const;

    std::shared_ptr<const DisplayConnectors> connectors_;
    SysfsRoot root_;
    SessionSetBrightness sessionSetBrightness_;
    std::string device_;
};

}  // namespace halvane::platform
