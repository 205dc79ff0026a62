/*
 * Decodes UTF-8 strictly through decodeStrict. decode maps a failure to U+FFFD and skips one byte,
 * isValid fails on the first bad sequence, and firstCharacters counts characters with decode.
 * encodedLength and append do the reverse direction.
 */
#include "runtime/Utf8.hpp"

namespace halvane::rt::utf8 {

namespace {

std::size_t sequenceLength(unsigned char lead) {
    // The sequence length comes from the lead byte's high bits: 0xxxxxxx gives 1, 110xxxxx gives
    // 2, 1110xxxx gives 3 and 11110xxx gives 4. A continuation byte or any other lead gives 0.
    return lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
}

// The code point at `i` and its length; false for a malformed, truncated or overlong sequence.
bool decodeStrict(std::string_view s, std::size_t i, char32_t& cp, std::size_t& length) {
    const auto lead = static_cast<unsigned char>(s[i]);
    length = sequenceLength(lead);
    // Catches truncation: a lone 0xE2 as the last byte needs 3 bytes and fails.
    if (length == 0 || i + length > s.size()) return false;
    cp = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b >> 6) != 0x2) return false;
        cp = (cp << 6) | (b & 0x3F);
    }
    constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    // Each length has a smallest code point, which rejects overlong forms. C0 80 decodes to 0,
    // below 0x80, so it is malformed.
    return cp >= kMinimum[length] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

}  // namespace

char32_t decode(std::string_view text, std::size_t& i) {
    char32_t cp = 0;
    std::size_t length = 0;
    if (!decodeStrict(text, i, cp, length)) {
        // Skipping only the lead byte lets the next byte be retried as a lead.
        ++i;
        return kReplacement;
    }
    i += length;
    return cp;
}

bool isValid(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        std::size_t length = 0;
        if (!decodeStrict(text, i, cp, length)) return false;
        i += length;
    }
    return true;
}

std::string firstCharacters(std::string_view text, std::size_t count) {
    std::size_t i = 0;
    for (std::size_t n = 0; i < text.size() && n < count; ++n) decode(text, i);
    // Cutting at i always ends between sequences. A count of 0 gives an empty string.
    return std::string(text.substr(0, i));
}

std::size_t encodedLength(char32_t cp) {
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

void append(std::string& out, char32_t cp) {
    switch (encodedLength(cp)) {
        case 1:
            out.push_back(static_cast<char>(cp));
            break;
        case 2:
            // The top bits go into the lead byte and six bits into each continuation byte. U+00E9
            // becomes 0xC0|3 = C3, then 0x80|0x29 = A9.
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
            break;
        case 3:
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
            break;
        default:
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
            break;
    }
}

}  // namespace halvane::rt::utf8
