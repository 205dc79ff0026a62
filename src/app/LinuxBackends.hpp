#pragma once
// The real X11 desktop as application backends: XRandR displays with EDID identity and hot-plug events,
// CRTC gamma tables, XInput2 activity, EWMH windows (with the shell's overview flag), DDC/CI through
// i2c-dev on each display's kernel connector, the built-in backlight through logind, IIO light, logind
// and screen-saver sessions, PulseAudio, idle inhibitors, the portal's colour scheme, head pose over
// loopback UDP, sleep and wake from logind, global hot keys through X11 key grabs, libcurl, XDG autostart
// and our own crash reports.
//
// A bus or sound server that cannot be reached leaves its port quiet (the simulated port, which never
// changes): the program still dims by the pointer.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/Backends.hpp"
#include "platform/linux/Syscalls.hpp"
#include "runtime/Runtime.hpp"

namespace halvane::app {

struct LinuxBackendOptions {
    // The head tracker's loopback UDP port (the setting "headTrackerUdpPort").
    std::uint16_t headTrackerPort = 4242;
    // Tests only: the root the kernel's /sys and /dev are read below, and the system calls that reach the
    // i2c-dev nodes (a fake device). Empty / null: the machine's own.
    std::filesystem::path deviceRoot;
    std::shared_ptr<platform::Syscalls> syscalls;
};

// Opens every backend on the X display `displayName`. Nothing, with the reason in `error`, when the X
// display cannot be opened (or lacks RandR 1.2).
std::optional<Backends> openLinuxBackends(rt::Runtime& runtime, const std::string& displayName,
                                          const LinuxBackendOptions& options, std::string& error);

}  // namespace halvane::app
