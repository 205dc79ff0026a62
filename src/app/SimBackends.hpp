#pragma once
// The simulated desk as application backends: the standard SimDesk (a built-in panel and two DDC/CI
// monitors that speak the real wire format, gamma tables on every display), a simulated window server,
// input, session, sound output, power assertions, appearance, light sensor, head tracker, sleep and wake,
// hot keys, alerts (answered from a script), network (no routes: every request fails), crash reporting,
// login item and overlay windows. Nothing of the machine's own displays, buses, network or files is
// touched.

#include <memory>

#include "app/Backends.hpp"
#include "platform/sim/SimAccessibility.hpp"
#include "platform/sim/SimAlerts.hpp"
#include "platform/sim/SimCrashReporting.hpp"
#include "platform/sim/SimDesktopAccess.hpp"
#include "platform/sim/SimHeadMotion.hpp"
#include "platform/sim/SimHotkeyRegistrar.hpp"
#include "platform/sim/SimHttp.hpp"
#include "platform/sim/SimLoginItem.hpp"
#include "platform/sim/SimPowerEvents.hpp"
#include "platform/sim/SimDesk.hpp"
#include "platform/sim/SimInputMonitor.hpp"
#include "platform/sim/SimLightSensor.hpp"
#include "platform/sim/SimOverlaySurface.hpp"
#include "platform/sim/SimSession.hpp"
#include "platform/sim/SimWindowServer.hpp"
#include "runtime/Runtime.hpp"

namespace halvane::app {

struct SimBackends {
    explicit SimBackends(rt::Runtime& runtime);

    // The ports, sharing ownership of the parts below.
    Backends backends() const;

    std::shared_ptr<platform::sim::SimDesk> desk;
    std::shared_ptr<platform::sim::SimWindowServer> windows;
    std::shared_ptr<platform::sim::SimInputMonitor> input;
    std::shared_ptr<platform::sim::SimAccessibility> accessibility;
    std::shared_ptr<platform::sim::SimSession> session;
    std::shared_ptr<platform::sim::SimAudioOutput> audio;
    std::shared_ptr<platform::sim::SimPowerAssertions> powerAssertions;
    std::shared_ptr<platform::sim::SimAppearance> appearance;
    std::shared_ptr<platform::sim::SimLightSensor> lightSensor;
    std::shared_ptr<platform::sim::SimOverlaySurface::Factory> overlays;
    std::shared_ptr<platform::sim::SimHeadMotion> headMotion;
    std::shared_ptr<platform::sim::SimPowerEvents> powerEvents;
    std::shared_ptr<platform::sim::SimHotkeyRegistrar> hotkeys;
    std::shared_ptr<platform::sim::SimHttp> http;
    std::shared_ptr<platform::sim::SimCrashReporting> crashReporting;
    std::shared_ptr<platform::sim::SimLoginItem> loginItem;
    std::shared_ptr<platform::sim::SimAlerts> alerts;
    std::shared_ptr<platform::sim::SimDesktopAccess> desktopAccess;
};

}  // namespace halvane::app
