#pragma once
// When the popover closes by itself, and what a click on the tray icon does, without a toolkit.
//
// Open, the popover closes as soon as the user works elsewhere: another program's window (or another
// window of ours) takes the focus, or a button is pressed outside the popover. A press on a menu of the
// popover (the preset menu is a window of its own and may stand outside the popover's frame) is the
// menu's, not outside; so is a press on the tray icon, whose click toggles the popover itself.
//
// The tray icon's click can reach the program twice: as the icon's activation and as a press delivered to
// another program (the icon lives in the panel's process, or the panel takes the focus), in either order.
// The two together never close and reopen it:
//  - a press delivered to another program within kTrayClickGrace after a showing is the click that opened
//    it: ignored;
//  - an activation of the icon within kTrayClickGrace after the popover closed for another program (a
//    press delivered to it, or the focus gone to it) is the click that closed it: the popover stays closed.
// Presses on the program's own windows are told apart exactly (the XEmbed icon is a window of ours): they
// need no grace.
//
// The owner reports showings and closings with the runtime's clock and asks before it acts.

#include "runtime/Time.hpp"

#include <chrono>
#include <optional>

namespace halvane::ui {

enum class PopoverPress {
    inside,          // on the popover
    ownMenu,         // on a menu the popover opened
    trayIcon,        // on the program's tray icon (as far as the program can tell)
    ownWindow,       // on another window of the program
    anotherProgram,  // delivered to another program: its window, a panel (which may hold the icon), the desktop
};

enum class TrayToggle { show, hide, stayHidden };

class PopoverDismissal {
public:
    static constexpr std::chrono::milliseconds kTrayClickGrace{400};

    // The popover was shown, or was hidden by anything (a control, Escape, the tray icon, the owner).
    void shown(rt::TimePoint now);
    void hidden();

    // A button press while the popover is shown: whether it closes the popover.
    bool closesOnPress(PopoverPress where, rt::TimePoint now) const;
    // The focus left the popover for another window: whether it closes the popover. Never while one of
    // its menus is open (the menu holds the keyboard then).
    bool closesOnFocusLoss(bool ownMenuOpen) const;
    // The popover closed for another program: a press delivered to it, or the focus gone to it.
    void closedForAnotherProgram(rt::TimePoint now);

    // A click on the tray icon (its activation), with the popover `shown` or not.
    TrayToggle trayClicked(bool shown, rt::TimePoint now) const;

private:
    std::optional<rt::TimePoint> shownAt_;
    std::optional<rt::TimePoint> closedByItselfAt_;
};

}  // namespace halvane::ui
