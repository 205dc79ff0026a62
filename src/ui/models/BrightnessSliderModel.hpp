#pragma once
// The brightness slider's rules, without a toolkit: where the knob and the fill stand for a width, and
// which whole value a drag reports.
//
// A drag reports only whole values (rounded half away from zero), never the same value twice in a row, and
// nothing while it has not left the value it started on, so a press on the knob reports nothing and a press
// elsewhere on the track reports the value under the pointer at once. The end of a drag reports nothing;
// during a drag the knob follows the last reported value, afterwards the owner's value again. Pointer
// positions map straight to values (the offset at which the knob was grabbed is not kept).

#include <optional>

namespace halvane::ui {

// Rounds to the nearest whole number, halves away from zero (2.5 -> 3, -2.5 -> -3).
double roundHalfAwayFromZero(double v);

struct SliderGeometry {
    double shownValue = 0;  // the drag value during a drag, else the owner's value
    double fraction = 0;    // of the range, 0..1 for values in range
    double usable = 0;      // track length the knob's left edge travels: width - knob, never below 0
    double knobX = 0;       // the knob's left edge
    double fillWidth = 0;   // from the leading edge: max(track thickness, knobX + knob / 2)
};

class BrightnessSliderModel {
public:
    static constexpr double kKnobDiameter = 18.0;
    static constexpr double kTrackThickness = 6.0;

    explicit BrightnessSliderModel(double lower = 0.0, double upper = 100.0) : lower_(lower), upper_(upper) {}

    double lower() const { return lower_; }
    double upper() const { return upper_; }
    // The owner's level, shown when no drag is in progress.
    void setValue(double v) { value_ = v; }
    double value() const { return value_; }
    std::optional<double> dragValue() const { return dragValue_; }

    SliderGeometry geometry(double width) const;

    // A movement event of the drag at `x` (slider coordinates) on a slider `width` wide: the whole value to
    // report, or nothing.
    std::optional<double> dragMoved(double x, double width);
    // The drag is over: forget it; nothing is reported.
    void dragEnded();

private:
    double lower_;
    double upper_;
    double value_ = 0.0;
    std::optional<double> dragValue_;
    std::optional<double> gestureInitialValue_;
    bool gestureHasMoved_ = false;
};

}  // namespace halvane::ui
