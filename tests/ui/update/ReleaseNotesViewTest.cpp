// The release notes view on its own, offscreen: notes of any shape within the size limit are laid out
// with no text layout holding more than the view's bounds, keep every character and its style, and keep
// their links; ordinary notes lay out exactly as one layout per block.

#include <QImage>
#include <QPainter>
#include <QTest>
#include <QTextLayout>
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "support/RowName.hpp"
#include "ui/Style.hpp"
#include "ui/UrlOpener.hpp"
#include "ui/models/ReleaseNotes.hpp"
#include "ui/update/ReleaseNotesView.hpp"
#include "ui/update/support/SheetDesk.hpp"

namespace halvane::ui {
namespace {

constexpr int kCardWidth = 468;  // the notes' width in the update sheet's card

using ui::testing::RecordingUrls;

// Appends whole copies of unit while the total stays within size, so a multi-byte unit is never
// cut. With unit "*a" and size 5 the result is "*a*a", 4 bytes.
std::string repeated(const std::string& unit, std::size_t size = kMaxNotesBytes) {
    std::string out;
    while (out.size() + unit.size() <= size) out += unit;
    return out;
}

std::string lines(const std::string& line, std::size_t size = kMaxNotesBytes) { return repeated(line + "\n", size); }

// What the reader makes of the notes, as the view shows it: each block's text, a line break between them.
QString readerText(const std::string& notes) {
    // A blank block adds no text but still takes a separator, so blocks "x", blank, "y" read as
    // "x\n\ny".
    QString out;
    for (const NotesBlock& block : parseNotes(preparedNotesText(notes).text)) {
        if (!out.isEmpty()) out += QLatin1Char('\n');
        if (block.kind != NotesBlockKind::blank) out += QString::fromStdString(parseInline(block.text).text);
    }
    return out;
}

// Lays the view out at `width` and paints the top of it, as the card shows it.
void showAt(ReleaseNotesView& view, int width) {
    // Height comes from heightForWidth so all the notes are laid out, and only the top 400 px are
    // painted.
    view.resize(width, view.heightForWidth(width));
    QImage image(width, 400, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(0, 0, width, 400));
}

struct ShapeRow {
    const char* name;
    std::string notes;
    bool flowed;  // whether some blocks are too costly for one layout each
};
// gtest names a failing row by its name rather than printing kilobytes of notes.
void PrintTo(const ShapeRow& row, std::ostream* os) { *os << row.name; }
class ReleaseNotesViewShapes : public ::testing::TestWithParam<ShapeRow> {};

TEST_P(ReleaseNotesViewShapes, NoLayoutHoldsMoreThanTheBoundsAndEveryCharacterIsKept) {
    RecordingUrls urls;
    ReleaseNotesView view(&urls);
    view.setNotes(GetParam().notes);
    showAt(view, kCardWidth);
    // The largest format-range and character counts held by any one layout the view built, and how
    // many blocks were flowed or laid out exactly.
    const auto counts = view.layoutCounts();
    EXPECT_LE(counts.mostFormatRanges, ReleaseNotesView::kMaxFormatRanges);
    EXPECT_LE(counts.mostChars, ReleaseNotesView::kMaxLayoutChars);
    EXPECT_EQ(counts.flowedBlocks > 0, GetParam().flowed) << counts.flowedBlocks << " flowed, " << counts.exactBlocks << " exact";
    EXPECT_EQ(view.plainText(), readerText(GetParam().notes));
    EXPECT_GT(view.height(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ReleaseNotesViewShapes,
    ::testing::Values(ShapeRow{"emphasisOnEveryOtherLetter", repeated("*a"), true},
                      ShapeRow{"marksAtEveryByte", repeated("*_"), true},
                      ShapeRow{"bracketsWithoutABreak", std::string(kMaxNotesBytes, '['), true},
                      ShapeRow{"nestedLinks", std::string(12'000, '[') + "word" + repeated("](https://e.org)", 12'000 * 16), true},
                      ShapeRow{"styleChangesOnManyShortLines", lines("*a* **b** `c` _d_ *e* **f** `g` _h_"), true},
                      ShapeRow{"aLetterOnEveryLine", lines("a"), true},
                      // Characters without width never fill a line: lines end at the bounds instead.
                      ShapeRow{"zeroWidthSpaces", repeated("\u200B"), true},
                      ShapeRow{"emphasisOnZeroWidthSpaces", repeated("*\u200B*\u200B"), true},
                      ShapeRow{"ordinary",
                               lines("- **Focus dimming** follows the window you type in; see [the notes](https://example.org/n).\n"
                                     "A paragraph with *emphasis*, `code` and plain words about the release.",
                                     16 * 1024),
                               false}),
    halvane::testing::rowName);

// A line that is flowed keeps the style of every run where it is painted.
TEST(ReleaseNotesView, AFlowedLineDrawsEachRunInItsStyle) {
    RecordingUrls urls;
    ReleaseNotesView view(&urls);
    std::string line;
    // 300 repetitions, each with one bold B, italic I, code C, link L and plain p, all in one
    // block.
    for (int i = 0; i < 300; ++i) line += "**B** _I_ `C` [L](https://example.org/" + std::to_string(i) + ") p ";
    view.setNotes(line);
    showAt(view, kCardWidth);
    ASSERT_EQ(view.layoutCounts().flowedBlocks, 1u);
    const QString& text = view.plainText();
    ASSERT_EQ(text.count(QLatin1Char('B')), 300);
    int openable = 0;
    for (int at = 0; at < text.size(); ++at) {
        // Spaces are skipped because they sit between runs and can take either neighbour's style.
        if (text[at] == QLatin1Char(' ')) continue;
        const QTextCharFormat format = view.paintedFormatAt(at);
        switch (text[at].unicode()) {
            case 'B': EXPECT_EQ(format.fontWeight(), QFont::Bold) << at; break;
            case 'I': EXPECT_TRUE(format.fontItalic()) << at; break;
            case 'C': EXPECT_TRUE(format.fontFamilies().toStringList().contains(QStringLiteral("DejaVu Sans Mono"))) << at; break;
            // Only the links that open are underlined; a link past kMaxLinks is drawn as plain
            // text, so counting underlined Ls gives kMaxLinks.
            case 'L': openable += format.fontUnderline() ? 1 : 0; break;
            case 'p':
                EXPECT_NE(format.fontWeight(), QFont::Bold) << at;
                EXPECT_FALSE(format.fontItalic()) << at;
                break;
            default: break;
        }
    }
    EXPECT_EQ(openable, int(ReleaseNotesView::kMaxLinks)) << "the links that open are drawn as links, the rest as text";
    EXPECT_EQ(view.links().size(), ReleaseNotesView::kMaxLinks);
}

// A link inside a line too long for one layout still opens by a click on it and by the keyboard.
TEST(ReleaseNotesView, ALinkInALongStyledLineOpensByClickAndByKeyboard) {
    RecordingUrls urls;
    ReleaseNotesView view(&urls);
    // 600 copies of the 4-byte "*a* " on each side of the link, enough styled runs to make the
    // line flowed.
    const std::string before = repeated("*a* ", 2400);
    view.setNotes(before + "[open me](https://example.org/x) " + before);
    showAt(view, kCardWidth);
    view.show();
    ASSERT_GT(view.layoutCounts().flowedBlocks, 0u);
    const auto links = view.links();
    ASSERT_EQ(links.size(), 1u);
    QWidget* link = links[0];
    EXPECT_EQ(link->accessibleName(), QStringLiteral("open me"));
    // The button lies over the link's text: a click on the view there lands on the link.
    QTest::mouseClick(&view, Qt::LeftButton, {}, link->geometry().center());
    EXPECT_EQ(urls.opened, std::vector<std::string>{"https://example.org/x"});
    urls.opened.clear();
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_EQ(urls.opened, std::vector<std::string>{"https://example.org/x"});
    urls.opened.clear();
    link->setFocus(Qt::TabFocusReason);
    QTest::keyClick(link, Qt::Key_Space);
    EXPECT_EQ(urls.opened, std::vector<std::string>{"https://example.org/x"});
}

// What the notes' blocks give when each is one QTextLayout with a format range for each styled run: the
// height at `width` and the rectangle over each openable link.
struct Reference {
    int height = 0;
    std::vector<std::string> links;
};
std::string shown(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" + std::to_string(r.height());
}
// Builds the expected result by hand, using the spacing the view must match: 6 px between blocks,
// 4 more for a blank, 8 above a heading1 and 6 above a heading2. Text is indented 10.5 px for a
// heading1 and 12 px for a bullet. For example, a heading1 and then a heading2 start at y 8 and at
// 8 + h1 + 6 + 6.
Reference oneLayoutPerBlock(const std::string& notes, int width) {
    Reference out;
    double y = 0;
    bool firstBlock = true;
    for (const NotesBlock& block : parseNotes(preparedNotesText(notes).text)) {
        if (!firstBlock) y += 6;
        firstBlock = false;
        if (block.kind == NotesBlockKind::blank) {
            y += 4;
            continue;
        }
        if (block.kind == NotesBlockKind::heading1) y += 8;
        if (block.kind == NotesBlockKind::heading2) y += 6;
        const double textX = block.kind == NotesBlockKind::heading1 ? 2.5 + 8 : block.kind == NotesBlockKind::bullet ? 4 + 8 : 0;
        const QFont font = block.kind == NotesBlockKind::heading1   ? uiFont(14, QFont::DemiBold)
                           : block.kind == NotesBlockKind::heading2 ? uiFont(12, QFont::DemiBold)
                                                                    : uiFont(12);
        const InlineLine line = parseInline(block.text);
        QString text;
        QList<QTextLayout::FormatRange> formats;
        std::vector<std::pair<int, int>> links;
        for (const InlineRun& run : line.runs) {
            const std::string_view bytes = line.textOf(run);
            const QString part = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
            const bool opens = run.link >= 0 && line.links[std::size_t(run.link)].clickable;
            QTextCharFormat format;
            if (run.strong) format.setFontWeight(QFont::Bold);
            if (run.emphasis) format.setFontItalic(true);
            if (run.code) format.setFontFamilies(QStringList{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
            if (opens) format.setFontUnderline(true);
            // Plain runs get no format range; only a styled or openable run adds one, starting at
            // the text's length so far.
            if (run.strong || run.emphasis || run.code || opens) formats.push_back({int(text.size()), int(part.size()), format});
            if (opens) links.emplace_back(int(text.size()), int(part.size()));
            text += part;
        }
        QTextLayout layout(text, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.setFormats(formats);
        double h = 0;
        layout.beginLayout();
        for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
            // Line width is kept at 10 px or more, so a width below the indent still lays out.
            l.setLineWidth(std::max(10.0, width - textX));
            l.setPosition(QPointF(0, h));
            h += l.height();
        }
        layout.endLayout();
        // An empty block still takes one line of its font's height.
        if (text.isEmpty()) h = QFontMetricsF(font).height();
        for (const auto& [start, length] : links) {
            const QTextLine l = layout.lineForTextPosition(start);
            const double x1 = l.cursorToX(start);
            const int end = start + length;
            // When a link wraps past the line it starts on, the rectangle ends at that line's
            // natural width and covers only the first line's part.
            const double x2 = end <= l.textStart() + l.textLength() ? l.cursorToX(end) : l.naturalTextWidth();
            // Widened by 1 px on each side, at least 4 px wide and rounded outward to whole
            // pixels, the same rectangle the view's link widget must have.
            out.links.push_back(shown(QRectF(textX + x1 - 1, y + l.y(), std::max(4.0, x2 - x1 + 2), l.height()).toAlignedRect()));
        }
        y += h;
    }
    // Fractional line heights add up, and the total is rounded up to whole pixels.
    out.height = int(std::ceil(y));
    return out;
}

TEST(ReleaseNotesView, OrdinaryNotesLayOutAsOneLayoutPerBlock) {
    const std::string notes = "# Halvane 2.4\n## What's new\n"
                              "- **Focus dimming** follows the window you type in, not the pointer.\n"
                              "- Brightness keys reach `DDC/CI` monitors that answer slowly; see [the notes](https://example.org/notes/2.4).\n"
                              "A paragraph of plain words about the release, with *emphasis*, __strong__ and a link to "
                              "[the issue tracker](https://example.org/issues?state=closed&milestone=2.4), long enough to wrap "
                              "onto a second line and a third at the narrower widths.\n"
                              "\n* Fixed: the popover kept an *old* preset after a **hot-plug**.\n";
    RecordingUrls urls;
    ReleaseNotesView view(&urls);
    // As many copies of the sample as fit within 8 KiB, far below anything that needs flowing.
    view.setNotes(lines(notes, 8 * 1024));
    // Widths from 220 to 700 make the paragraph wrap onto different numbers of lines, so heights
    // and link rectangles differ at each width.
    for (int width : {220, 320, kCardWidth, 700}) {
        SCOPED_TRACE(width);
        showAt(view, width);
        EXPECT_EQ(view.layoutCounts().flowedBlocks, 0u);
        const Reference expected = oneLayoutPerBlock(lines(notes, 8 * 1024), width);
        EXPECT_EQ(view.heightForWidth(width), expected.height);
        std::vector<std::string> got;
        for (QWidget* link : view.links()) got.push_back(shown(link->geometry()));
        EXPECT_EQ(got, expected.links);
    }
}

}  // namespace
}  // namespace halvane::ui
