#pragma once
// SimLightSensor: the simulated ambient-light sensor. Each reader answers the lux value set for it, or
// nothing when it is set to nullopt (the default for the fallback reader). Thread-safe.

#include <mutex>
#include <optional>

#include "platform/AmbientLight.hpp"

namespace halvane::platform::sim {

class SimLightSensor final : public AmbientLight {
public:
    explicit SimLightSensor(std::optional<double> primaryLux = 250.0, bool available = true);

    void setAvailable(bool available);
    void setLux(Reader reader, std::optional<double> lux);
    int reads(Reader reader) const;

    bool isAvailable() override;
    std::optional<double> readLux(Reader reader) override;

private:
    static int index(Reader reader) { return reader == Reader::primary ? 0 : 1; }
    mutable std::mutex mutex_;
    bool available_;
    std::optional<double> lux_[2];
    int reads_[2] = {0, 0};
};

}  // namespace halvane::platform::sim
