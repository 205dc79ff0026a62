/*
 * Keeps the process's installed backends in one lazily built registry guarded by a single mutex.
 * Each setter builds a fresh installation outside the lock and swaps it in under the lock, and
 * each getter returns a shared_ptr copy, so a caller keeps the backend it fetched alive across a
 * later swap. Displays marked for standard timing live here too and are cleared whenever a new
 * channel lookup is installed.
 */
#include "ddc/Hardware.hpp"

#include <set>

namespace halvane::ddc {

namespace {

struct Registry {
    std::mutex mutex;
    std::shared_ptr<platform::I2CChannelLookup> lookup;
    std::set<std::uint32_t> standardTiming;
    // The panel and sensor start as installations with a null backend, so panel() and
    // lightSensor() never return a null pointer. Only channelLookup() can.
    std::shared_ptr<PanelInstallation> panel = std::make_shared<PanelInstallation>(nullptr);
    std::shared_ptr<LightSensorInstallation> sensor = std::make_shared<LightSensorInstallation>(nullptr);
};

Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

void Hardware::setChannelLookup(std::shared_ptr<platform::I2CChannelLookup> lookup) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.lookup = std::move(lookup);
    // The timing marks belong to the old lookup's displays, so they are dropped with it.
    r.standardTiming.clear();
}

bool Hardware::usesStandardTiming(std::uint32_t displayID) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.standardTiming.contains(displayID);
}

void Hardware::setUsesStandardTiming(std::uint32_t displayID) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.standardTiming.insert(displayID);
}

void Hardware::setPanel(std::shared_ptr<platform::PanelBrightness> panel) {
    // A new installation brings a fresh once_flag and an empty service, so the panel's
    // capabilities are asked again on the next panel call.
    auto installation = std::make_shared<PanelInstallation>(std::move(panel));
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.panel = std::move(installation);
}

void Hardware::setLightSensor(std::shared_ptr<platform::AmbientLight> sensor) {
    auto installation = std::make_shared<LightSensorInstallation>(std::move(sensor));
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.sensor = std::move(installation);
}

void Hardware::reset() {
    // Each of the three steps takes the lock separately; a concurrent reader may see some backends
    // removed and others not yet.
    setChannelLookup(nullptr);
    setPanel(nullptr);
    setLightSensor(nullptr);
}

std::shared_ptr<platform::I2CChannelLookup> Hardware::channelLookup() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.lookup;
}

void Hardware::invalidateChannels() {
    // The pointer is copied under the lock and invalidate() runs outside it, so the lookup's own
    // work never holds the registry mutex.
    if (auto lookup = channelLookup()) lookup->invalidate();
}

std::shared_ptr<PanelInstallation> Hardware::panel() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.panel;
}

std::shared_ptr<LightSensorInstallation> Hardware::lightSensor() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.sensor;
}

}  // namespace halvane::ddc
