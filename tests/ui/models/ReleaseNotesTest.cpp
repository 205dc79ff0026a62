#include "ui/models/ReleaseNotes.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include "support/RowName.hpp"

namespace halvane::ui {
namespace {

using K = NotesBlockKind;
using B = NotesBlock;

struct ParseRow {
    const char* name;
    std::string text;
    std::vector<NotesBlock> blocks;
};
class NotesParse : public ::testing::TestWithParam<ParseRow> {};
TEST_P(NotesParse, OneBlockPerLine) { EXPECT_EQ(parseNotes(GetParam().text), GetParam().blocks); }
INSTANTIATE_TEST_SUITE_P(
    Rows, NotesParse,
    ::testing::Values(
        ParseRow{"empty", "", {B{K::blank, ""}}},
        ParseRow{"lf", "# Title\n- one\ntext", {B{K::heading1, "Title"}, B{K::bullet, "one"}, B{K::paragraph, "text"}}},
        ParseRow{"crlfAsLf", "# Title\r\n- one\r\ntext", {B{K::heading1, "Title"}, B{K::bullet, "one"}, B{K::paragraph, "text"}}},
        ParseRow{"loneCrStays", "a\rb", {B{K::paragraph, "a\rb"}}},
        ParseRow{"trailingBreakEndsBlank", "text\n", {B{K::paragraph, "text"}, B{K::blank, ""}}},
        ParseRow{"twoBlankLines", "a\n\n\nb", {B{K::paragraph, "a"}, B{K::blank, ""}, B{K::blank, ""}, B{K::paragraph, "b"}}},
        ParseRow{"indentedBulletIsParagraph", "  - item", {B{K::paragraph, "  - item"}}},
        ParseRow{"asteriskBullet", "* item", {B{K::bullet, "item"}}},
        ParseRow{"bulletKeepsInnerSpace", "-  item", {B{K::bullet, " item"}}},
        ParseRow{"heading2NotHeading1", "## Fixes", {B{K::heading2, "Fixes"}}},
        ParseRow{"threeSignsParagraph", "### Deep", {B{K::paragraph, "### Deep"}}},
        ParseRow{"markWithoutBlank", "#Tag", {B{K::paragraph, "#Tag"}}},
        ParseRow{"bareHeading", "# ", {B{K::heading1, ""}}},
        ParseRow{"numberedIsParagraph", "1. first", {B{K::paragraph, "1. first"}}},
        ParseRow{"quoteIsParagraph", "> said", {B{K::paragraph, "> said"}}},
        ParseRow{"singleSpaceIsBlank", " ", {B{K::blank, ""}}},
        ParseRow{"noBreakSpaceIsBlank", "\u00a0\u3000", {B{K::blank, ""}}}),
    testing::rowName);

// A run as the line shows it: its text, its style and its link's address.
struct Shown {
    std::string text;
    bool strong = false;
    bool emphasis = false;
    bool code = false;
    std::optional<std::string> link;
    bool clickable = false;
    bool operator==(const Shown&) const = default;
};
void PrintTo(const Shown& r, std::ostream* os) {
    *os << "{\"" << r.text << "\"" << (r.strong ? " strong" : "") << (r.emphasis ? " emphasis" : "") << (r.code ? " code" : "")
        << (r.link ? " link " + *r.link : std::string()) << (r.clickable ? " clickable" : "") << "}";
}
std::vector<Shown> shown(const InlineLine& line) {
    std::vector<Shown> out;
    for (const InlineRun& run : line.runs) {
        Shown s{.text = std::string(line.textOf(run)), .strong = run.strong, .emphasis = run.emphasis, .code = run.code};
        if (run.link >= 0) {
            s.link = line.links.at(static_cast<std::size_t>(run.link)).address;
            s.clickable = line.links.at(static_cast<std::size_t>(run.link)).clickable;
        }
        out.push_back(std::move(s));
    }
    return out;
}

struct InlineRow {
    const char* name;
    std::string line;
    std::vector<Shown> runs;
};
class NotesInline : public ::testing::TestWithParam<InlineRow> {};
TEST_P(NotesInline, RunsOfPlainText) {
    const InlineLine got = parseInline(GetParam().line);
    EXPECT_EQ(shown(got), GetParam().runs);
    std::string joined;
    for (const Shown& r : shown(got)) joined += r.text;
    EXPECT_EQ(joined, got.text) << "the runs cover the line's text in order";
}
INSTANTIATE_TEST_SUITE_P(
    Rows, NotesInline,
    ::testing::Values(
        InlineRow{"plain", "just text", {Shown{.text = "just text"}}},
        InlineRow{"empty", "", {}},
        InlineRow{"strongAndCode",
                  "a **b** `c`",
                  {Shown{.text = "a "}, Shown{.text = "b", .strong = true}, Shown{.text = " "}, Shown{.text = "c", .code = true}}},
        InlineRow{"emphasis", "_x_", {Shown{.text = "x", .emphasis = true}}},
        InlineRow{"strongAndEmphasisTogether", "***both*** and _x_",
                  {Shown{.text = "both", .strong = true, .emphasis = true}, Shown{.text = " and "}, Shown{.text = "x", .emphasis = true}}},
        InlineRow{"snakeCaseStaysPlain", "run_fast_now", {Shown{.text = "run_fast_now"}}},
        InlineRow{"httpsLink",
                  "see [site](https://example.org/a)",
                  {Shown{.text = "see "}, Shown{.text = "site", .link = "https://example.org/a", .clickable = true}}},
        InlineRow{"javascriptLinkNotClickable",
                  "[click](javascript:alert(1))",
                  {Shown{.text = "click", .link = "javascript:alert(1)", .clickable = false}}},
        InlineRow{"fileLinkNotClickable", "[f](file:///etc/passwd)",
                  {Shown{.text = "f", .link = "file:///etc/passwd", .clickable = false}}},
        InlineRow{"styledLinkText", "[**bold** link](https://e.org)",
                  {Shown{.text = "bold", .strong = true, .link = "https://e.org", .clickable = true},
                   Shown{.text = " link", .link = "https://e.org", .clickable = true}}},
        InlineRow{"emphasisAroundALink", "*see [docs](https://e.org)*",
                  {Shown{.text = "see ", .emphasis = true}, Shown{.text = "docs", .emphasis = true, .link = "https://e.org", .clickable = true}}},
        InlineRow{"marksDoNotPairAcrossALinksEdge", "*a [b* c](https://e.org)",
                  {Shown{.text = "*a "}, Shown{.text = "b* c", .link = "https://e.org", .clickable = true}}},
        InlineRow{"theInnerLinkWins", "[a [b](https://b.org) c](https://a.org)",
                  {Shown{.text = "[a "}, Shown{.text = "b", .link = "https://b.org", .clickable = true},
                   Shown{.text = " c](https://a.org)"}}},
        InlineRow{"codeHidesMarks", "`**not bold**` **bold**",
                  {Shown{.text = "**not bold**", .code = true}, Shown{.text = " "}, Shown{.text = "bold", .strong = true}}},
        InlineRow{"escapedBracketMakesNoLink", "\\[a](https://e.org)", {Shown{.text = "[a](https://e.org)"}}},
        InlineRow{"addressWithABlankMakesNoLink", "[a](https://e.org/x y)", {Shown{.text = "[a](https://e.org/x y)"}}},
        // A mark without its partner is text; the rest of the line keeps its markup.
        InlineRow{"loneMarkKeepsTheRest", "2*3 and **bold**", {Shown{.text = "2*3 and "}, Shown{.text = "bold", .strong = true}}},
        InlineRow{"loneBacktickKeepsTheRest", "a ` b **c**", {Shown{.text = "a ` b "}, Shown{.text = "c", .strong = true}}},
        InlineRow{"unclosedStrongIsText", "**bold", {Shown{.text = "**bold"}}},
        InlineRow{"unclosedLinkIsText", "[text](https://x", {Shown{.text = "[text](https://x"}}},
        InlineRow{"oneMarkLeftOver", "**a* b", {Shown{.text = "*"}, Shown{.text = "a", .emphasis = true}, Shown{.text = " b"}}},
        InlineRow{"markupLooksLikeHtmlIsText", "<b>not bold</b> &amp;", {Shown{.text = "<b>not bold</b> &amp;"}}},
        InlineRow{"escape", "\\*literal\\*", {Shown{.text = "*literal*"}}},
        InlineRow{"backslashBeforeABlankIsText", "end\\ **x**", {Shown{.text = "end\\ "}, Shown{.text = "x", .strong = true}}},
        InlineRow{"trailingBackslash", "end\\", {Shown{.text = "end\\"}}}),
    testing::rowName);

// Brackets nested far deeper than any notes need: no recursion on the depth, the innermost link wins and
// every other bracket is text.
TEST(ReleaseNotesInline, DeepNestingIsReadWithoutRecursion) {
    constexpr int kDepth = 40'000;
    std::string line;
    for (int i = 0; i < kDepth; ++i) line += '[';
    line += 'x';
    for (int i = 0; i < kDepth; ++i) line += "](https://e.org)";
    const InlineLine got = parseInline(line);
    ASSERT_FALSE(got.runs.empty());
    ASSERT_EQ(got.links.size(), 1u);
    EXPECT_EQ(got.text.size(), line.size() - std::string("[](https://e.org)").size()) << "only the innermost pair made a link";
    EXPECT_EQ(got.text.substr(0, 3), "[[[");

    // Marks nested as deep pair up as well.
    std::string marks = std::string(kDepth, '*') + "x" + std::string(kDepth, '*');
    const InlineLine styled = parseInline(marks);
    ASSERT_EQ(styled.runs.size(), 1u);
    EXPECT_TRUE(styled.runs[0].strong);
    EXPECT_EQ(styled.text, "x");
}

// Every run of a link's text points at the one address the line holds for that link.
TEST(ReleaseNotesInline, ALinksAddressIsHeldOnce) {
    const std::string address = "https://example.org/" + std::string(2000, 'a');
    std::string text;
    for (int i = 0; i < 50; ++i) text += "*a* **b** `c` ";
    const InlineLine got = parseInline("[" + text + "](" + address + ")");
    ASSERT_EQ(got.links.size(), 1u);
    EXPECT_EQ(got.links[0].address, address);
    EXPECT_GT(got.runs.size(), 100u);
    for (const InlineRun& run : got.runs) EXPECT_EQ(run.link, 0);
}

TEST(ReleaseNotesLinks, OnlyHttpAndHttpsWithAHostAndNoHiddenCharactersOpen) {
    struct Row {
        const char* address;
        bool opens;
    };
    const Row rows[] = {
        {"https://example.org", true},
        {"HTTP://example.org/x?y=1", true},
        {"https://example.org:8443/a#b", true},
        {"https://example.org/a-b_c.d~e/f?g=h&i=j;k,l!m$n'o(p)q*r+s@t:u#v/w?x", true},
        {"https://example.org/%41%e9", true},
        {"https://www_1.example-2.org/", true},
        {"https://user@example.org/", false},  // a user part: the host is what follows the "@"
        {"https://good.com@evil.com", false},
        {"https://good.com:443@evil.com/", false},
        {"https://good.example<script>@evil.example/", false},
        {"https://example.org/<b>", false},  // characters the desktop's opener refuses
        {"https://example.org/a\"b", false},
        {"https://example.org/{a}", false},
        {"https://example.org/a|b", false},
        {"https://example.org/a^b", false},
        {"https://example.org/a`b", false},
        {"https://example.org/a[1]", false},
        {"https://example.org/%zz", false},
        {"https://example.org/%4", false},
        {"https://example.org/#a#b", false},
        {"https://exa!mple.org/", false},
        {"https://[::1x]/", false},
        {"https://[2001:db8::8a2e:370:7334]/", true},
        {"https://[::ffff:192.0.2.1]/", true},
        {"https://[1:2:3:4:5:6:7:8]/", true},
        {"https://[1:2:3:4:5:6:7:8:9]/", false},
        {"https://[::1::]/", false},
        {"https://[::1:]/", false},
        {"https://[::1.]/", false},
        {"https://[::256.0.0.1]/", false},
        {"https://-example.org/", false},
        {"https://.example.org/", false},
        {"https://example..org/", false},
        {"https://example-.org/", false},
        {"https://[::1]:8443/", true},
        {"https://example.org/caf\u00e9", true},
        {"javascript:alert(1)", false},
        {"JavaScript://example.org/%0aalert(1)", false},
        {"ftp://example.org", false},
        {"http:example.org", false},
        {"https://", false},
        {"https:///path", false},
        {"https://?a", false},
        {"https://#a", false},
        {"https://@/x", false},
        {"https://:443/x", false},
        {"https://example.org:44a3/", false},
        {"https://[::1/", false},
        {"https://exa mple.org", false},
        {"https://exa\u00A0mple.org", false},
        {"https://example.org/\u3000x", false},
        {"https://example.org/a\u2028b", false},
        {"https://example.org/\u202Egpj.exe", false},
        {"https://example.org/\u061Cx", false},
        {"https://exam\u200Bple.org", false},
        {"https://exam\u3164ple.org", false},      // a Hangul filler draws nothing
        {"https://example.org/a\uFE0F", false},     // a variation selector
        {"https://example.org/\U000E0041", false},  // a tag character
        {"https://example.org/\u034Fx", false},     // the combining grapheme joiner
        {"https://example.org\\@evil.org", false},
        {"https://example.org/\x7f", false},
        {"https://example.org/\xC2\x85", false},
        {"https://example.org/\xFF", false},
        {"/relative", false},
    };
    for (const Row& row : rows) EXPECT_EQ(isOpenableLink(row.address), row.opens) << row.address;
}

TEST(ReleaseNotesText, NotUtf8ShowsReplacement) {
    const PreparedNotes notes = preparedNotesText(std::string("caf\xE9 ok\xFF", 8));
    EXPECT_EQ(notes.text, "caf\uFFFD ok\uFFFD");
    EXPECT_FALSE(notes.shortened);
}

TEST(ReleaseNotesText, LongNotesAreCutAtALineWithTheShortenedLine) {
    std::string text;
    while (text.size() <= kMaxNotesBytes + 100) text += "- a line of notes\n";
    const PreparedNotes notes = preparedNotesText(text);
    EXPECT_TRUE(notes.shortened);
    EXPECT_LE(notes.text.size(), kMaxNotesBytes + 64);
    const auto blocks = parseNotes(notes.text);
    EXPECT_EQ(blocks.back(), (NotesBlock{K::paragraph, kNotesShortenedLine}));
    EXPECT_EQ(blocks[blocks.size() - 2], (NotesBlock{K::bullet, "a line of notes"}));
    // Exactly at the limit nothing is cut.
    EXPECT_FALSE(preparedNotesText(std::string(kMaxNotesBytes, 'x')).shortened);
}

TEST(ReleaseNotesText, OneLongLineIsCutBetweenCharacters) {
    std::string text;
    while (text.size() <= kMaxNotesBytes + 8) text += "\u00e9";  // two bytes each
    text = "x" + text;                                           // the limit falls inside a character
    const PreparedNotes notes = preparedNotesText(text);
    ASSERT_TRUE(notes.shortened);
    EXPECT_EQ(notes.text.find("\uFFFD"), std::string::npos);
    EXPECT_EQ(notes.text.substr(notes.text.size() - std::string(kNotesShortenedLine).size()), kNotesShortenedLine);
}

// Stray continuation bytes before the limit are characters of their own (each shows as U+FFFD): the cut
// keeps them and the whole character before them, and drops only the one that runs past the limit.
TEST(ReleaseNotesText, TheCutKeepsEveryCharacterThatEndsWithinTheLimit) {
    std::string text(kMaxNotesBytes - 3, 'x');
    text += "\u00e9";                     // ends 1 byte before the limit
    text += std::string(10, '\x80');      // stray bytes: the first ends at the limit
    const PreparedNotes notes = preparedNotesText(text);
    ASSERT_TRUE(notes.shortened);
    EXPECT_EQ(notes.text, std::string(kMaxNotesBytes - 3, 'x') + "\u00e9\uFFFD\n" + kNotesShortenedLine);

    std::string straddling(kMaxNotesBytes - 1, 'x');
    straddling += "\u00e9";  // its second byte lies past the limit
    EXPECT_EQ(preparedNotesText(straddling).text, std::string(kMaxNotesBytes - 1, 'x') + "\n" + kNotesShortenedLine);
}

}  // namespace
}  // namespace halvane::ui
