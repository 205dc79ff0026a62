/*
 * Builds one simulated part for each application port and hands them out as a Backends value. Most
 * parts are tied to the runtime's main strand. The desk supplies the display server, gamma tables,
 * I²C lookup and panel. backends() copies shared pointers, so every port it returns stays valid
 * after this SimBackends is destroyed.
 */
#include "app/SimBackends.hpp"

namespace halvane::app {

// Members are initialised in declaration order, and desk is declared first, so desk->lookup
// already exists when desktopAccess is built from it.
SimBackends::SimBackends(rt::Runtime& runtime)
    : desk(std::make_shared<platform::sim::SimDesk>(runtime)),
      windows(std::make_shared<platform::sim::SimWindowServer>(runtime.mainStrand())),
      input(std::make_shared<platform::sim::SimInputMonitor>(runtime.mainStrand())),
      accessibility(std::make_shared<platform::sim::SimAccessibility>()),
      session(std::make_shared<platform::sim::SimSession>(runtime.mainStrand())),
      audio(std::make_shared<platform::sim::SimAudioOutput>(runtime.mainStrand())),
      powerAssertions(std::make_shared<platform::sim::SimPowerAssertions>()),
      appearance(std::make_shared<platform::sim::SimAppearance>(runtime.mainStrand())),
      lightSensor(std::make_shared<platform::sim::SimLightSensor>()),
      overlays(std::make_shared<platform::sim::SimOverlaySurface::Factory>()),
      headMotion(std::make_shared<platform::sim::SimHeadMotion>(runtime.mainStrand())),
      powerEvents(std::make_shared<platform::sim::SimPowerEvents>(runtime)),
      hotkeys(std::make_shared<platform::sim::SimHotkeyRegistrar>()),
      http(std::make_shared<platform::sim::SimHttp>(runtime)),
      crashReporting(std::make_shared<platform::sim::SimCrashReporting>()),
      loginItem(std::make_shared<platform::sim::SimLoginItem>()),
      alerts(std::make_shared<platform::sim::SimAlerts>()),
      desktopAccess(std::make_shared<platform::sim::SimDesktopAccess>(desk->lookup)) {}

Backends SimBackends::backends() const {
    Backends b;
    b.displays = desk->server;
    b.windows = windows;
    b.input = input;
    b.accessibility = accessibility;
    b.session = session;
    b.audio = audio;
    b.powerAssertions = powerAssertions;
    b.appearance = appearance;
    // The aliasing constructor points at the desk's gamma member while sharing ownership of the
    // whole desk, so the tables live as long as any holder of b.gamma.
    b.gamma = std::shared_ptr<platform::GammaTables>(desk, &desk->gamma);
    b.overlays = overlays;
    b.i2c = desk->lookup;
    b.panel = desk->panel;
    b.lightSensor = lightSensor;
    b.headMotion = headMotion;
    b.powerEvents = powerEvents;
    b.hotkeys = hotkeys;
    b.http = http;
    b.crashReporting = crashReporting;
    b.loginItem = loginItem;
    b.alerts = alerts;
    b.desktopAccess = desktopAccess;
    // keepAlive also holds the desk as a whole, alongside the ports taken from its members.
    b.keepAlive.emplace_back(desk);
    return b;
}

}  // namespace halvane::app
