#pragma once
// The standard simulated desk: a built-in panel to the left of two external DDC/CI monitors, each answering
// the real wire format, with gamma tables on every display. The demonstration program runs on it and
// scenario tests start from it; anything can be scripted further through the parts it exposes.
//
//   kPanel  built-in panel  {-1512, 0, 1512 x 982}    backlight 0.80
//   kLeft   monitor "DP-1"  {0, 0, 2560 x 1440}       luminance 70 of 100
//   kRight  monitor "DP-2"  {2560, 0, 1920 x 1080}    luminance 60 of 100
//
// The channel lookup and the panel are not installed anywhere: the owner hands them to the hardware
// registry of the DDC layer (ddc::Hardware) for as long as it uses the desk.

#include <memory>

#include "platform/sim/SimDisplayServer.hpp"
#include "platform/sim/SimGammaTables.hpp"
#include "platform/sim/SimI2CLookup.hpp"
#include "platform/sim/SimMonitor.hpp"
#include "platform/sim/SimPanel.hpp"
#include "runtime/Runtime.hpp"

namespace halvane::platform::sim {

class SimDesk {
public:
    static constexpr DisplayID kPanel = 1;
    static constexpr DisplayID kLeft = 2;
    static constexpr DisplayID kRight = 3;

    // Display events are delivered on the runtime's main strand; monitors time-stamp on its clock.
    explicit SimDesk(rt::Runtime& runtime);

    // The level a display shows now, in percent (the panel's backlight rounded).
    int level(DisplayID display) const;
    // The monitor behind an external display (kLeft or kRight).
    SimMonitor& monitor(DisplayID display) const;

    std::shared_ptr<SimDisplayServer> server;
    std::shared_ptr<SimMonitor> left;
    std::shared_ptr<SimMonitor> right;
    std::shared_ptr<SimPanel> panel;
    std::shared_ptr<SimI2CLookup> lookup;
    SimGammaTables gamma;
};

}  // namespace halvane::platform::sim
