#pragma once
// Release notes, without a toolkit: the text the release server sent, made safe to show, cut into one
// block per line, and each line's inline markup read into runs of plain text.
//
// The text (preparedNotesText)
// - Bytes that are not UTF-8 show as U+FFFD, one per malformed byte (rt::utf8).
// - Above kMaxNotesBytes the text is cut after the last whole line that fits, or, when one line alone is
//   longer, after the last whole character that ends within the limit (a malformed byte counts as one
//   character); the line "Release notes shortened." ends it.
//
// Blocks (parseNotes): CR LF becomes LF (a lone CR stays); the text is split at LF, empty lines kept,
// the one after a final LF too (an empty text gives one blank). The first rule that holds:
//   a line empty once white space is trimmed from both ends      blank
//   begins with "# "                                             heading1, the rest of the line
//   begins with "## "                                            heading2, the rest
//   begins with "- " or "* "                                     bullet, the rest
//   otherwise                                                    paragraph, the whole line
// The tests look at the line as it stands: an indented line, "#x", "### x", "1. x" and "> x" are
// paragraphs, and "# " alone is an empty heading1.
//
// Inline markup (parseInline), a small subset read as CommonMark reads it: "**strong**" or "__strong__",
// "*emphasis*" or "_emphasis_" (a mark opens when the next character is no blank, closes when the one
// before is no blank; "_" not inside a word), "`code`", "[text](address)" (the address without blanks,
// its parentheses balanced; a link inside a link's text wins and the outer brackets stay text), and a
// backslash before an ASCII punctuation mark for the mark itself. A mark without its partner, a "[" or
// "]" that makes no link, a lone backtick or a trailing backslash is text as written, and the rest of
// the line keeps its markup: no line is ever refused.
//
// Cost: one pass to find the links, one to pair the marks, one to write the runs, with no recursion on
// how deep the marks or brackets nest; time and memory grow linearly with the line. The text of a line
// is held once, runs point into it, and each link's address is held once for all the runs of its text.
//
// A link opens only through isOpenableLink; any other address (javascript:, file:, data:, a relative
// one, one without a host) shows its text, not clickable. Nothing here is ever markup for a widget:
// runs are plain text with a style.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace halvane::ui {

inline constexpr std::size_t kMaxNotesBytes = 256 * 1024;
inline constexpr const char* kNotesShortenedLine = "Release notes shortened.";

struct PreparedNotes {
    std::string text;
    bool shortened = false;
};
PreparedNotes preparedNotesText(std::string_view bytes);

enum class NotesBlockKind { heading1, heading2, bullet, paragraph, blank };

struct NotesBlock {
    NotesBlockKind kind = NotesBlockKind::blank;
    std::string text;
    bool operator==(const NotesBlock&) const = default;
};

std::vector<NotesBlock> parseNotes(std::string_view text);

struct InlineLink {
    std::string address;  // as written
    bool clickable = false;
    bool operator==(const InlineLink&) const = default;
};

// A stretch of the line's text with one style.
struct InlineRun {
    std::uint32_t start = 0;  // in InlineLine::text, in bytes
    std::uint32_t length = 0;
    bool strong = false;
    bool emphasis = false;
    bool code = false;
    std::int32_t link = -1;  // in InlineLine::links; -1: not in a link
    bool operator==(const InlineRun&) const = default;
};

struct InlineLine {
    std::string text;             // what the line shows, marks removed
    std::vector<InlineRun> runs;  // cover text in order; neighbours differ in style
    std::vector<InlineLink> links;

    std::string_view textOf(const InlineRun& run) const { return std::string_view(text).substr(run.start, run.length); }
};

InlineLine parseInline(std::string_view line);

// Whether `address` may be opened on a click: the scheme "http" or "https" (any case), "//", no user part
// (in "https://good.example@evil.example" the host is evil.example), a host of letters, digits, "-", "."
// and "_" (or beyond ASCII) or an IPv6 address in brackets, a port of decimal digits worth at most 65535 (or none after the ":"), then only what an address
// holds as written (no "<", ">", quotes, braces, "|", "^", "`", brackets, a "%" without two hex digits, a
// second "#": the desktop's opener refuses those), and nowhere a control or direction character, a blank,
// an invisible format character, a backslash or a malformed byte.
bool isOpenableLink(std::string_view address);

}  // namespace halvane::ui
