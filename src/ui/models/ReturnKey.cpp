/*
 * Decides a Return or Enter press by testing, in order, modifiers, auto-repeat, a pressable
 * focused push button, then whether the default is enabled.
 */
#include "ui/models/ReturnKey.hpp"

namespace halvane::ui {

ReturnKeyAction returnKeyAction(const ReturnKeyPress& press) {
    if (press.hasModifiers) return ReturnKeyAction::passOn;
    if (press.autoRepeat) return ReturnKeyAction::swallow;
    if (press.focus == ReturnKeyFocus::pushButton && press.focusedPressable) return ReturnKeyAction::pressFocused;
    return press.defaultEnabled ? ReturnKeyAction::pressDefault : ReturnKeyAction::swallow;
}

}  // namespace halvane::ui
