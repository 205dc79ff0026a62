/*
 * Finds IIO ambient-light sensors below a sysfs root and reads one lux value from them. sensors()
 * lists devices with an illuminance file, ordered by device number. readLux() runs through that
 * list with either the processed-value reader or the raw-computation reader. Every call lists the
 * devices again.
 */
#include "platform/linux/LinuxAmbientLight.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace halvane::platform {

namespace {

constexpr std::string_view kIioDevices = "/sys/bus/iio/devices/";
constexpr std::string_view kDevicePrefix = "iio:device";

// "iio:device12" gives 12. "iio:device" with no number, or with trailing text ("iio:device3x"),
// gives nothing.
std::optional<unsigned> deviceNumber(std::string_view name) {
    if (!name.starts_with(kDevicePrefix)) return std::nullopt;
    name.remove_prefix(kDevicePrefix.size());
    unsigned n = 0;
    auto [ptr, ec] = std::from_chars(name.data(), name.data() + name.size(), n);
    if (ec != std::errc() || ptr != name.data() + name.size()) return std::nullopt;
    return n;
}

bool usableLux(double v) { return std::isfinite(v) && v >= 0.0; }

}  // namespace

LinuxAmbientLight::LinuxAmbientLight(SysfsRoot root) : root_(std::move(root)) {}

std::optional<double> LinuxAmbientLight::readAttribute(const std::string& device, const char* suffix) const {
    const std::string dir = std::string(kIioDevices) + device + "/";
    // The unnumbered channel is tried before the channel numbered 0.
    for (const char* channel : {"in_illuminance_", "in_illuminance0_"}) {
        if (auto v = root_.readNumber(dir + channel + suffix)) return v;
    }
    return std::nullopt;
}

std::vector<std::string> LinuxAmbientLight::sensors() const {
    std::vector<std::pair<unsigned, std::string>> found;
    for (const auto& name : root_.list(kIioDevices)) {
        auto n = deviceNumber(name);
        if (!n) continue;
        const std::string dir = std::string(kIioDevices) + name + "/";
        for (const char* file : {"in_illuminance_input", "in_illuminance0_input", "in_illuminance_raw",
                                 "in_illuminance0_raw"}) {
            if (root_.exists(dir + file)) {
                found.emplace_back(*n, name);
                break;
            }
        }
    }
    // Sorting the pairs by their number puts "iio:device10" after "iio:device2", which a sort by
    // name would not.
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
}

bool LinuxAmbientLight::isAvailable() { return !sensors().empty(); }

std::optional<double> LinuxAmbientLight::readLux(Reader reader) {
    for (const auto& device : sensors()) {
        std::optional<double> lux;
        if (reader == Reader::primary) {
            lux = readAttribute(device, "input");
        } else if (auto raw = readAttribute(device, "raw")) {
            // Example: raw 100, no offset file and scale 0.5 give (100 + 0) x 0.5 = 50 lux.
            lux = (*raw + readAttribute(device, "offset").value_or(0.0)) * readAttribute(device, "scale").value_or(1.0);
        }
        // A sensor that gives no usable value does not end the search: the next sensor is tried.
        if (lux && usableLux(*lux)) return lux;
    }
    return std::nullopt;
}

}  // namespace halvane::platform
