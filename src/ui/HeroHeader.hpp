#pragma once
// The popover's first row: the sun glyph in a 28 by 28 frame, then "Halvane" (15, semibold, rounded where
// the font has a rounded design) over the number of connected displays (11, secondary).
//
// The glyph's halo bleeds SunGlyph::kHaloBleed beyond its frame on the leading side and above and below;
// the header includes that room, so its owner places it kHaloBleed further out than its column.

#include <QWidget>

class QLabel;

namespace halvane::ui {

class SunGlyph;

class HeroHeader : public QWidget {
public:
    explicit HeroHeader(int displayCount, QWidget* parent = nullptr);
    void setDisplayCount(int displayCount);
    QString subtitle() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    SunGlyph* glyph_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
};

}  // namespace halvane::ui
