#pragma once
// Edid: the identity fields of a display's EDID (VESA Extended Display Identification Data), parsed from
// the raw bytes a display reports. Pure: no I/O, safe from any thread.
//
// parse() accepts 128 bytes or more (a base block and any number of extension blocks; 256 is common). It
// reads only the 128-byte base block: the 8-byte header 00 FF FF FF FF FF FF 00 must match and the base
// block's bytes must sum to 0 modulo 256; otherwise, and for fewer than 128 bytes, it gives nullopt (the
// display then has no EDID identity). Extension blocks are neither read nor checked.
//
// Texts from the display descriptors keep printable ASCII only (other bytes are dropped), end at the
// first line feed and lose trailing spaces, so they are safe to show and to log.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace halvane::platform {

struct Edid {
    static constexpr std::size_t kBlockSize = 128;

    std::string manufacturerId;      // three letters from bytes 8-9 ("DEL"); '?' for a letter out of range
    std::uint16_t vendorNumber = 0;  // bytes 8-9 as a big-endian number (the platform's vendor number)
    std::uint16_t productCode = 0;   // bytes 10-11, little-endian (the platform's model number)
    std::uint32_t serialNumber = 0;  // bytes 12-15, little-endian; 0 when the maker left it out
    std::string serialText;          // display descriptor 0xFF, or empty
    std::string monitorName;         // display descriptor 0xFC, or empty
    int widthCm = 0;                 // byte 21; 0 when undefined
    int heightCm = 0;                // byte 22; 0 when undefined
    int version = 0;                 // byte 18
    int revision = 0;                // byte 19
    int extensionCount = 0;          // byte 126

    // True when the EDID tells one unit of a model from another: a non-zero serial number or a serial
    // text descriptor.
    bool hasSerial() const { return serialNumber != 0 || !serialText.empty(); }

    static std::optional<Edid> parse(std::span<const std::uint8_t> bytes);

    bool operator==(const Edid&) const = default;
};

}  // namespace halvane::platform
