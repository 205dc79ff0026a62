#pragma once
// The preset time-out card: the active preset's default idle time-out. A header ("timer", "Default idle
// timeout", the readout of the stored value), a slider from 0 to 300 s in whole seconds, and the footnote
// "Applies to displays without an override."
//
// Each position the user gives the slider is stored under the active preset's key, then the view model's
// change notice goes out (ui/models/PresetTimeoutModel), so whoever redraws reads the new value. A stored
// value outside the slider's range (900) is shown as stored, the slider at its end, and is written only
// when the user moves the slider.
//
// Main thread only.

#include <QWidget>

#include "ui/models/PresetTimeoutModel.hpp"

namespace halvane::ui {

class KitSlider;
class TextLine;

class PresetTimeoutCard : public QWidget {
public:
    explicit PresetTimeoutCard(PresetTimeoutModel model, QWidget* parent = nullptr);

    // Reads the stored value again: the readout and the slider (which reports nothing for it).
    void refresh();

    KitSlider* slider() const { return slider_; }
    QString readout() const;

private:
    PresetTimeoutModel model_;
    TextLine* readout_ = nullptr;
    KitSlider* slider_ = nullptr;
};

}  // namespace halvane::ui
