// Where a wheel notch goes inside a scrolling pane: value controls take it only with the keyboard focus.

#include "ui/models/WheelRouting.hpp"

#include <gtest/gtest.h>

namespace halvane::ui {
namespace {

// The three value controls go to the pane when unfocused and to the control when focused, while
// none goes to the control whether focused or not.
TEST(WheelRouting, AValueControlTakesTheWheelOnlyWithFocus) {
    struct Row {
        const char* name;
        WheelControl control;
        bool focused;
        WheelTarget target;
    };
    const Row rows[] = {
        {"unfocused slider scrolls the pane", WheelControl::slider, false, WheelTarget::pane},
        {"unfocused menu button scrolls the pane", WheelControl::menu, false, WheelTarget::pane},
        {"unfocused time field scrolls the pane", WheelControl::stepField, false, WheelTarget::pane},
        {"focused slider steps", WheelControl::slider, true, WheelTarget::control},
        {"focused menu button changes its choice", WheelControl::menu, true, WheelTarget::control},
        {"focused time field steps", WheelControl::stepField, true, WheelTarget::control},
        {"anything else keeps its own handling", WheelControl::none, false, WheelTarget::control},
        {"anything else, focused", WheelControl::none, true, WheelTarget::control},
    };
    // The row name is streamed with the expectation so a failure reports which case broke instead
    // of only the mismatched targets.
    for (const Row& r : rows) EXPECT_EQ(wheelTarget(r.control, r.focused), r.target) << r.name;
}

}  // namespace
}  // namespace halvane::ui
