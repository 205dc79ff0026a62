#include "ui/models/ReleaseNotes.hpp"

#include <algorithm>
#include <cctype>
#include <limits>

#include "runtime/Utf8.hpp"
#include "update/ServerText.hpp"

namespace halvane::ui {

namespace {

using update::isUnicodeBlank;

bool isBlank(std::string_view line) {
    for (std::size_t i = 0; i < line.size();) {
        if (!isUnicodeBlank(rt::utf8::decode(line, i))) return false;
    }
    return true;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// ASCII punctuation, whatever the process's locale says (a Latin-1 locale would count bytes of UTF-8 too).
bool isAsciiPunct(char c) {
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

// Punctuation for the flanking rules: ASCII punctuation and the general-punctuation block's marks.
bool isPunctuation(char32_t cp) {
    return (cp < 0x80 && isAsciiPunct(static_cast<char>(cp))) || (cp >= 0x2010 && cp <= 0x2027) || (cp >= 0x2030 && cp <= 0x205E);
}

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// One piece of markup found in the line; the text between pieces is plain text.
struct Piece {
    enum class Kind : std::uint8_t { escape, code, marks, bracket, linkOpen, linkClose };
    Kind kind = Kind::escape;
    char mark = 0;             // marks: '*' or '_'
    bool canOpen = false;      // marks
    bool canClose = false;     // marks
    std::uint32_t start = 0;   // in the line
    std::uint32_t length = 0;  // in the line (escape: 2; code: with its backticks; linkClose: "](address)")
    std::uint32_t strongOpens = 0, emphasisOpens = 0;    // styles that begin after this piece
    std::uint32_t strongCloses = 0, emphasisCloses = 0;  // styles that end before this piece
    std::int32_t link = -1;                              // linkOpen

    // Marks taken from the left end (closing styles) and from the right end (opening styles).
    std::uint32_t usedLeft() const { return 2 * strongCloses + emphasisCloses; }
    std::uint32_t usedRight() const { return 2 * strongOpens + emphasisOpens; }
    std::uint32_t left() const { return length - usedLeft() - usedRight(); }
};

// For every "(" of the line, the ")" that balances it within the same stretch without blanks or
// controls (escaped parentheses do not count), in the order of the "(".
struct ParenMatch {
    std::uint32_t open;
    std::uint32_t close;
};
std::vector<ParenMatch> matchParentheses(std::string_view s) {
    std::vector<ParenMatch> out;
    std::vector<std::uint32_t> open;
    for (std::size_t p = 0; p < s.size(); ++p) {
        const auto c = static_cast<unsigned char>(s[p]);
        if (c == '\\' && p + 1 < s.size() && isAsciiPunct(s[p + 1])) {
            ++p;
        } else if (c <= 0x20 || c == 0x7F) {
            open.clear();
        } else if (c == '(') {
            out.push_back({static_cast<std::uint32_t>(p), kNone});
            open.push_back(static_cast<std::uint32_t>(out.size() - 1));
        } else if (c == ')' && !open.empty()) {
            out[open.back()].close = static_cast<std::uint32_t>(p);
            open.pop_back();
        }
    }
    return out;
}

char32_t codePointBefore(std::string_view s, std::size_t at) {
    if (at == 0) return U' ';
    std::size_t from = at - 1;
    for (int k = 0; k < 3 && from > 0 && (static_cast<unsigned char>(s[from]) & 0xC0) == 0x80; ++k) --from;
    std::size_t i = from;
    const char32_t cp = rt::utf8::decode(s, i);
    return i == at ? cp : rt::utf8::kReplacement;
}

char32_t codePointAt(std::string_view s, std::size_t at) {
    if (at >= s.size()) return U' ';
    return rt::utf8::decode(s, at);
}

// Finds escapes, code spans, runs of marks and links, left to right. A "]" closes the nearest open "[";
// it makes a link when that "[" is still active and "(address)" follows at once, and then every earlier
// "[" stops being able to make a link (links do not nest); otherwise that "[" and the "]" are text.
void findPieces(std::string_view s, std::vector<Piece>& pieces, std::vector<InlineLink>& links) {
    const std::vector<ParenMatch> parens = matchParentheses(s);
    std::size_t parenCursor = 0;
    std::vector<std::uint32_t> brackets;  // open "[" pieces
    std::size_t activeFrom = 0;           // brackets below this index can no longer make a link
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = s[i];
        const auto at = static_cast<std::uint32_t>(i);
        if (c == '\\') {
            if (i + 1 < n && isAsciiPunct(s[i + 1])) {
                pieces.push_back(Piece{.kind = Piece::Kind::escape, .start = at, .length = 2});
                i += 2;
            } else {
                ++i;  // a backslash before anything else, or at the end, is itself
            }
        } else if (c == '`') {
            const std::size_t end = s.find('`', i + 1);
            if (end == std::string_view::npos) {
                ++i;  // no backtick follows: this one is text (and no later one exists)
            } else {
                pieces.push_back(Piece{.kind = Piece::Kind::code, .start = at, .length = static_cast<std::uint32_t>(end + 1 - i)});
                i = end + 1;
            }
        } else if (c == '*' || c == '_') {
            std::size_t j = i;
            while (j < n && s[j] == c) ++j;
            const char32_t before = codePointBefore(s, i);
            const char32_t after = codePointAt(s, j);
            const bool blankBefore = isUnicodeBlank(before), blankAfter = isUnicodeBlank(after);
            const bool punctBefore = isPunctuation(before), punctAfter = isPunctuation(after);
            const bool leftFlanking = !blankAfter && (!punctAfter || blankBefore || punctBefore);
            const bool rightFlanking = !blankBefore && (!punctBefore || blankAfter || punctAfter);
            Piece p{.kind = Piece::Kind::marks, .mark = c, .start = at, .length = static_cast<std::uint32_t>(j - i)};
            if (c == '*') {
                p.canOpen = leftFlanking;
                p.canClose = rightFlanking;
            } else {
                p.canOpen = leftFlanking && (!rightFlanking || punctBefore);
                p.canClose = rightFlanking && (!leftFlanking || punctAfter);
            }
            if (p.canOpen || p.canClose) pieces.push_back(p);
            i = j;
        } else if (c == '[') {
            brackets.push_back(static_cast<std::uint32_t>(pieces.size()));
            pieces.push_back(Piece{.kind = Piece::Kind::bracket, .start = at, .length = 1});
            ++i;
        } else if (c == ']' && !brackets.empty()) {
            const bool active = brackets.size() - 1 >= activeFrom;
            std::uint32_t close = kNone;
            if (active && i + 1 < n && s[i + 1] == '(') {
                while (parenCursor < parens.size() && parens[parenCursor].open < i + 1) ++parenCursor;
                if (parenCursor < parens.size() && parens[parenCursor].open == i + 1) close = parens[parenCursor].close;
            }
            const std::uint32_t opener = brackets.back();
            brackets.pop_back();
            activeFrom = std::min(activeFrom, brackets.size());
            if (close == kNone) {
                ++i;  // the "[" and this "]" stay text
                continue;
            }
            const std::string_view address = s.substr(i + 2, close - (i + 2));
            pieces[opener].kind = Piece::Kind::linkOpen;
            pieces[opener].link = static_cast<std::int32_t>(links.size());
            links.push_back(InlineLink{std::string(address), isOpenableLink(address)});
            pieces.push_back(Piece{.kind = Piece::Kind::linkClose, .start = at, .length = close + 1 - at});
            activeFrom = brackets.size();
            i = close + 1;
        } else {
            ++i;
        }
    }
}

// Pairs the runs of marks, left to right: a run that can close takes the nearest open run of the same
// mark (two marks each when both have two left: strong, else one: emphasis) until it or the openers are
// used up; openers between the two are dropped (they stay text). What is left of a run that can open
// waits for a closer. Inside a link's text, marks pair only with marks of that text.
void pairMarks(std::vector<Piece>& pieces) {
    std::vector<std::uint32_t> stars, underscores;  // open runs, by piece index
    std::int64_t floor = -1;                        // the linkOpen piece whose text we are in
    auto dropAbove = [](std::vector<std::uint32_t>& stack, std::int64_t index) {
        while (!stack.empty() && static_cast<std::int64_t>(stack.back()) > index) stack.pop_back();
    };
    for (std::uint32_t k = 0; k < pieces.size(); ++k) {
        Piece& p = pieces[k];
        if (p.kind == Piece::Kind::linkOpen) {
            floor = k;
        } else if (p.kind == Piece::Kind::linkClose) {
            dropAbove(stars, floor);
            dropAbove(underscores, floor);
            floor = -1;
        } else if (p.kind == Piece::Kind::marks) {
            auto& same = p.mark == '*' ? stars : underscores;
            auto& other = p.mark == '*' ? underscores : stars;
            if (p.canClose) {
                while (p.left() > 0 && !same.empty() && static_cast<std::int64_t>(same.back()) > floor) {
                    Piece& o = pieces[same.back()];
                    dropAbove(other, same.back());
                    const std::uint32_t use = p.left() >= 2 && o.left() >= 2 ? 2 : 1;
                    (use == 2 ? o.strongOpens : o.emphasisOpens) += 1;
                    (use == 2 ? p.strongCloses : p.emphasisCloses) += 1;
                    if (o.left() == 0) same.pop_back();
                }
            }
            if (p.left() > 0 && p.canOpen) same.push_back(k);
        }
    }
}

class RunWriter {
public:
    explicit RunWriter(InlineLine& line) : line_(line) {}
    std::int32_t strong = 0, emphasis = 0, link = -1;

    void write(std::string_view text, bool code = false) {
        if (text.empty()) return;
        const auto start = static_cast<std::uint32_t>(line_.text.size());
        line_.text.append(text);
        InlineRun run{start, static_cast<std::uint32_t>(text.size()), strong > 0, emphasis > 0, code, link};
        if (!line_.runs.empty()) {
            InlineRun& last = line_.runs.back();
            if (last.strong == run.strong && last.emphasis == run.emphasis && last.code == run.code && last.link == run.link) {
                last.length += run.length;
                return;
            }
        }
        line_.runs.push_back(run);
    }

private:
    InlineLine& line_;
};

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
            // One line alone is longer: keep every character that ends within the limit, as the decoder
            // reads them (a stray byte is a character of its own).
            std::size_t end = 0;
            for (std::size_t i = 0; i < bytes.size();) {
                rt::utf8::decode(bytes, i);
                if (i > kMaxNotesBytes) break;
                end = i;
            }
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
    blocks.reserve(static_cast<std::size_t>(std::count(normalised.begin(), normalised.end(), '\n')) + 1);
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
    if (line.size() >= kNone) {  // offsets are 32-bit; notes are cut far below this
        out.text = std::string(line.substr(0, kNone - 1));
        out.runs.push_back(InlineRun{0, static_cast<std::uint32_t>(out.text.size())});
        return out;
    }
    std::vector<Piece> pieces;
    // At most one piece for each backslash, backtick, bracket and run of marks: reserved at once, so that a
    // line made of them does not hold the pieces twice while they grow.
    std::size_t most = 0;
    for (std::size_t k = 0; k < line.size(); ++k) {
        const char c = line[k];
        if (c == '\\' || c == '`' || c == '[' || c == ']' || ((c == '*' || c == '_') && (k == 0 || line[k - 1] != c))) ++most;
    }
    pieces.reserve(most);
    findPieces(line, pieces, out.links);
    pairMarks(pieces);
    out.text.reserve(line.size());
    RunWriter w(out);
    std::size_t at = 0;
    for (const Piece& p : pieces) {
        w.write(line.substr(at, p.start - at));
        switch (p.kind) {
            case Piece::Kind::escape: w.write(line.substr(p.start + 1, 1)); break;
            case Piece::Kind::code: w.write(line.substr(p.start + 1, p.length - 2), true); break;
            case Piece::Kind::marks:
                w.strong -= static_cast<std::int32_t>(p.strongCloses);
                w.emphasis -= static_cast<std::int32_t>(p.emphasisCloses);
                w.write(line.substr(p.start + p.usedLeft(), p.left()));
                w.strong += static_cast<std::int32_t>(p.strongOpens);
                w.emphasis += static_cast<std::int32_t>(p.emphasisOpens);
                break;
            case Piece::Kind::bracket: w.write(line.substr(p.start, 1)); break;
            case Piece::Kind::linkOpen: w.link = p.link; break;
            case Piece::Kind::linkClose: w.link = -1; break;
        }
        at = p.start + p.length;
    }
    w.write(line.substr(at));
    out.text.shrink_to_fit();
    return out;
}

namespace {

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool isAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool isIpv4(std::string_view s) {
    int parts = 0;
    for (std::size_t i = 0; i <= s.size(); ++parts) {
        const std::size_t end = std::min(s.find('.', i), s.size());
        const std::string_view part = s.substr(i, end - i);
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
        int value = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        if (value > 255) return false;
        i = end + 1;
    }
    return parts == 4;
}

// An IPv6 address: eight groups of one to four hex digits, or fewer around one "::", the last two groups
// possibly written as an IPv4 address.
bool isIpv6(std::string_view s) {
    int groups = 0;
    bool compressed = false;
    std::size_t i = 0;
    if (s.substr(0, 2) == "::") {
        compressed = true;
        i = 2;
    } else if (s.empty() || s[0] == ':') {
        return false;
    }
    while (i < s.size()) {
        std::size_t j = i;
        while (j < s.size() && isHexDigit(s[j])) ++j;
        if (j < s.size() && s[j] == '.') {
            if (!isIpv4(s.substr(i))) return false;
            groups += 2;
            break;
        }
        if (j == i || j - i > 4) return false;
        ++groups;
        i = j;
        if (i == s.size()) break;
        if (s[i] != ':' || ++i == s.size()) return false;  // a lone ":" at the end
        if (s[i] == ':') {
            if (compressed) return false;
            compressed = true;
            ++i;
        }
    }
    return compressed ? groups <= 7 : groups == 8;
}

// A host as the desktop's opener takes it: a name of dot-separated labels of letters, digits, "-" and "_"
// (and characters beyond ASCII, which make an international name), none empty or starting or ending with
// "-"; or an IPv6 address in brackets.
bool isOpenableHost(std::string_view host) {
    if (host.empty()) return false;
    if (host.front() == '[') return host.size() > 2 && host.back() == ']' && isIpv6(host.substr(1, host.size() - 2));
    for (std::size_t i = 0; i <= host.size();) {
        const std::size_t end = std::min(host.find('.', i), host.size());
        const std::string_view label = host.substr(i, end - i);
        if (label.empty() || label.front() == '-' || label.back() == '-') return false;
        for (char c : label) {
            if (static_cast<unsigned char>(c) < 0x80 && !isAsciiAlnum(c) && c != '-' && c != '_') return false;
        }
        i = end + 1;
    }
    return true;
}

// After the host: the path, query and fragment may hold, of ASCII, only what an address may hold as
// written (unreserved and reserved characters but the brackets, and "%" starting an escape of two hex
// digits), with one "#" at most; the desktop's opener refuses "<", ">", quotes, braces, "|", "^", "`".
bool isOpenableRest(std::string_view rest) {
    bool fragment = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        if (static_cast<unsigned char>(c) >= 0x80 || isAsciiAlnum(c)) continue;
        if (c == '%') {
            if (i + 2 >= rest.size() || !isHexDigit(rest[i + 1]) || !isHexDigit(rest[i + 2])) return false;
            i += 2;
            continue;
        }
        if (c == '#') {
            if (fragment) return false;
            fragment = true;
            continue;
        }
        if (std::string_view("-._~:/?@!$&'()*+,;=").find(c) == std::string_view::npos) return false;
    }
    return true;
}

}  // namespace

bool isOpenableLink(std::string_view address) {
    const std::size_t colon = address.find(':');
    if (colon == std::string_view::npos) return false;
    std::string scheme(address.substr(0, colon));
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "http" && scheme != "https") return false;
    const std::string_view rest = address.substr(colon + 1);
    if (!startsWith(rest, "//")) return false;
    const std::size_t authorityEnd = std::min(rest.find_first_of("/?#", 2), rest.size());
    const std::string_view authority = rest.substr(2, authorityEnd - 2);
    // A user part goes: "https://good.example@evil.example" opens evil.example.
    if (authority.find('@') != std::string_view::npos) return false;
    std::string_view host = authority;
    std::string_view port;
    if (startsWith(host, "[")) {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos) return false;
        port = host.substr(close + 1);
        host = host.substr(0, close + 1);
        if (!port.empty() && port[0] != ':') return false;
    } else if (const std::size_t portAt = host.rfind(':'); portAt != std::string_view::npos) {
        port = host.substr(portAt);
        host = host.substr(0, portAt);
    }
    if (!isOpenableHost(host)) return false;
    // Digits worth a port number: the opener refuses "https://example.org:99999/" as a whole.
    std::uint32_t portNumber = 0;
    for (std::size_t k = 1; k < port.size(); ++k) {
        if (!std::isdigit(static_cast<unsigned char>(port[k]))) return false;
        portNumber = portNumber * 10 + static_cast<std::uint32_t>(port[k] - '0');
        if (portNumber > 65535) return false;
    }
    if (!isOpenableRest(rest.substr(authorityEnd))) return false;
    for (std::size_t i = 0; i < address.size();) {
        const char32_t cp = rt::utf8::decode(address, i);
        if (cp == rt::utf8::kReplacement || cp == '\\' || update::isControlOrDirection(cp) || isUnicodeBlank(cp) ||
            update::isInvisibleFormat(cp)) {
            return false;
        }
    }
    return true;
}

}  // namespace halvane::ui
