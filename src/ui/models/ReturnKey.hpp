#pragma once
// What Return and Enter do in a window of ours with a default action (the update sheet's primary button,
// first-run setup's Continue and Done), without a toolkit. It is what the desktop's own dialogs do:
//
// - On a focused push button (a footer button, a link, "Skip This Version", "Back"), the key presses that
//   button, and nothing else: a key meant for "Later" never installs an update. A focused button that is
//   hidden or disabled is never pressed: such a focus counts as none.
// - Anywhere else in the window (a switch, a check box, a field, a card, no focus at all), the key presses
//   the window's default button when it is there and enabled; a disabled or absent default does nothing.
// - A key held down presses nothing again: its repeats are swallowed.
// - A window without a default action still lets Return press the focused button.
//
// The key counts only without modifiers (the keypad's Enter carries the keypad flag, which is no
// modifier); with Ctrl, Alt, Shift or Super it goes on to whoever bound that combination.

namespace halvane::ui {

enum class ReturnKeyFocus {
    nothing,     // no widget of the window holds the focus
    pushButton,  // a button that acts when pressed (not a switch or check box)
    other,       // anything else: switches, check boxes, fields, lists, cards
};

enum class ReturnKeyAction {
    pressFocused,  // press the focused button
    pressDefault,  // press the window's default button
    swallow,       // take the key and do nothing
    passOn,        // not ours: the key goes on as if this rule did not exist
};

struct ReturnKeyPress {
    bool hasModifiers = false;  // Ctrl, Alt, Shift or Super held
    bool autoRepeat = false;
    ReturnKeyFocus focus = ReturnKeyFocus::nothing;
    bool focusedPressable = true;  // the focused button is shown and enabled
    bool defaultEnabled = false;  // the window has a default button, shown and enabled
};

ReturnKeyAction returnKeyAction(const ReturnKeyPress& press);

}  // namespace halvane::ui
