#pragma once
// Whether translucent top-level windows show on the desktop of the running Qt application. The overlay
// windows and the user interface's translucent materials both ask it.
//
// - X11 (the xcb platform): available while a compositing manager runs, that is while some client owns
//   the selection _NET_WM_CM_S<screen> of the default screen; asked of the X server at each call, so a
//   compositor started or stopped later is seen.
// - Wayland: always available (the compositor composites every window).
// - Other platforms (offscreen, minimal): no desktop at all; windows render only into images.
//
// Threads: the Qt main thread, with a QGuiApplication.

namespace halvane::platform {

enum class QtTranslucency { available, unavailable, noDesktop };

QtTranslucency qtTranslucency();

}  // namespace halvane::platform
