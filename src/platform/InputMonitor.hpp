#pragma once
// InputMonitor: the port that tells the program that the user used the pointer or the keyboard.
//
// What passes: only that an input event happened and its kind (InputEventKind). Never a key code, a
// character, a modifier state or a pointer position: the program does not want to know what was typed,
// and nothing here can be logged or kept that would tell. Code that needs the pointer position reads it
// from DisplayServer::pointerLocation() when it handles the event.
//
// Global and local monitors
// -------------------------
// - A global monitor sees the events delivered to other applications' windows.
// - A local monitor sees the events delivered to this program's own windows (popover, settings).
// So an event reaches exactly one of the two kinds. A monitor only observes: it cannot change or swallow
// an event.
//
// Masks: a monitor asks for a set of kinds, built with maskOf(); the kinds keep the platform's event
// type numbers, so a mask is the platform's event mask (bit n = type n). Pointer moves with a button held
// are their own kinds (…Dragged) and are not pointerMoved.
//
// Threads: add/remove are called on the main strand. Handlers are called on the strand the backend was
// given at construction (the main strand), one call per event, in the order the events happened, never
// inside addGlobalMonitor/addLocalMonitor. After removeMonitor returns (called on that strand) its handler
// is not called again, even for events already queued; removing an unknown token does nothing.
//
// Unsupported backends (no input extension, a desktop that does not share other clients' input):
// add… returns kInvalidMonitor and nothing is ever delivered; callers go on without that monitor.

#include <cstdint>
#include <functional>
#include <initializer_list>

namespace halvane::platform {

enum class InputEventKind : std::uint8_t {
    leftMouseDown = 1,
    leftMouseUp = 2,
    rightMouseDown = 3,
    rightMouseUp = 4,
    pointerMoved = 5,  // moved with no button held
    leftMouseDragged = 6,
    rightMouseDragged = 7,
    keyDown = 10,
    keyUp = 11,
    modifiersChanged = 12,
    scrollWheel = 22,
    otherMouseDown = 25,
    otherMouseUp = 26,
    otherMouseDragged = 27,
    // The keyboard's display-brightness keys, pressed (auto-repeat included). They are not keyDown: they
    // step brightness and say nothing about typing. A backend only observes them, so the desktop goes on
    // stepping the built-in panel itself.
    brightnessUp = 40,
    brightnessDown = 41,
};
const char* toString(InputEventKind kind);

using InputEventMask = std::uint64_t;

constexpr InputEventMask maskOf(InputEventKind kind) {
    return InputEventMask{1} << static_cast<unsigned>(kind);
}
constexpr InputEventMask maskOf(std::initializer_list<InputEventKind> kinds) {
    InputEventMask mask = 0;
    for (InputEventKind kind : kinds) mask |= maskOf(kind);
    return mask;
}
constexpr bool maskContains(InputEventMask mask, InputEventKind kind) {
    return (mask & maskOf(kind)) != 0;
}

// One input event: its kind and nothing else.
struct InputEvent {
    InputEventKind kind = InputEventKind::pointerMoved;
    bool operator==(const InputEvent&) const = default;
};

class InputMonitor {
public:
    using MonitorToken = std::uint64_t;
    static constexpr MonitorToken kInvalidMonitor = 0;
    using Handler = std::function<void(const InputEvent& event)>;

    virtual ~InputMonitor() = default;

    // Events of the kinds in `mask` delivered to other applications.
    virtual MonitorToken addGlobalMonitor(InputEventMask mask, Handler handler) = 0;
    // Events of the kinds in `mask` delivered to this program's own windows.
    virtual MonitorToken addLocalMonitor(InputEventMask mask, Handler handler) = 0;
    virtual void removeMonitor(MonitorToken token) = 0;
};

}  // namespace halvane::platform
