#pragma once
// The brightness control of the display cards and the master card: a dark track, a warm gradient fill
// with a glow that grows with the level, and a white knob carrying a sun. Dragging anywhere (or pressing on
// the track) reports whole values through the callback; the rules are BrightnessSliderModel's, this widget
// only draws them and feeds it pointer positions.
//
// Its owner sets the level with setValue on every change and its height (22 in the display card); it takes
// the whole width it is given.
//
// Keyboard: with focus, Left/Down and Right/Up step by 1, Page Down/Page Up by 10, Home and End go to the
// ends; each key reports one whole value (none when the level is already there). Assistive technologies
// see a slider with the owner's accessible name, the value text the owner sets (setAccessibleValueText)
// and the numeric value and range.

#include <QWidget>

#include <functional>

#include "ui/models/BrightnessSliderModel.hpp"

class QPainter;

namespace halvane::ui {

class BrightnessSlider : public QWidget {
public:
    using OnChange = std::function<void(double)>;

    BrightnessSlider(double value, OnChange onChange, double lower = 0.0, double upper = 100.0, QWidget* parent = nullptr);

    void setValue(double value);
    // What assistive technologies read as the slider's value ("Left monitor, brightness 63 %").
    void setAccessibleValueText(const QString& text);
    QString accessibleValueText() const { return accessibleValueText_; }
    // Ends a drag in progress without reporting anything more, and reports nothing from now on (the owner
    // is going away).
    void disconnect();
    const BrightnessSliderModel& model() const { return model_; }
    QSize sizeHint() const override;

    static void paint(QPainter& painter, const QRectF& rect, const SliderGeometry& g, double lower, double upper);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void moved(double x);

    BrightnessSliderModel model_;
    OnChange onChange_;
    bool dragging_ = false;
    QString accessibleValueText_;
};

}  // namespace halvane::ui
