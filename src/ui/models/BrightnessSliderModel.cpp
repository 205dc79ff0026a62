/*
 * Places the knob and the fill for the shown value and turns pointer positions into whole drag
 * values; three fields track one gesture until dragEnded resets them.
 */
#include "ui/models/BrightnessSliderModel.hpp"

#include <algorithm>
#include <cmath>

namespace halvane::ui {

double roundHalfAwayFromZero(double v) { return std::round(v); }  // std::round rounds halves away from zero

SliderGeometry BrightnessSliderModel::geometry(double width) const {
    SliderGeometry g;
    g.shownValue = dragValue_.value_or(value_);
    const double span = upper_ - lower_;
    // A zero-width range puts the knob at the start rather than dividing by zero.
    g.fraction = span != 0.0 ? (g.shownValue - lower_) / span : 0.0;
    g.usable = std::max(width - kKnobDiameter, 0.0);
    g.knobX = g.fraction * g.usable;
    g.fillWidth = std::max(kTrackThickness, g.knobX + kKnobDiameter / 2);
    return g;
}

std::optional<double> BrightnessSliderModel::dragMoved(double x, double width) {
    const double usable = std::max(width - kKnobDiameter, 0.0);
    // The pointer is taken as the knob's centre: on a 118-wide slider usable is 100, so x = 59
    // gives p = 50 and, on 0..100, the value 50.
    const double p = std::clamp(x - kKnobDiameter / 2, 0.0, usable);
    const double f = usable > 0.0 ? p / usable : 0.0;
    const double r = roundHalfAwayFromZero(lower_ + (upper_ - lower_) * f);
    // The start value is taken, rounded, at the gesture's first move, not at the press.
    if (!gestureInitialValue_) gestureInitialValue_ = roundHalfAwayFromZero(value_);
    if (!gestureHasMoved_) {
        if (r == *gestureInitialValue_) return std::nullopt;
        gestureHasMoved_ = true;
    }
    if (dragValue_ && *dragValue_ == r) return std::nullopt;
    dragValue_ = r;
    return r;
}

void BrightnessSliderModel::dragEnded() {
    dragValue_.reset();
    gestureInitialValue_.reset();
    gestureHasMoved_ = false;
}

}  // namespace halvane::ui
