#pragma once
// The release notes inside the update sheet's card, built from our own parse (ui/models/ReleaseNotes):
// one block per line, each laid out as plain text with the styles of its runs (no markup reaches a
// widget). Headings carry an accent bar, bullets a small dot; blank lines are 4 high; blocks stand 6
// apart. The view is as tall as its blocks at its width and paints only what is exposed, so long notes
// scroll in the card without cost.
//
// Links: a run whose address is http or https is drawn as a link and has a focusable button over it (in
// the Tab chain, named by its text); a click, Space, Return or Enter on it opens that address through the
// UrlOpener, never anything else. Other links are shown as their text only.
//
// Cost: notes lay out in time linear in their size, whatever their shape. Qt's text layout is not linear
// in everything: one layout given many format ranges splits its items at each (quadratic), a stretch
// without a break opportunity is scanned again for every line it wraps onto (quadratic), and every layout
// and every styled stretch in one costs some microseconds, far more than a character does. So a block is
// laid out "exact", as one QTextLayout, only while it holds at most kMaxFormatRanges styled stretches and
// kMaxLayoutChars characters, and while the exact layouts of the notes so far stay within a budget
// proportional to the notes' size (ordinary notes stay well within it). Any other block is "flowed": its
// lines are broken by our own greedy pass over the characters' advances in each style's font, and only
// the lines being painted (or holding a link's start) are made into one-line layouts, each again within
// those bounds. Every character is shown, with its style, either way.

#include <QTextCharFormat>
#include <QWidget>

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QTextLayout;

namespace halvane::ui {

class UrlOpener;
class NotesLinkButton;

class ReleaseNotesView : public QWidget {
public:
    explicit ReleaseNotesView(UrlOpener* urls, QWidget* parent = nullptr);
    ~ReleaseNotesView() override;

    // The notes as they came from the network (any bytes).
    void setNotes(const std::string& bytes);
    // The links that can be opened, in reading order (the Tab chain).
    std::vector<QWidget*> links() const;
    // Each link is a focusable widget of its own: notes made of nothing but links would make thousands of
    // them on the interface thread. The first kMaxLinks links can be opened; later ones show as plain text.
    static constexpr std::size_t kMaxLinks = 200;
    // The most styled stretches (format ranges) and characters any one text layout of the view holds.
    static constexpr int kMaxFormatRanges = 128;
    static constexpr int kMaxLayoutChars = 1024;
    // The plain text shown, block by block (what assistive technology reads).
    const QString& plainText() const { return plain_; }

    // What the view has laid out so far, for tests: the most format ranges and characters one text layout
    // was given, and how many blocks are laid out exact and how many flowed.
    struct LayoutCounts {
        int mostFormatRanges = 0;
        int mostChars = 0;
        std::size_t exactBlocks = 0;
        std::size_t flowedBlocks = 0;
    };
    LayoutCounts layoutCounts() const;
    // The format the layout that paints the character at `position` of plainText() gives it (tests); the
    // view must have a width.
    QTextCharFormat paintedFormatAt(int position) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Block;
    struct FlowLine;
    class FlowFont;
    static constexpr int kNarrowestLayout = 200;
    void layoutBlocks(int width) const;
    void flowBlock(Block& b, double lineWidth) const;
    void measureFlow(Block& b) const;
    static void findBreaks(Block& b);
    int flowLineEnd(const Block& b, int start, std::size_t run, double lineWidth) const;
    FlowFont& flowFont(const Block& b, unsigned style) const;
    std::unique_ptr<QTextLayout> makeLayout(const Block& b, int from, int length, bool wrap) const;
    std::unique_ptr<QTextLayout> lineLayout(const Block& b, const FlowLine& line) const;
    const Block* blockAt(double y) const;
    int estimatedHeight() const;
    void placeLinks();

    UrlOpener* urls_;
    mutable std::vector<Block> blocks_;
    mutable int laidOutWidth_ = -1;
    mutable int height_ = 0;
    mutable std::map<int, int> heights_;  // by width, for the notes shown
    mutable std::array<std::unique_ptr<FlowFont>, 5 * 8> flowFonts_;  // by block kind and font style
    mutable LayoutCounts counts_;
    QString plain_;
    std::vector<NotesLinkButton*> linkButtons_;
};

}  // namespace halvane::ui
