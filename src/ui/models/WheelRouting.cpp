/*
 * A wheel notch goes to the control when it is focused or is no value control, and otherwise to
 * the pane.
 */
#include "ui/models/WheelRouting.hpp"

namespace halvane::ui {

WheelTarget wheelTarget(WheelControl control, bool focused) {
    if (control == WheelControl::none || focused) return WheelTarget::control;
    return WheelTarget::pane;
}

}  // namespace halvane::ui
