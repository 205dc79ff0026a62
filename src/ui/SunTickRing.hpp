#pragma once
// A ring of radial ticks: TickRingShape stroked with round caps in `tint`, at `opacity`, turned by
// `rotation` degrees about its centre. Shared by the popover's sun glyph, the settings window's About tab and
// the update sheet; every member is the caller's choice.

#include <QColor>
#include <QWidget>

class QPainter;

namespace halvane::ui {

struct SunTickRingStyle {
    int count = 0;
    double lineWidth = 0;
    double tickLengthFraction = 0;
    double opacity = 1;
    double rotation = 0;
    QColor tint;
};

class SunTickRing : public QWidget {
public:
    explicit SunTickRing(SunTickRingStyle style, QWidget* parent = nullptr);
    void setStyle(SunTickRingStyle style);
    const SunTickRingStyle& ringStyle() const { return style_; }

    static void paint(QPainter& painter, const QRectF& frame, const SunTickRingStyle& style);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SunTickRingStyle style_;
};

}  // namespace halvane::ui
