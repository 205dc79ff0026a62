#pragma once
// SimDesktopAccess: the simulated desk's desktop access. DDC/CI access follows the desk's channel lookup:
// the buses it denies (SimI2CLookup::setAccessDenied) make the answer pending, naming their locations; the
// i2c module can be "unloaded". The backlight answer is scripted (granted by default; notNeeded for a desk
// without a panel). Tests count the probes.
//
// Thread-safe.

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/DesktopAccess.hpp"
#include "platform/I2CChannelLookup.hpp"

namespace halvane::platform::sim {

class SimDesktopAccess final : public DesktopAccess {
public:
    explicit SimDesktopAccess(std::shared_ptr<I2CChannelLookup> lookup) : lookup_(std::move(lookup)) {}

    AccessAnswer ddcAccess() override;
    AccessAnswer backlightAccess() override;

    void setModuleLoaded(bool loaded) { moduleLoaded_.store(loaded); }
    void setBacklight(AccessState state, AccessReason reason);
    // How many times either probe ran.
    int probeCount() const { return probes_.load(); }

private:
    std::shared_ptr<I2CChannelLookup> lookup_;
    std::atomic<bool> moduleLoaded_{true};
    std::atomic<int> probes_{0};
    mutable std::mutex mutex_;
    AccessAnswer backlight_{AccessState::granted, AccessReason::none, {}};
};

}  // namespace halvane::platform::sim
