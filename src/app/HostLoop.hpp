#pragma once
// HostLoop: the event loop that carries the program's main strand, and the desktop windows it can make.
//
// - plainHostLoop: RealRuntime::run() until quit(); no windows (the simulated desk, and builds without
//   Qt).
// - desktopHostLoop: on the X11 desktop, Qt's event loop on the xcb platform connected to `displayName`
//   (QtMainLoop), with overlay windows and alert boxes; in a build without Qt, the plain loop. Make it on
//   the process's main thread, after the runtime and before any backend or service, while no other thread
//   runs (Qt sets the process's locale and may unset environment variables as it starts), on a display
//   known to open; destroy it after every service that holds its windows and before the runtime. Qt's
//   handling of a lost X server (its Xlib handlers and its xcb side, which end the process) gives way to
//   `loss`: the X11 connections' handlers are put back in force over Qt's, Qt's own connection is
//   adopted, and the broken connection Qt reports on the main thread ends the program through
//   `loss.end()`. `loss` must outlive the loop.

#include <memory>
#include <string>

#include "app/DisplayLoss.hpp"
#include "platform/Alerts.hpp"
#include "platform/OverlaySurface.hpp"
#include "runtime/RealRuntime.hpp"

namespace halvane::app {

class HostLoop {
public:
    virtual ~HostLoop() = default;
    // Runs the runtime's main loop until quit().
    virtual void run() = 0;
    // Main strand: ends run() once the job that calls it returns.
    virtual void quit() = 0;
    // The desktop's overlay windows and alert boxes; null where this loop has none.
    virtual std::shared_ptr<platform::OverlaySurface::Factory> overlays() const { return nullptr; }
    virtual std::shared_ptr<platform::Alerts> alerts() const { return nullptr; }
};

std::unique_ptr<HostLoop> plainHostLoop(rt::RealRuntime& runtime);
std::unique_ptr<HostLoop> desktopHostLoop(rt::RealRuntime& runtime, const std::string& displayName,
                                          DisplayLoss& loss);

}  // namespace halvane::app
