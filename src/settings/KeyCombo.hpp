#pragma once
// KeyCombo: a global shortcut as it is stored, a virtual key code and a modifier mask (command 0x100,
// shift 0x200, option 0x800, control 0x1000; see platform/HotkeyRegistrar.hpp for the vocabulary).
//
// JSON form: an object with the unsigned integers "keyCode" and "modifiers", both required; other keys
// are ignored. A value missing either key, of another type (a fraction, a negative number, a string) or
// out of the 32-bit range does not decode.
//
// Built from a key-down event of the hot-key capture field by fromEvent(), labelled by displayString()
// with the key names of Linux desktops: the held modifiers as "Ctrl", "Alt", "Shift" and "Super" (the
// command bit), always in that order (the order Qt and KDE write them; GNOME puts Shift first, but one
// order everywhere matters more than which), each followed by "+", then the key's name: a fixed name for
// the keys that type no character ("Return", "Tab", "Space", "Backspace", "Esc", "Delete", "Insert",
// "Home", "End", "Page Up", "Page Down", the arrows "Left" ... "Up", "F1" to "F20", the keypad as
// "Keypad 0" ... "Keypad Enter"), else the character the key types under the user's layout, upper-cased,
// else "?". Ctrl+Alt+Shift+Super+F5, Super+Space, Ctrl+Alt+M.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/HotkeyRegistrar.hpp"

namespace halvane::settings {

struct KeyCombo {
    std::uint32_t keyCode = 0;
    std::uint32_t modifiers = 0;

    bool operator==(const KeyCombo&) const = default;

    std::string toJson() const;
    static std::optional<KeyCombo> fromJson(std::string_view text);

    // The combination of a key-down event: its key code with the held command, shift, option and control
    // keys. nullopt for other events and when none of the four is held (Caps Lock, Fn and the numeric pad
    // flag do not count).
    static std::optional<KeyCombo> fromEvent(const platform::KeyEvent& event);

    // Whether the combination may be taken from every program as a global shortcut: it holds Ctrl, Alt
    // or Super (command), or its key is a function key (F1 to F20 in the stored vocabulary), with Shift
    // or without a modifier. Shift alone is not enough otherwise: Shift+A types "A" in every program, and
    // Shift with the arrows, Tab or Insert selects, moves back or pastes; a bare letter, digit or Space
    // would stop everyone from typing that key. A function key without a modifier passes only as a stored
    // shortcut: the shortcut field records no key pressed without one (fromEvent gives nothing), so it
    // refuses a bare F5.
    bool isGlobalShortcut() const;
    static bool isFunctionKey(std::uint32_t keyCode);

    // The label, with the key characters of `keys` (the user's layout).
    std::string displayString(const platform::HotkeyRegistrar& keys) const;
    // The name of one key: the table of named keys, else its character under the layout, else "?".
    static std::string keyName(std::uint32_t keyCode, const platform::HotkeyRegistrar& keys);
};

}  // namespace halvane::settings
