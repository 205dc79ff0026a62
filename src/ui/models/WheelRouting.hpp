#pragma once
// Where a mouse-wheel notch goes inside a scrolling pane (the settings window's tabs, the popover's column,
// the scrolling pages of first-run setup), without a toolkit.
//
// A value control (a slider, a menu button, a time or number field) changes its value by the wheel. Over
// such a control that does not hold the keyboard focus, the notch scrolls the pane and changes nothing, so
// scrolling down a page never rewrites a setting that passes under the pointer. A control the user focused
// (clicked or tabbed to) takes the wheel as it always did. Every other widget keeps its own handling (those
// that do nothing with the wheel hand it on to the pane).

namespace halvane::ui {

enum class WheelControl {
    none,       // no value control: switches, buttons, texts, cards
    slider,
    menu,       // a menu button (drop-down list)
    stepField,  // a field stepped by the wheel: time and number fields
};

enum class WheelTarget {
    control,  // the widget under the pointer handles it, as without this rule
    pane,     // the pane scrolls; the control under the pointer sees nothing
};

WheelTarget wheelTarget(WheelControl control, bool focused);

}  // namespace halvane::ui
