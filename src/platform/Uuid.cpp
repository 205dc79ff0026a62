/*
 * Makes and converts 16-byte UUIDs. random() fills the bytes from std::random_device, and
 * nameBased() fills them from a SHA-1 digest of the namespace bytes followed by the name. Both
 * then stamp the version nibble into byte 6 and the variant bits into byte 8. parse() and
 * toString() convert between the bytes and the 36-character text, whose dashes come before bytes
 * 4, 6, 8 and 10.
 */
#include "platform/Uuid.hpp"

#include <openssl/evp.h>

#include <random>
#include <vector>

namespace halvane::platform {

std::array<std::uint8_t, 20> sha1(std::span<const std::uint8_t> data) {
    std::array<std::uint8_t, 20> digest{};
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha1(), nullptr);
    return digest;
}

Uuid Uuid::random() {
    static thread_local std::random_device device;
    Uuid uuid;
    // Each 32-bit draw fills four bytes, least significant first, so four draws fill all 16.
    for (std::size_t i = 0; i < uuid.bytes.size(); i += 4) {
        const std::uint32_t word = device();
        for (std::size_t j = 0; j < 4; ++j) uuid.bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
    }
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);  // version 4
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return uuid;
}

Uuid Uuid::nameBased(const Uuid& nameSpace, std::span<const std::uint8_t> name) {
    std::vector<std::uint8_t> input(nameSpace.bytes.begin(), nameSpace.bytes.end());
    input.insert(input.end(), name.begin(), name.end());
    const auto digest = sha1(input);
    Uuid uuid;
    // Only the first 16 of the digest's 20 bytes are kept.
    for (std::size_t i = 0; i < uuid.bytes.size(); ++i) uuid.bytes[i] = digest[i];
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x50);  // version 5
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return uuid;
}

namespace {
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
bool isDashPosition(std::size_t i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
}
}  // namespace

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    Uuid uuid;
    std::size_t byte = 0;
    // Walks the text by position. A dash slot advances one character, and every other step reads
    // two hex digits as one byte: "0F" gives 0*16+15 = 15. The 32 digit positions fill exactly 16
    // bytes.
    for (std::size_t i = 0; i < text.size();) {
        if (isDashPosition(i)) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        uuid.bytes[byte++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return uuid;
}

std::string Uuid::toString() const {
    // Upper-case digits here, unlike the lower-case digits of Sha256::toHex.
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return text;
}

}  // namespace halvane::platform
