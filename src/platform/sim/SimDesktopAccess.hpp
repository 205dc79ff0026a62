#pragma once
// SimDesktopAccess: the simulated desk's desktop access. DDC/CI access follows the desk's channel lookup:
// the buses it denies (SimI2CLookup::setAccessDenied) make the answer pending, naming their locations; the
// i2c module can be "unloaded". The backlight answer is scripted (granted by default; notNeeded for a desk
// without a panel), and may be made slow (a logind that answers late): the probe then blocks its caller
// for that long through the runtime (virtual time in tests). Tests count the probes.
//
// Thread-safe.

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/DesktopAccess.hpp"
#include "platform/I2CChannelLookup.hpp"
#include "runtime/Time.hpp"

namespace halvane::platform::sim {

class SimDesktopAccess final : public DesktopAccess {
public:
    explicit SimDesktopAccess(std::shared_ptr<I2CChannelLookup> lookup) : lookup_(std::move(lookup)) {}

    AccessAnswer ddcAccess() override;
    AccessAnswer backlightAccess() override;

    void setModuleLoaded(bool loaded) { moduleLoaded_.store(loaded); }
    void setBacklight(AccessState state, AccessReason reason);
    // How long each backlight probe blocks before it answers (zero: at once).
    void setBacklightDelay(rt::Duration delay) { backlightDelayNs_.store(delay.count()); }
    // How many times either probe ran.
    int probeCount() const { return probes_.load(); }

private:
    std::shared_ptr<I2CChannelLookup> lookup_;
    std::atomic<bool> moduleLoaded_{true};
    std::atomic<int> probes_{0};
    std::atomic<rt::Duration::rep> backlightDelayNs_{0};
    mutable std::mutex mutex_;
    AccessAnswer backlight_{AccessState::granted, AccessReason::none, {}};
};

}  // namespace halvane::platform::sim
