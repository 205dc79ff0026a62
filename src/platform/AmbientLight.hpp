#pragma once
// AmbientLight: the machine's ambient-light sensor.
//
// Values are illuminance in lux: finite and 0 or more. A backend offers two ways to read the sensor,
// tried in this order by the caller: `primary` (on Linux the processed illuminance that the sensor's
// driver reports in lux) and `fallback` (on Linux the raw reading scaled by the driver's factor). Each
// returns nullopt when that way gives no usable value.
//
// isAvailable() answers whether a sensor exists at all, without reading it.
//
// Thread: called on the main strand; a read is a few small file reads. Unsupported backends answer
// false and nullopt.

#include <optional>

namespace halvane::platform {

class AmbientLight {
public:
    enum class Reader { primary, fallback };

    virtual ~AmbientLight() = default;

    virtual bool isAvailable() = 0;
    virtual std::optional<double> readLux(Reader reader) = 0;
};

}  // namespace halvane::platform
