#pragma once
// Texts from the release server (versions, release-notes addresses) are hostile: these are the character
// classes the program refuses in them, and the one filter every place that shows a server's version uses
// (the update sheet, the popover's banner, the Updates card).
//
// - Control and direction characters: C0, DEL and C1 controls; the directional marks (U+061C, U+200E,
//   U+200F), embeddings and overrides (U+202A...U+202E) and isolates (U+2066...U+2069); the line and
//   paragraph separators (U+2028, U+2029). Any of them can make a text draw as another (a version
//   "1.0<U+202E>9.9" reads backwards after the override).
// - Blanks: white space in the Unicode sense (ASCII blanks and line breaks, NEL, no-break space, the
//   Ogham space mark, the general-punctuation spaces, the narrow no-break space, the medium mathematical
//   space, the ideographic space).
// - Invisible format characters: zero-width space, non-joiner and joiner, the word joiner and the
//   invisible operators (U+2060...U+2064), the byte-order mark, the soft hyphen.

#include <string>
#include <string_view>

namespace halvane::update {

bool isControlOrDirection(char32_t cp);
bool isUnicodeBlank(char32_t cp);
bool isInvisibleFormat(char32_t cp);

// The version as the server wrote it, but every control or direction character, every invisible format
// character (a zero-width space, a byte-order mark) and every malformed byte shown as U+FFFD: a version
// cannot draw itself as another.
std::string displaySafeVersion(std::string_view version);

}  // namespace halvane::update
