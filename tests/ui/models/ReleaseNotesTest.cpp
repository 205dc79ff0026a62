#include "ui/models/ReleaseNotes.hpp"

#include <gtest/gtest.h>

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

struct InlineRow {
    const char* name;
    std::string line;
    std::vector<InlineRun> runs;
    bool rejected;
};
class NotesInline : public ::testing::TestWithParam<InlineRow> {};
TEST_P(NotesInline, RunsOfPlainText) {
    const InlineLine got = parseInline(GetParam().line);
    EXPECT_EQ(got.runs, GetParam().runs);
    EXPECT_EQ(got.rejected, GetParam().rejected);
}
INSTANTIATE_TEST_SUITE_P(
    Rows, NotesInline,
    ::testing::Values(
        InlineRow{"plain", "just text", {InlineRun{.text = "just text"}}, false},
        InlineRow{"strongAndCode",
                  "a **b** `c`",
                  {InlineRun{.text = "a "}, InlineRun{.text = "b", .strong = true}, InlineRun{.text = " "}, InlineRun{.text = "c", .code = true}},
                  false},
        InlineRow{"emphasis", "_x_", {InlineRun{.text = "x", .emphasis = true}}, false},
        InlineRow{"snakeCaseStaysPlain", "run_fast_now", {InlineRun{.text = "run_fast_now"}}, false},
        InlineRow{"httpsLink",
                  "see [site](https://example.org/a)",
                  {InlineRun{.text = "see "}, InlineRun{.text = "site", .link = "https://example.org/a", .clickable = true}},
                  false},
        InlineRow{"javascriptLinkNotClickable",
                  "[click](javascript:alert(1))",
                  {InlineRun{.text = "click", .link = "javascript:alert(1)", .clickable = false}},
                  false},
        InlineRow{"fileLinkNotClickable", "[f](file:///etc/passwd)",
                  {InlineRun{.text = "f", .link = "file:///etc/passwd", .clickable = false}}, false},
        InlineRow{"unclosedStrongRejected", "**bold", {InlineRun{.text = "**bold"}}, true},
        InlineRow{"unclosedLinkRejected", "[text](https://x", {InlineRun{.text = "[text](https://x"}}, true},
        InlineRow{"markupLooksLikeHtmlIsText", "<b>not bold</b> &amp;", {InlineRun{.text = "<b>not bold</b> &amp;"}}, false},
        InlineRow{"escape", "\\*literal\\*", {InlineRun{.text = "*literal*"}}, false},
        InlineRow{"trailingBackslashRejected", "end\\", {InlineRun{.text = "end\\"}}, true}),
    testing::rowName);

TEST(ReleaseNotesLinks, OnlyHttpAndHttpsOpen) {
    EXPECT_TRUE(isOpenableLink("https://example.org"));
    EXPECT_TRUE(isOpenableLink("HTTP://example.org/x?y=1"));
    EXPECT_FALSE(isOpenableLink("javascript:alert(1)"));
    EXPECT_FALSE(isOpenableLink("JavaScript://example.org/%0aalert(1)"));
    EXPECT_FALSE(isOpenableLink("https://"));
    EXPECT_FALSE(isOpenableLink("https:///path"));
    EXPECT_FALSE(isOpenableLink("https://exa mple.org"));
    EXPECT_FALSE(isOpenableLink("https://example.org/\u202Egpj.exe"));
    EXPECT_FALSE(isOpenableLink("/relative"));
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

}  // namespace
}  // namespace halvane::ui
