/*
 * Assembles the standard simulated desk and maps display IDs to whichever part shows their level.
 * The constructor adds all three displays without raising events. It also gives each display one
 * I2C lookup entry and one gamma table.
 */
#include "platform/sim/SimDesk.hpp"

#include <cmath>
#include <stdexcept>

namespace halvane::platform::sim {

SimDesk::SimDesk(rt::Runtime& runtime)
    : server(std::make_shared<SimDisplayServer>(runtime.mainStrand())),
      left(std::make_shared<SimMonitor>(runtime.clock(), 70, 100)),
      right(std::make_shared<SimMonitor>(runtime.clock(), 60, 100)),
      panel(std::make_shared<SimPanel>(kPanel, 0.80f)),
      lookup(std::make_shared<SimI2CLookup>()) {
    server->addDisplaySilently(SimDisplayServer::builtinPanel(kPanel, Rect{-1512, 0, 1512, 982}));
    server->addDisplaySilently(SimDisplayServer::externalMonitor(kLeft, Rect{0, 0, 2560, 1440}, 0xA0A0, 1, "DP-1"));
    server->addDisplaySilently(SimDisplayServer::externalMonitor(kRight, Rect{2560, 0, 1920, 1080}, 0xA0A1, 2, "DP-2"));
    // The panel's entry has no monitor since it has no DDC channel; the others share the monitors
    // kept in left and right.
    lookup->add({kPanel, "card0-eDP-1", 0x09E5, 0x0747, nullptr});
    lookup->add({kLeft, "card0-DP-1", 0x10AC, 0xA0A0, left});
    lookup->add({kRight, "card0-DP-2", 0x10AC, 0xA0A1, right});
    for (DisplayID id : {kPanel, kLeft, kRight}) gamma.addDisplay(id);
}

int SimDesk::level(DisplayID display) const {
    // Backlight 0.80 gives round(80.0) = 80.
    if (display == kPanel) return static_cast<int>(std::lround(panel->level() * 100.0f));
    return monitor(display).luminance();
}

SimMonitor& SimDesk::monitor(DisplayID display) const {
    if (display == kLeft) return *left;
    if (display == kRight) return *right;
    // Any other ID, kPanel included, throws.
    throw std::invalid_argument("SimDesk: no monitor behind that display");
}

}  // namespace halvane::platform::sim
