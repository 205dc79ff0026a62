#pragma once
// VersionCompare: whether an offered version is newer than the installed one.
//
// parts(): the string is split at every "."; empty pieces are dropped. Each piece gives the number of its
// leading run of Unicode number characters (digits of any script, numeric signs such as fractions or
// superscripts): that run read as a base-10 signed 64-bit integer, or 0 when the run is empty, holds any
// character other than the ASCII digits, or does not fit. Whatever follows the run is ignored.
// isNewer(): compares the parts position by position (a missing part counts 0); the first difference
// decides; equal versions are never newer. So "2.0-beta" is not newer than "2.0", and "r2.1" reads 0.1.

#include <cstdint>
#include <string_view>
#include <vector>

namespace halvane::update {

struct VersionCompare {
    static std::vector<std::int64_t> parts(std::string_view version);
    static bool isNewer(std::string_view candidate, std::string_view installed);
    // Whether a code point is a number in the Unicode sense (general categories Nd, Nl, No).
    static bool isUnicodeNumber(char32_t codePoint);
};

}  // namespace halvane::update
