#pragma once
// SimI2CChannel: an I2C channel to a simulated monitor (SimMonitor); every transfer goes to the monitor's
// wire interface unchanged.

#include <memory>

#include "platform/I2CChannel.hpp"
#include "platform/sim/SimMonitor.hpp"

namespace halvane::platform::sim {

class SimI2CChannel final : public I2CChannel {
public:
    explicit SimI2CChannel(std::shared_ptr<SimMonitor> monitor) : monitor_(std::move(monitor)) {}

    I2CStatus write(std::uint8_t dataAddress, std::span<const std::uint8_t> message) override {
        return monitor_->write(dataAddress, message);
    }
    I2CStatus read(std::span<std::uint8_t> reply) override { return monitor_->read(reply); }

private:
    std::shared_ptr<SimMonitor> monitor_;
};

}  // namespace halvane::platform::sim
