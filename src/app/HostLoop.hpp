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

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/DisplayLoss.hpp"
#include "platform/Alerts.hpp"
#include "platform/OverlaySurface.hpp"
#include "runtime/RealRuntime.hpp"

namespace halvane::app {

class OrlinApp;

// What the program's windows (tray icon, popover, settings window) are given.
struct InterfaceContext {
    rt::Runtime& runtime;
    OrlinApp& app;
    // The program's one orderly quit (Quitter::request).
    std::function<void()> quit;
    // Where the preferences are kept.
    std::optional<std::filesystem::path> preferencesFile;
    // The instance channel's socket, when this instance holds the single-instance lock.
    std::optional<std::filesystem::path> channel;
    // Show the settings window once the windows are up (`halvane --settings` as the first instance).
    bool openSettings = false;
};

// The windows, for as long as the program keeps them; destroyed before the application.
class Interface {
public:
    virtual ~Interface() = default;
};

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
    // The tray icon, popover and settings window on this loop; null where the loop has no windows.
    virtual std::unique_ptr<Interface> makeInterface(const InterfaceContext&) { return nullptr; }
};

std::unique_ptr<HostLoop> plainHostLoop(rt::RealRuntime& runtime);
std::unique_ptr<HostLoop> desktopHostLoop(rt::RealRuntime& runtime, const std::string& displayName,
                                          DisplayLoss& loss);

}  // namespace halvane::app
