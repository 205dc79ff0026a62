/*
 * Maps each InputEventKind to its enumerator's name as a string literal with static storage, so
 * callers may keep the pointer; only the kind is named, nothing about keys or positions.
 */
#include "platform/InputMonitor.hpp"

namespace halvane::platform {

// The switch has no default, so a kind added to the enum without a case here reaches the fallback
// below instead of failing to compile.
const char* toString(InputEventKind kind) {
    switch (kind) {
        case InputEventKind::leftMouseDown:
            return "leftMouseDown";
        case InputEventKind::leftMouseUp:
            return "leftMouseUp";
        case InputEventKind::rightMouseDown:
            return "rightMouseDown";
        case InputEventKind::rightMouseUp:
            return "rightMouseUp";
        case InputEventKind::pointerMoved:
            return "pointerMoved";
        case InputEventKind::leftMouseDragged:
            return "leftMouseDragged";
        case InputEventKind::rightMouseDragged:
            return "rightMouseDragged";
        case InputEventKind::keyDown:
            return "keyDown";
        case InputEventKind::keyUp:
            return "keyUp";
        case InputEventKind::modifiersChanged:
            return "modifiersChanged";
        case InputEventKind::scrollWheel:
            return "scrollWheel";
        case InputEventKind::otherMouseDown:
            return "otherMouseDown";
        case InputEventKind::otherMouseUp:
            return "otherMouseUp";
        case InputEventKind::otherMouseDragged:
            return "otherMouseDragged";
        case InputEventKind::brightnessUp:
            return "brightnessUp";
        case InputEventKind::brightnessDown:
            return "brightnessDown";
    }
    // Reached only by a value outside the enumerators, such as static_cast<InputEventKind>(8),
    // which sits between rightMouseDragged (7) and keyDown (10).
    return "unknown";
}

}  // namespace halvane::platform
