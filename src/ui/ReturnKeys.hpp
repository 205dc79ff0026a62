#pragma once
// Return and Enter in a window with a default action (the rule is ui/models/ReturnKey's): on a focused
// push button they press it, elsewhere they press the default button.
//
// installReturnKeys(scope, defaultButton) is called once with the widget that holds the window's content
// (the window itself, or its content widget: the rule then also covers the window around it once shown).
// `defaultButton` is asked at each key press; it may give none. The keys reach the rule only after the
// focused widget has declined them, so a widget with its own use of Return (a link of the release notes,
// a list that opens its row) keeps it. The filter is owned by `scope` and goes with it.
//
// In such a window the focus never rests on a control that is hidden or disabled while it holds it (Return,
// Enter and Space would still reach it): it goes to the next shown, enabled control of the window in the
// focus chain, else to the window itself.
//
// Threads: the Qt main thread.

#include <functional>

class QAbstractButton;
class QWidget;

namespace halvane::ui {

void installReturnKeys(QWidget* scope, std::function<QAbstractButton*()> defaultButton);

}  // namespace halvane::ui
