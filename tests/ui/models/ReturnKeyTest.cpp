// Return and Enter in a window with a default action: the focused button first, else the default one.

#include "ui/models/ReturnKey.hpp"

#include <gtest/gtest.h>

namespace halvane::ui {
namespace {

TEST(ReturnKey, PressesTheFocusedButtonElseTheDefaultOne) {
    using F = ReturnKeyFocus;
    using A = ReturnKeyAction;
    struct Row {
        const char* name;
        ReturnKeyPress press;
        ReturnKeyAction action;
    };
    const Row rows[] = {
        {"focused button is pressed, not the default", {false, false, F::pushButton, true, true}, A::pressFocused},
        {"focused button without a default", {false, false, F::pushButton, true, false}, A::pressFocused},
        {"a hidden or disabled focused button counts as no focus", {false, false, F::pushButton, false, true}, A::pressDefault},
        {"and with no default shown and enabled presses nothing", {false, false, F::pushButton, false, false}, A::swallow},
        {"no focus presses the default", {false, false, F::nothing, true, true}, A::pressDefault},
        {"a switch or field presses the default", {false, false, F::other, true, true}, A::pressDefault},
        {"a disabled default presses nothing", {false, false, F::other, true, false}, A::swallow},
        {"no focus and no default presses nothing", {false, false, F::nothing, true, false}, A::swallow},
        {"a held key presses nothing again", {false, true, F::nothing, true, true}, A::swallow},
        {"a held key on a button presses nothing again", {false, true, F::pushButton, true, true}, A::swallow},
        {"with a modifier the key is someone else's", {true, false, F::pushButton, true, true}, A::passOn},
        {"with a modifier and no focus", {true, false, F::nothing, true, true}, A::passOn},
    };
    for (const Row& r : rows) EXPECT_EQ(returnKeyAction(r.press), r.action) << r.name;
}

}  // namespace
}  // namespace halvane::ui
