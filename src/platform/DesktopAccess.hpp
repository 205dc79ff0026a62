#pragma once
// DesktopAccess: what this desktop lets the program do, each answer from a probe that can be run again at
// any time. Four things are asked:
//   ddc            the external monitors' DDC/CI buses can be opened (on Linux: the i2c-dev module is
//                  loaded and the connectors' /dev/i2c-N are readable and writable by this user);
//   backlight      the system lets this session set the built-in panel's backlight (on Linux: logind
//                  knows our session and it is active and local);
//   overlays       translucent overlay windows can be shown (a compositing manager runs);
//   focusedWindow  the focused window of other applications can be read (the Accessibility trust).
//
// Each answer is granted, pending (something the user can change; the reason says what), unknown (the
// probe cannot tell; the reason says why) or not needed (there is nothing to allow, such as a backlight on
// a desktop without a built-in panel). A probe that cannot tell never answers granted.
//
// The backend answers the first two; the other two come from the ports that already know them (the overlay
// factory's compositor check and the Accessibility trust).
//
// Threads: the backend's two probes may be called from any one thread at a time; they read a few small
// files and may ask logind over D-Bus (three calls of at most 0.4 s each), so one blocks for at most about
// a second when logind hangs: callers run them on a worker strand, never on the interface's. The other two
// ask ports of the main strand (overlayAccess, focusedWindowAccess) and answer at once.

#include <string>
#include <string_view>
#include <vector>

#include "platform/Accessibility.hpp"
#include "platform/OverlaySurface.hpp"

namespace halvane::platform {

enum class AccessProbe { ddc, backlight, overlays, focusedWindow };

enum class AccessState { granted, pending, unknown, notNeeded };

enum class AccessReason {
    none,
    // ddc
    i2cModuleMissing,  // pending: the kernel module that makes /dev/i2c-N is not loaded
    i2cNodeDenied,     // pending: a monitor's /dev/i2c-N exists, but this user may not read and write it
    i2cNodeMissing,    // unknown: the module is loaded, yet a monitor's /dev/i2c-N does not exist
    noDrm,             // unknown: the kernel lists no display connectors (/sys/class/drm missing)
    noExternalBus,     // unknown: no connected external monitor names a DDC/CI bus
    // backlight
    noBacklight,       // not needed: no built-in panel backlight
    noSystemBus,       // unknown: the system bus cannot be reached
    noLogind,          // unknown: logind does not answer (or its answer cannot be read)
    noSession,         // pending: the process belongs to no login session
    sessionInactive,   // pending: the session is not the active one of its seat
    sessionRemote,     // pending: the session is a remote login
    // overlays
    noCompositor,      // pending: no compositing manager runs
    noOverlayWindows,  // unknown: this desk has no overlay windows to ask
    // focusedWindow
    untrusted,         // pending: the desktop does not let us read other applications' windows
    noAccessibility,   // unknown: this desk has no accessibility facility to ask
    // any
    noProbe,           // unknown: this desk has no probe for it
};

std::string_view toString(AccessState state);
std::string_view toString(AccessReason reason);

struct AccessAnswer {
    AccessState state = AccessState::unknown;
    AccessReason reason = AccessReason::noProbe;
    // The devices the answer is about, as the system names them ("/dev/i2c-5"): the ones denied or
    // missing for a pending or unknown ddc answer, the ones checked for a granted one. Empty otherwise.
    std::vector<std::string> devices;

    bool operator==(const AccessAnswer&) const = default;
};

struct DesktopAccessReport {
    AccessAnswer ddc;
    AccessAnswer backlight;
    AccessAnswer overlays;
    AccessAnswer focusedWindow;

    const AccessAnswer& answer(AccessProbe probe) const;
    bool operator==(const DesktopAccessReport&) const = default;
};

class DesktopAccess {
public:
    virtual ~DesktopAccess() = default;
    virtual AccessAnswer ddcAccess() = 0;
    virtual AccessAnswer backlightAccess() = 0;
};

// Overlay windows: granted when the factory can show surfaces now, pending (noCompositor) when it cannot,
// unknown (noOverlayWindows) without a factory.
AccessAnswer overlayAccess(const OverlaySurface::Factory* overlays);
// The focused window: granted when trusted, pending (untrusted) when not, unknown without the port.
AccessAnswer focusedWindowAccess(const Accessibility* accessibility);

// All four answers; a null backend answers unknown (noProbe) for its two.
DesktopAccessReport probeDesktopAccess(DesktopAccess* access, const OverlaySurface::Factory* overlays,
                                       const Accessibility* accessibility);

}  // namespace halvane::platform
