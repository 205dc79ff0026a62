#pragma once
// HotkeyRegistrar: the port to global hot keys (system-wide shortcuts that work while another application
// is frontmost) and to the names of keys under the user's keyboard layout.
//
// Key codes and modifiers
// -----------------------
// Combinations are given in the program's stored vocabulary (KeyCombo): a virtual key code that names a
// key by its place on a US keyboard (0 is A, 1 S, 12 Q, 18 the digit 1, 36 Return, 48 Tab, 49 Space,
// 51 Backspace, 53 Escape, 122 F1, 123 to 126 the arrows; a backend keeps the whole table), and a
// modifier mask written once here:
//   kCommandModifier 0x100   the command key: Super (the "Windows" key, Mod4) on Linux
//   kShiftModifier   0x200   Shift
//   kOptionModifier  0x800   the option key: Alt (Mod1) on Linux
//   kControlModifier 0x1000  Control
// Other bits are not produced and a combination carrying them is refused. A backend translates the
// vocabulary to its own (X keysyms and key codes on Linux).
//
// Registering
// -----------
// registerHotkey(keyCode, modifiers, id) asks for the combination system-wide and answers whether it was
// granted: false when another program already holds it (as its owner, the desktop or another client), when
// this registrar holds it under another ID, when the key cannot be typed on this keyboard, or when it has
// none of command, option and control and is no function key (a bare key, or Shift with a key, would be
// taken from every program: Shift+A types "A" everywhere). Lock keys
// (Caps Lock, Num Lock) never matter: a combination fires whatever their state. unregisterHotkey(id) gives
// it back; an unknown ID does nothing. IDs are the caller's; the registrar only hands them back.
//
// Presses
// -------
// The press handler is called once per press of a registered combination (held keys that repeat do not
// call it again), with that combination's ID, on the backend's own event thread, never inside a call to
// the registrar: it must only hand the ID on (to the main strand) and return. After setPressHandler
// returns, the handler it replaced is not called any more. Register, unregister and set the handler on one
// strand (the main strand).
//
// Key names
// ---------
// keyCharacter(keyCode) is the text the key types under the user's current keyboard layout without
// modifiers, upper-cased ("A", "Ü", "1", ";"); when the current layout does not type ASCII on that key (a
// Cyrillic layout), the first layout of the keyboard that does is asked instead. nullopt when the key
// types nothing printable or the layout cannot be read.
//
// Unsupported backends (no X server, no keyboard extension): registrations answer false, presses never
// come, key characters are nullopt.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace halvane::platform {

inline constexpr std::uint32_t kCommandModifier = 0x100;
inline constexpr std::uint32_t kShiftModifier = 0x200;
inline constexpr std::uint32_t kOptionModifier = 0x800;
inline constexpr std::uint32_t kControlModifier = 0x1000;
inline constexpr std::uint32_t kHotkeyModifiers =
    kCommandModifier | kShiftModifier | kOptionModifier | kControlModifier;
// The modifiers that keep a key from typing a character: a global shortcut needs one of them, as Shift alone
// would take a character from every program. The registrars also grant a function key without one (with
// Shift or alone: a stored shortcut); the shortcut field records no key pressed without a modifier.
inline constexpr std::uint32_t kNonTypingModifiers = kCommandModifier | kOptionModifier | kControlModifier;

// Whether `keyCode` (a key's place on the keyboard, as key codes are here) is one of F1 ... F20.
inline bool isFunctionKeyCode(std::uint32_t keyCode) {
    constexpr std::uint32_t kFunctionKeys[] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109,
                                               103, 111, 105, 107, 113, 106, 64, 79, 80, 90};
    for (const std::uint32_t key : kFunctionKeys) {
        if (key == keyCode) return true;
    }
    return false;
}

// A key event as the hot-key capture field sees it: its type (InputEventKind's numbering: 10 key down),
// the virtual key code and the modifier flags below.
struct KeyEvent {
    std::uint8_t type = 0;
    std::uint32_t keyCode = 0;
    std::uint64_t modifierFlags = 0;
};
inline constexpr std::uint8_t kKeyDownEvent = 10;
// Modifier flags of a KeyEvent.
inline constexpr std::uint64_t kCapsLockFlag = 0x10000;
inline constexpr std::uint64_t kShiftFlag = 0x20000;
inline constexpr std::uint64_t kControlFlag = 0x40000;
inline constexpr std::uint64_t kOptionFlag = 0x80000;
inline constexpr std::uint64_t kCommandFlag = 0x100000;
inline constexpr std::uint64_t kNumericPadFlag = 0x200000;
inline constexpr std::uint64_t kFunctionFlag = 0x800000;

class HotkeyRegistrar {
  public:
    using HotkeyID = std::uint32_t;
    using PressHandler = std::function<void(HotkeyID id)>;

    virtual ~HotkeyRegistrar() = default;

    // The one handler of presses; an empty function removes it.
    virtual void setPressHandler(PressHandler handler) = 0;
    virtual bool registerHotkey(std::uint32_t keyCode, std::uint32_t modifiers, HotkeyID id) = 0;
    virtual void unregisterHotkey(HotkeyID id) = 0;
    virtual std::optional<std::string> keyCharacter(std::uint32_t keyCode) const = 0;
};

}  // namespace halvane::platform
