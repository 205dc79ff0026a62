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

#include <QWidget>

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
    // The plain text shown, block by block (what assistive technology reads).
    const QString& plainText() const { return plain_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Block;
    static constexpr int kNarrowestLayout = 200;
    void layoutBlocks(int width) const;
    int estimatedHeight() const;
    void placeLinks();

    UrlOpener* urls_;
    mutable std::vector<std::unique_ptr<Block>> blocks_;
    mutable int laidOutWidth_ = -1;
    mutable int height_ = 0;
    mutable std::map<int, int> heights_;  // by width, for the notes shown
    QString plain_;
    std::vector<NotesLinkButton*> linkButtons_;
};

}  // namespace halvane::ui
