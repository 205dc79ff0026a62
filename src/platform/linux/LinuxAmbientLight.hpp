#pragma once
// LinuxAmbientLight: the ambient-light sensor through the kernel's IIO sysfs interface, the Linux
// AmbientLight.
//
// Sensors are the /sys/bus/iio/devices/iio:deviceN entries with an illuminance channel (lux by the IIO
// ABI; intensity channels, which count in the device's own units, never make a sensor), in the order of
// N. The primary reader takes the driver's processed value in lux (in_illuminance_input or
// in_illuminance0_input); the fallback reader computes (raw + offset) x scale from in_illuminance[0]_raw
// with its _offset (default 0) and _scale (default 1). Of the sensors in order, the first value that is
// finite and 0 or more is the answer. Resolved below an injectable file-system root; thread-safe.

#include <optional>
#include <string>
#include <vector>

#include "platform/AmbientLight.hpp"
#include "platform/linux/SysfsRoot.hpp"

namespace halvane::platform {

class LinuxAmbientLight final : public AmbientLight {
public:
    explicit LinuxAmbientLight(SysfsRoot root = SysfsRoot());

    bool isAvailable() override;
    std::optional<double> readLux(Reader reader) override;

private:
    std::vector<std::string> sensors() const;
    std::optional<double> readAttribute(const std::string& device, const char* suffix) const;

    SysfsRoot root_;
};

}  // namespace halvane::platform
