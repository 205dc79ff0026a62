#pragma once
// The real X11 desktop as application backends: XRandR displays with EDID identity and hot-plug events,
// CRTC gamma tables, XInput2 activity, EWMH windows (with the shell's overview flag), DDC/CI through
// i2c-dev on each display's kernel connector, the built-in backlight through logind, IIO light, logind
// and screen-saver sessions, PulseAudio, idle inhibitors and the portal's colour scheme.
//
// A bus or sound server that cannot be reached leaves its port quiet (the simulated port, which never
// changes): the program still dims by the pointer.

#include <memory>
#include <optional>
#include <string>

#include "app/Backends.hpp"
#include "runtime/Runtime.hpp"

namespace halvane::app {

// Opens every backend on the X display `displayName`. Nothing, with the reason in `error`, when the X
// display cannot be opened (or lacks RandR 1.2).
std::optional<Backends> openLinuxBackends(rt::Runtime& runtime, const std::string& displayName, std::string& error);

}  // namespace halvane::app
