#pragma once
// KeyCombo: a global shortcut as it is stored, a key code and a modifier mask (command 0x100, shift 0x200,
// option 0x800, control 0x1000). The hot-key layer builds and labels combinations; this is the stored
// value and its JSON form: an object with the unsigned integers "keyCode" and "modifiers", both required.
// A value missing either key, of another type (a fraction, a negative number, a string) or out of the
// 32-bit range does not decode.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halvane::settings {

struct KeyCombo {
    std::uint32_t keyCode = 0;
    std::uint32_t modifiers = 0;

    bool operator==(const KeyCombo&) const = default;

    std::string toJson() const;
    static std::optional<KeyCombo> fromJson(std::string_view text);
};

}  // namespace halvane::settings
