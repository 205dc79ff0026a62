#pragma once
// Release notes, without a toolkit: the text the release server sent, made safe to show, cut into one
// block per line, and each line's inline markup read into runs of plain text.
//
// The text (preparedNotesText)
// - Bytes that are not UTF-8 show as U+FFFD, one per malformed byte (rt::utf8).
// - Above kMaxNotesBytes the text is cut after the last whole line that fits (or the last whole
//   character when one line alone is longer) and the line "Release notes shortened." ends it.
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
// Inline markup (parseInline), a small subset: "**strong**" or "__strong__", "*emphasis*" or "_emphasis_",
// "`code`", "[text](address)", and a backslash before an ASCII punctuation mark for the mark itself. A
// line whose markup does not close (an opening mark without its end, a "[" without "](...)", a trailing
// backslash) is rejected as a whole and shown as it was written, in plain runs. A link is clickable only
// when its address is an absolute http or https address without blanks or control characters; any other
// address (javascript:, file:, data:, a relative one) shows its text, not clickable. Nothing here is ever
// markup for a widget: runs are plain text with a style.

#include <cstddef>
#include <optional>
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

struct InlineRun {
    std::string text;
    bool strong = false;
    bool emphasis = false;
    bool code = false;
    std::optional<std::string> link;  // the address as written
    bool clickable = false;           // an http or https link
    bool operator==(const InlineRun&) const = default;
};

struct InlineLine {
    std::vector<InlineRun> runs;
    bool rejected = false;  // the markup did not parse: one plain run of the line as written
};

InlineLine parseInline(std::string_view line);

// Whether `address` may be opened on a click: "http://" or "https://" (any case) and a host, and no
// blank or control character anywhere.
bool isOpenableLink(std::string_view address);

}  // namespace halvane::ui
