#include "ui/models/ReleaseNotes.hpp"

#include <cctype>

#include "runtime/Utf8.hpp"

namespace halvane::ui {

namespace {

// White space in the Unicode sense, as far as a notes line can hold it (ASCII blanks and line breaks, NEL,
// no-break space, the general-punctuation spaces, the line and paragraph separators, ideographic space).
bool isUnicodeSpace(char32_t c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool isBlank(std::string_view line) {
    for (std::size_t i = 0; i < line.size();) {
        if (!isUnicodeSpace(rt::utf8::decode(line, i))) return false;
    }
    return true;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool isAsciiPunct(char c) { return std::ispunct(static_cast<unsigned char>(c)) != 0; }
bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

void appendPlain(std::vector<InlineRun>& runs, std::string_view text) {
    if (text.empty()) return;
    if (!runs.empty()) {
        InlineRun& last = runs.back();
        if (!last.strong && !last.emphasis && !last.code && !last.link) {
            last.text += text;
            return;
        }
    }
    runs.push_back(InlineRun{.text = std::string(text)});
}

// The position of the closing `mark` at or after `from`, not escaped; npos when none.
std::size_t findClosing(std::string_view s, std::size_t from, std::string_view mark) {
    for (std::size_t i = from; i + mark.size() <= s.size(); ++i) {
        if (s[i] == '\\') {
            ++i;
            continue;
        }
        if (s.substr(i, mark.size()) == mark) {
            // A single mark must not be half of a double one.
            if (mark.size() == 1 && i + 1 < s.size() && s[i + 1] == mark[0]) {
                ++i;
                continue;
            }
            return i;
        }
    }
    return std::string_view::npos;
}

bool parseInto(std::string_view s, std::vector<InlineRun>& out);

// Parses `inner` and adds its runs with the style `apply` gives them.
template <class Apply>
bool parseStyled(std::string_view inner, std::vector<InlineRun>& out, Apply apply) {
    std::vector<InlineRun> runs;
    if (!parseInto(inner, runs)) return false;
    for (InlineRun& r : runs) {
        apply(r);
        out.push_back(std::move(r));
    }
    return true;
}

bool parseInto(std::string_view s, std::vector<InlineRun>& out) {
    std::size_t i = 0;
    std::size_t plainFrom = 0;
    auto flush = [&](std::size_t to) {
        appendPlain(out, s.substr(plainFrom, to - plainFrom));
    };
    while (i < s.size()) {
        const char c = s[i];
        if (c == '\\') {
            if (i + 1 >= s.size()) return false;
            if (isAsciiPunct(s[i + 1])) {
                flush(i);
                appendPlain(out, s.substr(i + 1, 1));
                i += 2;
                plainFrom = i;
                continue;
            }
            ++i;
            continue;
        }
        if (c == '`') {
            const std::size_t end = s.find('`', i + 1);
            if (end == std::string_view::npos) return false;
            flush(i);
            if (end > i + 1) out.push_back(InlineRun{.text = std::string(s.substr(i + 1, end - i - 1)), .code = true});
            i = end + 1;
            plainFrom = i;
            continue;
        }
        if ((c == '*' || c == '_') && (c == '*' || i == 0 || !isWordChar(s[i - 1]))) {
            const bool strong = i + 1 < s.size() && s[i + 1] == c;
            const std::string mark(strong ? 2 : 1, c);
            const std::size_t end = findClosing(s, i + mark.size(), mark);
            if (end == std::string_view::npos || end == i + mark.size()) return false;
            flush(i);
            const bool ok = parseStyled(s.substr(i + mark.size(), end - i - mark.size()), out, [strong](InlineRun& r) {
                (strong ? r.strong : r.emphasis) = true;
            });
            if (!ok) return false;
            i = end + mark.size();
            plainFrom = i;
            continue;
        }
        if (c == '[') {
            // The matching "]" (brackets may nest), then "(" address ")".
            int depth = 0;
            std::size_t close = std::string_view::npos;
            for (std::size_t j = i; j < s.size(); ++j) {
                if (s[j] == '\\') {
                    ++j;
                    continue;
                }
                if (s[j] == '[') ++depth;
                if (s[j] == ']' && --depth == 0) {
                    close = j;
                    break;
                }
            }
            if (close == std::string_view::npos || close + 1 >= s.size() || s[close + 1] != '(') return false;
            // The address ends at the ")" that balances its "(" (addresses may hold parentheses).
            std::size_t addressEnd = std::string_view::npos;
            int parens = 1;
            for (std::size_t j = close + 2; j < s.size(); ++j) {
                if (s[j] == '(') ++parens;
                if (s[j] == ')' && --parens == 0) {
                    addressEnd = j;
                    break;
                }
            }
            if (addressEnd == std::string_view::npos) return false;
            const std::string address(s.substr(close + 2, addressEnd - close - 2));
            const bool clickable = isOpenableLink(address);
            flush(i);
            const bool ok = parseStyled(s.substr(i + 1, close - i - 1), out, [&](InlineRun& r) {
                r.link = address;
                r.clickable = clickable;
            });
            if (!ok) return false;
            i = addressEnd + 1;
            plainFrom = i;
            continue;
        }
        ++i;
    }
    flush(s.size());
    return true;
}

}  // namespace

PreparedNotes preparedNotesText(std::string_view bytes) {
    PreparedNotes out;
    std::string_view kept = bytes;
    if (bytes.size() > kMaxNotesBytes) {
        out.shortened = true;
        kept = bytes.substr(0, kMaxNotesBytes);
        const std::size_t lastBreak = kept.rfind('\n');
        if (lastBreak != std::string_view::npos && lastBreak > 0) {
            kept = kept.substr(0, lastBreak);
        } else {
            // One line alone is longer: cut before the character that straddles the limit.
            std::size_t end = kMaxNotesBytes;
            while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) --end;
            kept = bytes.substr(0, end);
        }
    }
    out.text.reserve(kept.size() + 32);
    for (std::size_t i = 0; i < kept.size();) {
        rt::utf8::append(out.text, rt::utf8::decode(kept, i));
    }
    if (out.shortened) {
        if (!out.text.empty() && out.text.back() == '\r') out.text.pop_back();
        out.text += "\n";
        out.text += kNotesShortenedLine;
    }
    return out;
}

std::vector<NotesBlock> parseNotes(std::string_view text) {
    std::string normalised;
    normalised.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        normalised += text[i];
    }
    std::vector<NotesBlock> blocks;
    std::string_view rest = normalised;
    while (true) {
        const std::size_t lf = rest.find('\n');
        const std::string_view line = rest.substr(0, lf);
        if (isBlank(line)) blocks.push_back({NotesBlockKind::blank, {}});
        else if (startsWith(line, "# ")) blocks.push_back({NotesBlockKind::heading1, std::string(line.substr(2))});
        else if (startsWith(line, "## ")) blocks.push_back({NotesBlockKind::heading2, std::string(line.substr(3))});
        else if (startsWith(line, "- ") || startsWith(line, "* ")) blocks.push_back({NotesBlockKind::bullet, std::string(line.substr(2))});
        else blocks.push_back({NotesBlockKind::paragraph, std::string(line)});
        if (lf == std::string_view::npos) break;
        rest = rest.substr(lf + 1);
    }
    return blocks;
}

InlineLine parseInline(std::string_view line) {
    InlineLine out;
    if (!parseInto(line, out.runs)) {
        out.runs.clear();
        out.rejected = true;
        if (!line.empty()) out.runs.push_back(InlineRun{.text = std::string(line)});
    }
    return out;
}

bool isOpenableLink(std::string_view address) {
    auto lower = [](std::string_view s) {
        std::string out(s);
        for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return out;
    };
    std::size_t hostAt = 0;
    if (lower(address.substr(0, 7)) == "http://") hostAt = 7;
    else if (lower(address.substr(0, 8)) == "https://") hostAt = 8;
    else return false;
    if (hostAt >= address.size() || address[hostAt] == '/') return false;
    for (unsigned char c : address) {
        if (c <= 0x20 || c == 0x7F) return false;
    }
    // Control and format characters outside ASCII (bidirectional overrides among them).
    for (std::size_t i = 0; i < address.size();) {
        const char32_t cp = rt::utf8::decode(address, i);
        if (cp == rt::utf8::kReplacement || (cp >= 0x80 && cp <= 0x9F) || (cp >= 0x200B && cp <= 0x200F) ||
            (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069)) {
            return false;
        }
    }
    return true;
}

}  // namespace halvane::ui
