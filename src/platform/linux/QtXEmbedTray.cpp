/*
 * Asks the X server whether any client owns the _NET_SYSTEM_TRAY_S selection of the default
 * screen. It answers false when no QGuiApplication runs, the platform is not xcb, the X connection
 * or display is missing, or any request fails, so false means both "no tray" and "cannot tell".
 */
#include "platform/linux/QtXEmbedTray.hpp"

#include <QGuiApplication>

#include <cstdlib>
#include <string>

// X11 last: its macros (None, Bool, Status, ...) clash with Qt's names.
#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace halvane::platform {

bool qtXEmbedTrayPresent() {
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) return false;
    auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = native ? native->connection() : nullptr;
    Display* display = native ? native->display() : nullptr;
    if (!connection || !display) return false;

    // The screen number completes the name: on screen 0 the selection is _NET_SYSTEM_TRAY_S0.
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display));
    // only_if_exists is 1, so asking creates no atom and a name never interned comes back as
    // XCB_ATOM_NONE.
    xcb_intern_atom_reply_t* atomReply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    if (!atomReply) return false;
    const xcb_atom_t selection = atomReply->atom;
    std::free(atomReply);
    if (selection == XCB_ATOM_NONE) return false;  // no tray ever claimed it

    xcb_get_selection_owner_reply_t* ownerReply =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    if (!ownerReply) return false;
    const bool owned = ownerReply->owner != XCB_WINDOW_NONE;
    std::free(ownerReply);
    return owned;
}

}  // namespace halvane::platform
