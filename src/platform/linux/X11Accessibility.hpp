#pragma once
// X11Accessibility: the Accessibility of an X11 desktop. Any X client may read other clients' window
// properties, the active window and its geometry, and ask the window manager to raise a window, without a
// permission the user grants: so the process is always trusted, and asking for trust shows nothing and
// answers true at once. Build it only next to the X11 window server (a desktop whose windows this
// program cannot see through X, such as a Wayland session's native windows, needs a backend that
// reports false).

#include "platform/Accessibility.hpp"

namespace halvane::platform {

class X11Accessibility final : public Accessibility {
  public:
    bool isTrusted() const override { return true; }
    bool requestTrust() override { return true; }
};

}  // namespace halvane::platform
