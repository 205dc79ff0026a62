/*
 * Serves lux values per reader from a two-slot table under one mutex. Reads are counted, and
 * nothing is returned while the sensor is unavailable.
 */
#include "platform/sim/SimLightSensor.hpp"

namespace halvane::platform::sim {

SimLightSensor::SimLightSensor(std::optional<double> primaryLux, bool available)
    : available_(available), lux_{primaryLux, std::nullopt} {}

void SimLightSensor::setAvailable(bool available) {
    std::lock_guard lock(mutex_);
    available_ = available;
}

void SimLightSensor::setLux(Reader reader, std::optional<double> lux) {
    std::lock_guard lock(mutex_);
    lux_[index(reader)] = lux;
}

int SimLightSensor::reads(Reader reader) const {
    std::lock_guard lock(mutex_);
    return reads_[index(reader)];
}

bool SimLightSensor::isAvailable() {
    std::lock_guard lock(mutex_);
    return available_;
}

std::optional<double> SimLightSensor::readLux(Reader reader) {
    std::lock_guard lock(mutex_);
    // Counted before the availability check, so reads made while unavailable still count.
    ++reads_[index(reader)];
    if (!available_) return std::nullopt;
    return lux_[index(reader)];
}

}  // namespace halvane::platform::sim
