#pragma once
// ALSSensor: the ambient light level in lux, smoothed, read once a second from the machine's light sensor
// (the ddc layer's ALSIsAvailable / ALSReadLux), and whether such a sensor exists.
//
// Smoothing: an exponential moving average with weight 0.3 on the new sample, kept between publications.
// The first reading after a start or a failure is published as it is. After that a smoothed value is
// published only when it differs from the published one by at least 1 lux and at least 2 % of it (both
// inclusive). A failed read forgets the average and clears lux (once).
//
// A sensor whose readers report in the device's own units rather than lux is not a sensor here: the
// backend reports it as unavailable, so lux stays none.
//
// Published values (main strand, every assignment is delivered): isAvailable and lux at each start (lux
// only when no sensor), then lux as described above.
//
// Lifetime: owned by a std::shared_ptr (the timer and the first read hold it weakly); used and destroyed on
// the main strand.

#include <functional>
#include <memory>
#include <optional>

#include "runtime/Published.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/Scheduler.hpp"

namespace halvane::attention {

class ALSSensor : public std::enable_shared_from_this<ALSSensor> {
public:
    static constexpr rt::Duration kReadInterval = std::chrono::seconds(1);
    static constexpr rt::Duration kReadTolerance = std::chrono::milliseconds(250);
    static constexpr double kSmoothingWeight = 0.3;
    static constexpr double kMinimumChangeLux = 1.0;
    static constexpr double kMinimumChangeFraction = 0.02;

    // The sensor functions; the defaults are the ddc layer's ALSIsAvailable and ALSReadLux.
    struct Readers {
        std::function<bool()> isAvailable;
        std::function<bool(double*)> readLux;
    };
    static Readers hardwareReaders();

    explicit ALSSensor(rt::Runtime& runtime, Readers readers = hardwareReaders());
    ALSSensor(const ALSSensor&) = delete;
    ALSSensor& operator=(const ALSSensor&) = delete;

    // Stops a running timer, looks for the sensor, and reads once a second while it exists. Throws
    // std::logic_error when the sensor object is not owned by a std::shared_ptr.
    void startMonitoring();

    const rt::Published<std::optional<double>>& lux() const { return lux_; }
    const rt::Published<bool>& isAvailable() const { return isAvailable_; }

private:
    void readAmbientLight();

    rt::Runtime& runtime_;
    Readers readers_;
    rt::Published<std::optional<double>> lux_{std::nullopt, rt::PublishMode::everyAssignment};
    rt::Published<bool> isAvailable_{false, rt::PublishMode::everyAssignment};
    rt::Timer timer_;
    std::optional<double> smoothed_;
};

}  // namespace halvane::attention
