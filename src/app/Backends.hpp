#pragma once
// Backends: every port the application's services are built over. The real desktop
// (LinuxBackends.hpp) and the simulated desk (SimBackends.hpp) are two ways to fill it; OrlinApp builds
// the same services over either.
//
// Ports still to come have a marked slot: head motion (UDP head pose), power events (logind sleep and
// wake), global hot keys. Until their services land the application runs without them.

#include <any>
#include <memory>
#include <vector>

#include "platform/Accessibility.hpp"
#include "platform/AmbientLight.hpp"
#include "platform/Appearance.hpp"
#include "platform/AudioOutput.hpp"
#include "platform/DisplayServer.hpp"
#include "platform/GammaTables.hpp"
#include "platform/I2CChannelLookup.hpp"
#include "platform/InputMonitor.hpp"
#include "platform/OverlaySurface.hpp"
#include "platform/PanelBrightness.hpp"
#include "platform/PowerAssertions.hpp"
#include "platform/Session.hpp"
#include "platform/WindowServer.hpp"

namespace halvane::app {

struct Backends {
    std::shared_ptr<platform::DisplayServer> displays;
    std::shared_ptr<platform::WindowServer> windows;
    std::shared_ptr<platform::InputMonitor> input;
    std::shared_ptr<platform::Accessibility> accessibility;
    std::shared_ptr<platform::Session> session;
    std::shared_ptr<platform::AudioOutput> audio;
    std::shared_ptr<platform::PowerAssertions> powerAssertions;
    std::shared_ptr<platform::Appearance> appearance;
    std::shared_ptr<platform::GammaTables> gamma;
    // Null: no overlay windows on this desk (overlay dimming writes are dropped).
    std::shared_ptr<platform::OverlaySurface::Factory> overlays;
    // The DDC layer's hardware (installed in ddc::Hardware while the application runs); each may be null.
    std::shared_ptr<platform::I2CChannelLookup> i2c;
    std::shared_ptr<platform::PanelBrightness> panel;
    std::shared_ptr<platform::AmbientLight> lightSensor;
    // SLOT: head motion port (UDP head pose) — not on main yet.
    // SLOT: power events port (logind sleep and wake) — taken by the dimming coordinator, not on main yet.
    // Anything else the backends need kept alive as long as the ports (connections, reader helpers).
    std::vector<std::any> keepAlive;
};

}  // namespace halvane::app
