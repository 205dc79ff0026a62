#include "update/ServerText.hpp"

#include "runtime/Utf8.hpp"

namespace halvane::update {

bool isControlOrDirection(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)        // C0, DEL, C1
           || cp == 0x061C || cp == 0x200E || cp == 0x200F  // directional marks
           || (cp >= 0x202A && cp <= 0x202E)                // embeddings and overrides
           || (cp >= 0x2066 && cp <= 0x2069)                // isolates
           || cp == 0x2028 || cp == 0x2029;                 // line and paragraph separators
}

bool isUnicodeBlank(char32_t cp) {
    return cp == ' ' || (cp >= 0x09 && cp <= 0x0D) || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// Characters that draw nothing (Unicode's default-ignorable code points, with the fillers that render blank):
// inside an address they would make it look like another one.
bool isInvisibleFormat(char32_t cp) {
    return cp == 0xAD || cp == 0x034F || cp == 0x115F || cp == 0x1160 || (cp >= 0x17B4 && cp <= 0x17B5) ||
           (cp >= 0x180B && cp <= 0x180F) || (cp >= 0x200B && cp <= 0x200D) || (cp >= 0x2060 && cp <= 0x206F) ||
           cp == 0x3164 || (cp >= 0xFE00 && cp <= 0xFE0F) || cp == 0xFEFF || cp == 0xFFA0 ||
           (cp >= 0xFFF0 && cp <= 0xFFF8) || (cp >= 0x1BCA0 && cp <= 0x1BCA3) || (cp >= 0x1D173 && cp <= 0x1D17A) ||
           (cp >= 0xE0000 && cp <= 0xE0FFF);
}

std::string displaySafeVersion(std::string_view version) {
    std::string out;
    out.reserve(version.size());
    for (std::size_t i = 0; i < version.size();) {
        const char32_t cp = rt::utf8::decode(version, i);
        rt::utf8::append(out, isControlOrDirection(cp) || isInvisibleFormat(cp) ? rt::utf8::kReplacement : cp);
    }
    return out;
}

}  // namespace halvane::update
