#pragma once
// The small picture of a display in its card's header: a dark bezel around a warm screen that brightens
// with the level (never fully black: a faint glow stays at 0), a dark veil while the display is dimmed, and
// an accent-coloured edge while the pointer is on it. The owner sets its size (38 by 24 in the card).

#include <QWidget>

class QPainter;

namespace halvane::ui {

class DisplayThumbnail : public QWidget {
public:
    DisplayThumbnail(int brightness, bool dimmed, bool cursorHere, QWidget* parent = nullptr);
    void setState(int brightness, bool dimmed, bool cursorHere);
    QSize sizeHint() const override { return {38, 24}; }

    // The screen's two gradient colours for a level (t = max(level / 100, 0.08)).
    static std::pair<QColor, QColor> screenColors(int brightness);
    static void paint(QPainter& painter, const QRectF& rect, int brightness, bool dimmed, bool cursorHere);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int brightness_;
    bool dimmed_;
    bool cursorHere_;
};

}  // namespace halvane::ui
