#pragma once
// The wheel inside a scrolling pane (the rule is ui/models/WheelRouting's): a notch over a value control
// that does not hold the keyboard focus scrolls the pane and changes nothing; a focused control takes it.
//
// installPaneWheel(pane) is called once per scroll area; the rule then holds for every widget inside the
// area's viewport, also those added later. Value controls are the toolkit's sliders (QAbstractSlider), menu
// buttons (QComboBox) and stepped fields (QAbstractSpinBox: time and number fields), with their children.
// A control counts as focused while it (or a child of it) is its window's focus widget; the wheel itself
// never focuses a widget in the pane (a wheel-focus policy becomes a strong one). Inside a scroll area
// nested in the pane, the inner area's own handling applies.
//
// A notch that the pane takes reaches it as a wheel event sent to its viewport (an application event
// filter, owned by the pane and gone with it, catches it before the control does).
//
// Threads: the Qt main thread.

class QAbstractScrollArea;

namespace halvane::ui {

// Once per scroll area; a second call changes nothing.
void installPaneWheel(QAbstractScrollArea* pane);

}  // namespace halvane::ui
