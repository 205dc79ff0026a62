#pragma once
// The small sun of the popover's header: a soft yellow-orange halo (scaled by `intensity`; 0 shows none),
// the "sun.max.fill" symbol with a warm gradient and an orange glow, and a fine ring of 24 dark ticks over
// its disc as texture.
//
// The glyph stands in a square frame (28 in the header); its halo reaches 22 from the centre and more with
// its blur, so the widget is larger than the frame by kHaloBleed on every side and draws the frame centred.

#include <QWidget>

class QPainter;

namespace halvane::ui {

class SunGlyph : public QWidget {
public:
    static constexpr double kHaloBleed = 14.0;

    explicit SunGlyph(double intensity, double frame = 28.0, QWidget* parent = nullptr);
    double intensity() const { return intensity_; }

    // Paints the glyph for a frame centred at `center`.
    static void paint(QPainter& painter, QPointF center, double intensity);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double intensity_;
    double frame_;
};

}  // namespace halvane::ui
