#include "ui/models/TrayHostGate.hpp"

namespace halvane::ui {

bool TrayHostGate::observe(TrayHostEvent event) {
    if (openedBy_) return false;
    switch (event) {
        case TrayHostEvent::watcherMissing:
        case TrayHostEvent::noHost:
            waiting_ = true;
            return false;
        case TrayHostEvent::waitOver:
            // A timer that outlived the wait it belonged to (there was none) opens nothing.
            if (!waiting_) return false;
            break;
        case TrayHostEvent::noSessionBus:
        case TrayHostEvent::hostRegistered:
            break;
    }
    waiting_ = false;
    openedBy_ = event;
    return true;
}

}  // namespace halvane::ui
