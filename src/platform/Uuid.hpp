#pragma once
// Uuid: a 128-bit universally unique identifier (RFC 4122) with its standard text form.
//
// - toString(): the standard 36-character form, upper-case hexadecimal digits in groups 8-4-4-4-12
//   joined by "-" (the form the system's UUID strings take, and the form persisted everywhere).
// - parse(): accepts exactly that form, in upper or lower case; anything else gives nullopt.
// - random(): version 4 from the operating system's random source.
// - nameBased(): version 5 (SHA-1 of namespace bytes followed by the name bytes); stable across runs
//   and machines, used to derive display UUIDs from EDID data.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace halvane::platform {

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    auto operator<=>(const Uuid&) const = default;

    static Uuid random();
    static Uuid nameBased(const Uuid& nameSpace, std::span<const std::uint8_t> name);
    static std::optional<Uuid> parse(std::string_view text);

    std::string toString() const;
    int version() const { return bytes[6] >> 4; }
};

// SHA-1 digest (FIPS 180-4). Used only for name-based UUIDs, where it is what the standard prescribes;
// not for anything that needs collision resistance.
std::array<std::uint8_t, 20> sha1(std::span<const std::uint8_t> data);

}  // namespace halvane::platform
