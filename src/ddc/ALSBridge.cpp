// The ambient-light sensor: ALSIsAvailable and ALSReadLux.
//
// ALSReadLux tries the sensor's primary reader, then its fallback reader; the first that gives a value
// is kept for as long as the sensor stays installed, with no fallback to the other one afterwards. The
// functions log nothing: every failure is a false result.

#include <cmath>
#include <exception>
#include <optional>

#include "ddc/DDCBridge.h"
#include "ddc/Hardware.hpp"

namespace halvane::ddc {

namespace {

using Reader = platform::AmbientLight::Reader;

std::optional<double> readWith(platform::AmbientLight& sensor, Reader reader) {
    std::optional<double> lux = sensor.readLux(reader);
    if (!lux || !std::isfinite(*lux) || *lux < 0.0) return std::nullopt;
    return lux;
}

bool readLux(double* out) {
    if (!out) return false;
    auto installation = Hardware::lightSensor();
    if (!installation->sensor) return false;
    auto& sensor = *installation->sensor;

    const int chosen = installation->chosenReader.load();
    if (chosen != LightSensorInstallation::kNoReader) {
        auto lux = readWith(sensor, static_cast<Reader>(chosen));
        if (!lux) return false;
        *out = *lux;
        return true;
    }
    for (Reader reader : {Reader::primary, Reader::fallback}) {
        if (auto lux = readWith(sensor, reader)) {
            installation->chosenReader.store(static_cast<int>(reader));
            *out = *lux;
            return true;
        }
    }
    return false;
}

}  // namespace

}  // namespace halvane::ddc

extern "C" bool ALSIsAvailable(void) {
    try {
        auto installation = halvane::ddc::Hardware::lightSensor();
        return installation->sensor && installation->sensor->isAvailable();
    } catch (...) {
        return false;
    }
}

extern "C" bool ALSReadLux(double* lux) {
    try {
        return halvane::ddc::readLux(lux);
    } catch (...) {
        return false;
    }
}
