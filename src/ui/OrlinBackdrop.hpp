#pragma once
// The soft light behind the popover's content: a warm glow from the top leading corner and a cool one from
// the bottom trailing corner. It never takes clicks.

#include <QWidget>

class QPainter;

namespace halvane::ui {

class OrlinBackdrop : public QWidget {
public:
    explicit OrlinBackdrop(QWidget* parent = nullptr);
    static void paint(QPainter& painter, const QRectF& rect);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace halvane::ui
