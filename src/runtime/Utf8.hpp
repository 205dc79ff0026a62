#pragma once
// UTF-8, the one decoder of the program: texts from other programs (window titles and classes over X11)
// and from the network (update manifests, release notes, tool output) are decoded, checked and cut here.
//
// Well-formed means what the Unicode standard says: no overlong forms, no surrogates (U+D800...U+DFFF),
// nothing past U+10FFFF, no stray or missing continuation bytes. A malformed sequence decodes as U+FFFD
// and counts as one byte, so that decoding always moves on and never swallows the good text after it.

#include <cstddef>
#include <string>
#include <string_view>

namespace halvane::rt::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// Decodes the code point at `i` and advances `i` past it; a malformed sequence gives U+FFFD and advances
// `i` by one byte. `i` must be before the end of `text`.
char32_t decode(std::string_view text, std::size_t& i);
// Whether the whole text is well-formed.
bool isValid(std::string_view text);
// The first `count` characters (code points; a malformed byte counts as one), cut between characters.
std::string firstCharacters(std::string_view text, std::size_t count);
// The bytes of `cp` (a scalar value: not a surrogate, at most U+10FFFF) appended to `out`.
void append(std::string& out, char32_t cp);
// How many bytes append() writes for `cp`.
std::size_t encodedLength(char32_t cp);

}  // namespace halvane::rt::utf8
