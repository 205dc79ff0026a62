#include "ui/models/TrayHostGate.hpp"

namespace halvane::ui {

bool TrayHostGate::observe(TrayHostEvent event) {
    switch (event) {
        case TrayHostEvent::watcherMissing: watcherMissing_ = true; break;
        case TrayHostEvent::noHost: watcherMissing_ = false; break;
        case TrayHostEvent::xembedTray: xembedTray_ = true; break;
        case TrayHostEvent::noXEmbedTray: xembedTray_ = false; break;
        default: break;
    }
    if (openedBy_) return false;
    switch (event) {
        case TrayHostEvent::noSessionBus:
        case TrayHostEvent::hostRegistered: return open(event);
        case TrayHostEvent::watcherMissing:
        case TrayHostEvent::xembedTray:
            // No panel of the StatusNotifierItem kind, and a tray that embeds icons: nothing to wait for.
            if (watcherMissing_ && xembedTray_) return open(TrayHostEvent::xembedTray);
            if (event == TrayHostEvent::watcherMissing) waiting_ = true;
            return false;
        case TrayHostEvent::noHost:
            waiting_ = true;
            return false;
        case TrayHostEvent::noXEmbedTray: return false;
        case TrayHostEvent::waitOver:
            // A timer that outlived the wait it belonged to (there was none) opens nothing.
            return waiting_ && open(event);
    }
    return false;
}

bool TrayHostGate::open(TrayHostEvent by) {
    waiting_ = false;
    openedBy_ = by;
    return true;
}

}  // namespace halvane::ui
