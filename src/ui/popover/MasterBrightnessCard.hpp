#pragma once
// The card that sets every controllable display to one level: a badge, "All displays" over "Set N displays
// together", the level readout, the slider, and under it the note on displays left unchanged when there are
// any. It decides nothing: each whole value the slider reports goes out through the callback.

#include <QWidget>

#include <functional>

namespace halvane::ui {

class BrightnessSlider;
class PercentReadout;
class TextLine;

class MasterBrightnessCard : public QWidget {
public:
    explicit MasterBrightnessCard(std::function<void(int)> onBrightnessChange, QWidget* parent = nullptr);
    void setValues(int value, int displayCount, int unsupportedDisplayCount);

    BrightnessSlider* slider() const { return slider_; }
    QString subtitle() const;
    QString note() const;  // empty while hidden
    QString readout() const;

private:
    std::function<void(int)> onBrightnessChange_;
    TextLine* subtitle_ = nullptr;
    TextLine* note_ = nullptr;
    PercentReadout* readout_ = nullptr;
    BrightnessSlider* slider_ = nullptr;
};

}  // namespace halvane::ui
