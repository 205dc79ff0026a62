#include "platform/linux/LinuxPanelBrightness.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <tuple>
#include <vector>

#include "platform/linux/LinuxI2CLookup.hpp"

#if __has_include(<systemd/sd-bus.h>)
#include <systemd/sd-bus.h>
#define HALVANE_PANEL_HAVE_SD_BUS 1
#endif

namespace halvane::platform {

namespace {

constexpr std::string_view kBacklightClass = "/sys/class/backlight/";
constexpr std::string_view kDrmClass = "/sys/class/drm/";

#ifdef HALVANE_PANEL_HAVE_SD_BUS
// Longest wait for logind's answer to SetBrightness (it writes the file in a helper and then answers).
constexpr std::chrono::microseconds kLogindCallTimeout = std::chrono::seconds(2);
#endif

// Backlights that are the panel's without hanging off its connector: the firmware's (ACPI), the platform
// driver's, and last a "raw" one of the GPU that drives the built-in connector. Other "raw" ones are not:
// the ddcci driver makes "raw" backlights for external monitors too.
constexpr int kFirmwareRank = 0;
constexpr int kPlatformRank = 1;
constexpr int kPanelGpuRawRank = 2;

int typeRank(const std::string& type) {
    if (type == "firmware") return kFirmwareRank;
    if (type == "platform") return kPlatformRank;
    return -1;
}

}  // namespace

int LinuxPanelBrightness::logindSetBrightness(const std::string& subsystem, const std::string& device,
                                              std::uint32_t value) {
#ifdef HALVANE_PANEL_HAVE_SD_BUS
    sd_bus* bus = nullptr;
    int r = sd_bus_open_system(&bus);
    if (r < 0) return -r;
    // The call blocks the brightness controller's strand: a logind that does not answer must not hold it
    // for the bus's default 25 s (a ramp would then take minutes). The sysfs fallback follows a timeout.
    (void)sd_bus_set_method_call_timeout(bus, static_cast<std::uint64_t>(kLogindCallTimeout.count()));
    sd_bus_error error = SD_BUS_ERROR_NULL;
    r = sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1/session/auto",
                           "org.freedesktop.login1.Session", "SetBrightness", &error, nullptr, "ssu",
                           subsystem.c_str(), device.c_str(), value);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return r < 0 ? -r : 0;
#else
    (void)subsystem;
    (void)device;
    (void)value;
    return ENOSYS;
#endif
}

LinuxPanelBrightness::LinuxPanelBrightness(std::shared_ptr<const DisplayConnectors> connectors, SysfsRoot root,
                                           SessionSetBrightness sessionSetBrightness)
    : connectors_(std::move(connectors)),
      root_(std::move(root)),
      sessionSetBrightness_(std::move(sessionSetBrightness)) {}

std::string LinuxPanelBrightness::chooseDevice() const {
    auto usable = [&](const std::string& name) {
        auto max = root_.readInteger(std::string(kBacklightClass) + name + "/max_brightness");
        return max && *max > 0;
    };
    // A backlight that hangs off a built-in panel's connector is that panel's.
    for (const auto& connector : root_.list(kDrmClass)) {
        if (!LinuxI2CLookup::isInternalConnector(connector)) continue;
        for (const auto& child : root_.list(std::string(kDrmClass) + connector)) {
            if (root_.exists(std::string(kBacklightClass) + child) && usable(child)) return child;
        }
    }
    std::vector<std::tuple<int, std::string>> candidates;
    for (const auto& name : root_.list(kBacklightClass)) {
        if (!usable(name) || ofExternalMonitor(name)) continue;
        const std::string type = root_.readText(std::string(kBacklightClass) + name + "/type").value_or("");
        int rank = typeRank(type);
        if (rank < 0 && type == "raw" && ofBuiltInPanelsGpu(name)) rank = kPanelGpuRawRank;
        if (rank >= 0) candidates.emplace_back(rank, name);
    }
    if (candidates.empty()) return {};
    return std::get<1>(*std::min_element(candidates.begin(), candidates.end()));
}

// A backlight the ddcci driver made for an external monitor: by its name ("ddcci5"), its driver, or its
// device, which is then the monitor's DDC/CI client on an I2C bus ("5-0037").
bool LinuxPanelBrightness::ofExternalMonitor(const std::string& name) const {
    if (name.starts_with("ddcci")) return true;
    const std::string dir = std::string(kBacklightClass) + name;
    for (const char* link : {"/device/driver", "/device/device/driver"}) {
        if (auto driver = root_.linkTargetName(dir + link); driver && driver->starts_with("ddcci")) return true;
    }
    if (auto device = root_.linkTargetName(dir + "/device")) {
        if (device->starts_with("ddcci") || device->ends_with("-0037")) return true;
    }
    return false;
}

// A backlight whose device is the GPU (its PCI device) of a built-in panel connector: "card1-eDP-1" is
// driven by the device of "card1".
bool LinuxPanelBrightness::ofBuiltInPanelsGpu(const std::string& name) const {
    const auto device = root_.resolved(std::string(kBacklightClass) + name + "/device");
    if (!device) return false;
    for (const auto& connector : root_.list(kDrmClass)) {
        if (!LinuxI2CLookup::isInternalConnector(connector)) continue;
        const auto dash = connector.find('-');
        if (dash == std::string::npos || !connector.starts_with("card")) continue;
        const auto gpu = root_.resolved(std::string(kDrmClass) + connector.substr(0, dash) + "/device");
        if (gpu && *gpu == *device) return true;
    }
    return false;
}

PanelBrightness::Service LinuxPanelBrightness::open() {
    device_ = chooseDevice();
    Service service;
    if (device_.empty()) {
        service.unavailableReason = "no backlight device under " + root_.path(kBacklightClass).string();
        return service;
    }
    service.available = service.canChange = service.get = service.set = true;
    return service;
}

bool LinuxPanelBrightness::isBuiltIn(std::uint32_t displayID) const {
    if (device_.empty() || !connectors_) return false;
    for (const auto& c : connectors_->onlineDisplayConnectors()) {
        if (c.displayID == displayID) return LinuxI2CLookup::isInternalConnector(c.connector);
    }
    return false;
}

bool LinuxPanelBrightness::canChangeBrightness(std::uint32_t displayID) { return isBuiltIn(displayID); }

int LinuxPanelBrightness::getBrightness(std::uint32_t displayID, float& level) {
    if (!isBuiltIn(displayID)) return ENODEV;
    const std::string dir = std::string(kBacklightClass) + device_;
    auto value = root_.readInteger(dir + "/brightness");
    auto max = root_.readInteger(dir + "/max_brightness");
    if (!value || !max || *max <= 0 || *value < 0) return EIO;
    level = static_cast<float>(std::min(static_cast<double>(*value) / static_cast<double>(*max), 1.0));
    return 0;
}

int LinuxPanelBrightness::setBrightness(std::uint32_t displayID, float level) {
    if (!isBuiltIn(displayID)) return ENODEV;
    if (std::isnan(level)) return EINVAL;
    const std::string dir = std::string(kBacklightClass) + device_;
    auto max = root_.readInteger(dir + "/max_brightness");
    if (!max || *max <= 0 || *max > UINT32_MAX) return EIO;
    const double clamped = std::clamp(static_cast<double>(level), 0.0, 1.0);
    const auto value = static_cast<std::uint32_t>(std::lround(clamped * static_cast<double>(*max)));
    if (sessionSetBrightness_ && sessionSetBrightness_("backlight", device_, value) == 0) return 0;
    return root_.writeText(dir + "/brightness", std::to_string(value));
}

}  // namespace halvane::platform
