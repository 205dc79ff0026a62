/*
 * Measures ambient light through an injectable pair of reader functions and publishes a smoothed
 * lux value on the main strand. startMonitoring checks once whether a sensor exists. When one
 * does, it arms a repeating timer and posts one immediate read. Each readAmbientLight folds a
 * sample into smoothed_ and publishes it on the first value or on a large enough change.
 */
#include "attention/ALSSensor.hpp"

#include <cmath>

#include "ddc/DDCBridge.h"
#include "attention/MonitorLifetime.hpp"

namespace halvane::attention {

ALSSensor::Readers ALSSensor::hardwareReaders() {
    return Readers{[] { return ALSIsAvailable(); }, [](double* lux) { return ALSReadLux(lux); }};
}

ALSSensor::ALSSensor(rt::Runtime& runtime, Readers readers) : runtime_(runtime), readers_(std::move(readers)) {}

void ALSSensor::startMonitoring() {
    // Taken before anything changes, so a sensor not owned by a shared_ptr throws with the timer
    // and published values untouched.
    std::weak_ptr<ALSSensor> weak = weakOwner(*this, "ALSSensor");
    // Cancelled even when the sensor has since disappeared, so a restart never leaves an old timer
    // reading a missing sensor.
    timer_.cancel();
    const bool available = readers_.isAvailable && readers_.isAvailable();
    isAvailable_.set(available);
    if (!available) {
        lux_.set(std::nullopt);
        return;
    }
    auto read = [weak] {
        if (auto self = weak.lock()) self->readAmbientLight();
    };
    timer_ = rt::Scheduler::repeating(runtime_.mainStrand(), kReadInterval, read, kReadTolerance);
    runtime_.mainStrand().post(read);  // the first reading does not wait a second
}

void ALSSensor::readAmbientLight() {
    double raw = 0.0;
    if (!readers_.readLux || !readers_.readLux(&raw)) {
        smoothed_.reset();
        if (lux_.get()) lux_.set(std::nullopt);
        return;
    }
    // Example: smoothed 100, raw 200 gives 100 × 0.7 + 200 × 0.3 = 130.
    smoothed_ = smoothed_ ? *smoothed_ * (1.0 - kSmoothingWeight) + raw * kSmoothingWeight : raw;
    const std::optional<double>& published = lux_.get();
    if (!published) {
        lux_.set(smoothed_);
        return;
    }
    const double change = std::fabs(*smoothed_ - *published);
    // Both bounds must hold: at published 100 a change of 2 is needed, while at published 20 the 1
    // lux floor rules (0.4 < 1).
    if (change >= kMinimumChangeLux && change >= kMinimumChangeFraction * *published) lux_.set(smoothed_);
}

}  // namespace halvane::attention
