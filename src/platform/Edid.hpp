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
#include <string_view>

namespace halvane::platform {

struct Edid {
    static constexpr std::size_t kBlockSize = 128;

    std::string manufacturerId;      // three letters from bytes 8-9 ("DEL"); '?' for a letter out of range
    std::uint16_t vendorNumber = 0;  // bytes 8-9 as a big-endian number (the platform's vendor number)
    std::uint16_t productCode = 0;   // bytes 10-11, little-endian (the platform's model number)
    std::uint32_t serialNumber = 0;  // bytes 12-15, little-endian; 0 when the maker left it out
    std::string serialText;          // display descriptor 0xFF, or empty
    std::string monitorName;         // display descriptor 0xFC, or empty
    int manufactureWeek = 0;         // byte 16 (0: not given; 0xFF: byte 17 is a model year)
    int manufactureYear = 0;         // byte 17 as stored (year - 1990)
    // Bytes 21 and 22: the size in centimetres. Both 0 when either is 0 (a projector, a display of
    // variable size, or one that leaves it out): a size with one side 0 is no size.
    int widthCm = 0;
    int heightCm = 0;
    int version = 0;                 // byte 18
    int revision = 0;                // byte 19
    int extensionCount = 0;          // byte 126

    // True when the EDID tells one unit of a model from another: a serial number or a serial text
    // descriptor that is not a filler value (see below).
    bool hasSerial() const { return unitSerialNumber() != 0 || !unitSerialText().empty(); }
    // The serial number, or 0 when it is a filler; the serial text, or empty when it is a filler.
    std::uint32_t unitSerialNumber() const { return isFillerSerialNumber(serialNumber) ? 0 : serialNumber; }
    std::string unitSerialText() const { return isFillerSerialText(serialText) ? std::string() : serialText; }

    // Serials that many units of a model share, because the maker filled the field instead of leaving it
    // out: 0, 1, 0x80000000, and any number whose four bytes are equal (0x01010101, 0xFFFFFFFF).
    static bool isFillerSerialNumber(std::uint32_t serial);
    // Serial texts of the same kind: empty, one character repeated ("0000000000"), a number of at most 1
    // with any leading zeros ("0000000000001"), and placeholder words ("SerialNumber", "demoset-1",
    // "Default", "None", "N/A", "To be filled by O.E.M.", "123456789", ...), in any case.
    static bool isFillerSerialText(std::string_view text);

    static std::optional<Edid> parse(std::span<const std::uint8_t> bytes);

    bool operator==(const Edid&) const = default;
};

}  // namespace halvane::platform
