/*
 * Gives the name of each SessionEvent and AudioTransport enumerator as a string literal with
 * static storage, keeping the enumerators' own camel-case spelling.
 */
#include "platform/AudioOutput.hpp"
#include "platform/Session.hpp"

namespace halvane::platform {

const char* toString(SessionEvent event) {
    switch (event) {
        case SessionEvent::screenLocked: return "screenLocked";
        case SessionEvent::screenUnlocked: return "screenUnlocked";
        case SessionEvent::sessionResignedActive: return "sessionResignedActive";
        case SessionEvent::sessionBecameActive: return "sessionBecameActive";
    }
    // A value outside the four enumerators lands here, so callers always get a string, never null.
    return "unknown";
}

const char* toString(AudioTransport transport) {
    switch (transport) {
        case AudioTransport::builtIn: return "builtIn";
        case AudioTransport::usb: return "usb";
        case AudioTransport::hdmi: return "hdmi";
        case AudioTransport::bluetooth: return "bluetooth";
        case AudioTransport::bluetoothLowEnergy: return "bluetoothLowEnergy";
        case AudioTransport::virtualDevice: return "virtualDevice";
        case AudioTransport::other: return "other";
    }
    // Same fallback for an AudioTransport value outside the seven enumerators.
    return "unknown";
}

}  // namespace halvane::platform
