#pragma once
// Backends: every port the application's services are built over. The real desktop
// (LinuxBackends.hpp) and the simulated desk (SimBackends.hpp) are two ways to fill it; OrlinApp builds
// the same services over either. A port left null is a facility this desk does not have; the
// application says so where it matters and goes on without it.

#include <any>
#include <memory>
#include <vector>

#include "platform/Accessibility.hpp"
#include "platform/Alerts.hpp"
#include "platform/AmbientLight.hpp"
#include "platform/Appearance.hpp"
#include "platform/AudioOutput.hpp"
#include "platform/CrashReporting.hpp"
#include "platform/DesktopAccess.hpp"
#include "platform/DisplayServer.hpp"
#include "platform/GammaTables.hpp"
#include "platform/HeadMotion.hpp"
#include "platform/HotkeyRegistrar.hpp"
#include "platform/Http.hpp"
#include "platform/I2CChannelLookup.hpp"
#include "platform/InputMonitor.hpp"
#include "platform/LoginItem.hpp"
#include "platform/OverlaySurface.hpp"
#include "platform/PanelBrightness.hpp"
#include "platform/PowerAssertions.hpp"
#include "platform/PowerEvents.hpp"
#include "platform/Session.hpp"
#include "platform/WindowServer.hpp"

namespace halvane::app {

struct Backends {
    // Never null.
    std::shared_ptr<platform::DisplayServer> displays;
    std::shared_ptr<platform::WindowServer> windows;
    std::shared_ptr<platform::InputMonitor> input;
    std::shared_ptr<platform::Accessibility> accessibility;
    std::shared_ptr<platform::Session> session;
    std::shared_ptr<platform::AudioOutput> audio;
    std::shared_ptr<platform::PowerAssertions> powerAssertions;
    std::shared_ptr<platform::Appearance> appearance;
    std::shared_ptr<platform::GammaTables> gamma;
    std::shared_ptr<platform::HeadMotion> headMotion;
    std::shared_ptr<platform::PowerEvents> powerEvents;
    std::shared_ptr<platform::HotkeyRegistrar> hotkeys;
    std::shared_ptr<platform::Http> http;
    std::shared_ptr<platform::CrashReporting> crashReporting;
    std::shared_ptr<platform::LoginItem> loginItem;
    // Null: no overlay windows on this desk (overlay dimming writes are dropped).
    std::shared_ptr<platform::OverlaySurface::Factory> overlays;
    // Null: no alert window on this desk yet; the usage-snapshot disclosure is not shown (and no snapshot
    // is sent before it has been).
    std::shared_ptr<platform::Alerts> alerts;
    // The DDC layer's hardware (installed in ddc::Hardware while the application runs); each may be null.
    std::shared_ptr<platform::I2CChannelLookup> i2c;
    std::shared_ptr<platform::PanelBrightness> panel;
    std::shared_ptr<platform::AmbientLight> lightSensor;
    // What the desktop lets the program do (DDC/CI buses, the backlight); null: nothing to probe.
    std::shared_ptr<platform::DesktopAccess> desktopAccess;
    // Anything else the backends need kept alive as long as the ports (connections, reader helpers).
    std::vector<std::any> keepAlive;
};

}  // namespace halvane::app
