#pragma once
// The few UTF-8 rules the update texts need: decoding one code point, validating text, and cutting text
// after a number of characters.

#include <cstddef>
#include <string>
#include <string_view>

namespace halvane::update::utf8 {

// Decodes the code point at `i` and advances `i`; a malformed sequence gives U+FFFD and advances by one.
char32_t decode(std::string_view text, std::size_t& i);
// Well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValid(std::string_view text);
// The first `count` characters (code points; a malformed byte counts as one).
std::string firstCharacters(std::string_view text, std::size_t count);

}  // namespace halvane::update::utf8
