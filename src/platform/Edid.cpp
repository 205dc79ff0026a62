/*
 * Parses the 128-byte EDID base block into identity fields, size, version, extension count and the
 * serial-text and monitor-name descriptors. It also decides whether a serial number or a serial
 * text is a filler value rather than a unit's own serial. parse checks the header bytes and the
 * checksum before reading any field, and answers nullopt when either fails. Extension blocks are
 * only counted, never read.
 */
#include "platform/Edid.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace halvane::platform {

namespace {

constexpr std::array<std::uint8_t, 8> kHeader = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr std::size_t kFirstDescriptor = 54;
constexpr std::size_t kDescriptorSize = 18;
constexpr std::size_t kDescriptorCount = 4;
constexpr std::uint8_t kTagSerialText = 0xFF;
constexpr std::uint8_t kTagMonitorName = 0xFC;

// Example: bytes reading "AB 27", then a line feed and spaces, give "AB 27"; bytes outside
// printable ASCII are skipped rather than ending the text.
std::string descriptorText(std::span<const std::uint8_t> descriptor) {
    // Bytes 5..17 carry up to 13 characters, ended by a line feed and padded with spaces.
    std::string text;
    for (std::size_t i = 5; i < kDescriptorSize; ++i) {
        const std::uint8_t c = descriptor[i];
        if (c == 0x0A) break;
        if (c >= 0x20 && c <= 0x7E) text.push_back(static_cast<char>(c));
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Each letter is a 5-bit code where 1 is A and 26 is Z; 0 and 27 to 31 give '?'.
char manufacturerLetter(unsigned code) {
    return code >= 1 && code <= 26 ? static_cast<char>('A' + code - 1) : '?';
}

}  // namespace

bool Edid::isFillerSerialNumber(std::uint32_t serial) {
    // 0, 1 and a value with only the top bit set count as filler outright.
    if (serial == 0 || serial == 1 || serial == 0x80000000u) return true;
    const std::uint32_t low = serial & 0xFF;
    // A serial whose four bytes are all equal is filler: 0x05050505 has low byte 0x05, and 0x05
    // times 0x01010101 gives it back. 0x12345678 gives 0x78787878 and is kept.
    return serial == low * 0x01010101u;
}

bool Edid::isFillerSerialText(std::string_view text) {
    if (text.empty()) return true;
    // One character repeated, such as "AAAA" or "0000", is filler.
    if (std::all_of(text.begin(), text.end(), [&](char c) { return c == text.front(); })) return true;
    const std::size_t firstNonZero = text.find_first_not_of('0');
    // Zeros followed by a lone 1, such as "0001", are filler too.
    if (firstNonZero == std::string_view::npos || text.substr(firstNonZero) == "1") return true;
    // The comparison uses the lowered form with separators removed, so "SN-" and "sn" match the
    // same entry.
    std::string lower;
    for (char c : text) {
        if (c == ' ' || c == '-' || c == '_' || c == '.' || c == '/') continue;  // "Serial Number", "N/A"
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    static constexpr std::array<std::string_view, 16> kPlaceholders{
        "serialnumber", "serial",   "sn",      "demoset1",  "demoset",    "default",     "none",      "na",
        "unknown",      "0123456789", "123456789", "1234567890", "12345678", "tobefilledbyoem", "empty", "null"};
    // Only a match of the whole text counts; a serial that merely contains "serial" is kept.
    return std::find(kPlaceholders.begin(), kPlaceholders.end(), lower) != kPlaceholders.end();
}

std::optional<Edid> Edid::parse(std::span<const std::uint8_t> bytes) {
    // Anything shorter than one block is rejected; bytes after the first block play no part beyond
    // this length check.
    if (bytes.size() < kBlockSize) return std::nullopt;
    const auto base = bytes.first(kBlockSize);
    for (std::size_t i = 0; i < kHeader.size(); ++i) {
        if (base[i] != kHeader[i]) return std::nullopt;
    }
    unsigned sum = 0;
    for (std::uint8_t b : base) sum += b;
    // The 128 bytes of the base block must sum to a multiple of 256.
    if (sum % 256 != 0) return std::nullopt;

    Edid edid;
    // The three letters are 5-bit codes below bit 15: 0x10AC splits into 4, 5 and 12, giving
    // "DEL".
    edid.vendorNumber = static_cast<std::uint16_t>((base[8] << 8) | base[9]);
    edid.manufacturerId = {manufacturerLetter((edid.vendorNumber >> 10) & 0x1F),
                           manufacturerLetter((edid.vendorNumber >> 5) & 0x1F),
                           manufacturerLetter(edid.vendorNumber & 0x1F)};
    edid.productCode = static_cast<std::uint16_t>(base[10] | (base[11] << 8));
    edid.serialNumber = std::uint32_t{base[12]} | (std::uint32_t{base[13]} << 8) |
                        (std::uint32_t{base[14]} << 16) | (std::uint32_t{base[15]} << 24);
    edid.version = base[18];
    edid.revision = base[19];
    edid.manufactureWeek = base[16];
    edid.manufactureYear = base[17];
    // Both size bytes must be non-zero; otherwise width and height keep their defaults.
    if (base[21] != 0 && base[22] != 0) {
        edid.widthCm = base[21];
        edid.heightCm = base[22];
    }
    edid.extensionCount = base[126];

    // The four 18-byte descriptors start at byte 54, so they cover bytes 54 to 125, just before
    // the extension count.
    for (std::size_t d = 0; d < kDescriptorCount; ++d) {
        const auto descriptor = base.subspan(kFirstDescriptor + d * kDescriptorSize, kDescriptorSize);
        // A display descriptor starts with a zero pixel clock (bytes 0-1) and a zero byte 2; a detailed
        // timing descriptor does not.
        if (descriptor[0] != 0 || descriptor[1] != 0 || descriptor[2] != 0) continue;
        const std::uint8_t tag = descriptor[3];
        // The first descriptor with each tag wins; later ones with the same tag are ignored.
        if (tag == kTagSerialText && edid.serialText.empty()) edid.serialText = descriptorText(descriptor);
        if (tag == kTagMonitorName && edid.monitorName.empty()) edid.monitorName = descriptorText(descriptor);
    }
    return edid;
}

}  // namespace halvane::platform
