#pragma once
// Whether an XEmbed system tray runs on the desktop of the running Qt application: on X11 (the xcb
// platform), whether some client owns the selection _NET_SYSTEM_TRAY_S<screen> of the default screen,
// asked of the X server at each call. Other platforms (offscreen, minimal, Wayland): false.
//
// It asks the server directly and never through the toolkit's tray support, which decides once per
// process how the first tray icon is shown.
//
// Threads: the Qt main thread, with a QGuiApplication.

namespace halvane::platform {

bool qtXEmbedTrayPresent();

}  // namespace halvane::platform
