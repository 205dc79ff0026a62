#pragma once
// Hardware: the one process-wide registry through which the C-linkage DDC/CI, panel and light-sensor
// functions (DDCBridge.h) reach the platform. They take no context argument, so the backends they use are
// installed here once at start:
//   - the I2C channel lookup (DDCReadBrightness, DDCWriteBrightness),
//   - the built-in panel's brightness service (DSCanChangeBrightness, DSGetBrightness, DSSetBrightness),
//   - the ambient-light sensor (ALSIsAvailable, ALSReadLux).
// The application installs the Linux backends (or the simulated desk's); tests install simulated ones and
// call reset() when done. Nothing is installed by default: without a backend every function reports
// failure the way it does for a missing device.
//
// Each installation also carries the one-time state the functions keep per installed backend: the panel
// service's capabilities (asked once, on the first panel call) and the light reader chosen by the first
// successful read. Installing a backend starts that state afresh.
//
// Thread-safe: setters and getters may be called from any thread. A function that is running keeps the
// backend it started with alive until it returns.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/AmbientLight.hpp"
#include "platform/I2CChannelLookup.hpp"
#include "platform/PanelBrightness.hpp"

namespace halvane::ddc {

struct PanelInstallation {
    explicit PanelInstallation(std::shared_ptr<platform::PanelBrightness> p) : panel(std::move(p)) {}
    std::shared_ptr<platform::PanelBrightness> panel;  // may be null
    std::once_flag openOnce;
    platform::PanelBrightness::Service service;  // written once, under openOnce
};

struct LightSensorInstallation {
    explicit LightSensorInstallation(std::shared_ptr<platform::AmbientLight> s) : sensor(std::move(s)) {}
    static constexpr int kNoReader = -1;
    std::shared_ptr<platform::AmbientLight> sensor;  // may be null
    std::atomic<int> chosenReader{kNoReader};       // an AmbientLight::Reader once one succeeded
};

class Hardware {
public:
    static void setChannelLookup(std::shared_ptr<platform::I2CChannelLookup> lookup);
    static void setPanel(std::shared_ptr<platform::PanelBrightness> panel);
    static void setLightSensor(std::shared_ptr<platform::AmbientLight> sensor);
    // Removes every backend and its one-time state.
    static void reset();

    // Displays that need the DDC/CI standard's longer pauses (found by a read that worked only with them).
    // Forgotten when another channel lookup is installed.
    static bool usesStandardTiming(std::uint32_t displayID);
    static void setUsesStandardTiming(std::uint32_t displayID);

    static std::shared_ptr<platform::I2CChannelLookup> channelLookup();
    // Makes the installed lookup find displays and buses afresh (the display configuration changed).
    static void invalidateChannels();
    static std::shared_ptr<PanelInstallation> panel();
    static std::shared_ptr<LightSensorInstallation> lightSensor();
};

}  // namespace halvane::ddc
