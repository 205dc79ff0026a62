/*
 * Keeps two timestamps: when the popover was last shown, and when it last closed for another
 * program. The press and tray queries compare the current time with them against kTrayClickGrace.
 */
#include "ui/models/PopoverDismissal.hpp"

namespace halvane::ui {

void PopoverDismissal::shown(rt::TimePoint now) {
    shownAt_ = now;
    // A new showing drops the old closing time, so a stale close cannot swallow a later tray
    // click.
    closedByItselfAt_.reset();
}

void PopoverDismissal::hidden() { shownAt_.reset(); }

bool PopoverDismissal::closesOnPress(PopoverPress where, rt::TimePoint now) const {
    if (!shownAt_) return false;
    switch (where) {
        case PopoverPress::ownWindow: return true;
        // Presses inside, on an own menu or on the tray icon fall to the default and never close
        // the popover.
        case PopoverPress::anotherProgram: return now - *shownAt_ >= kTrayClickGrace;
        default: return false;
    }
}

bool PopoverDismissal::closesOnFocusLoss(bool ownMenuOpen) const { return shownAt_.has_value() && !ownMenuOpen; }

void PopoverDismissal::closedForAnotherProgram(rt::TimePoint now) {
    shownAt_.reset();
    closedByItselfAt_ = now;
}

TrayToggle PopoverDismissal::trayClicked(bool shown, rt::TimePoint now) const {
    if (shown) return TrayToggle::hide;
    // Example: closed at t, activation at t+300 ms stays hidden; at t+400 ms the popover shows.
    if (closedByItselfAt_ && now - *closedByItselfAt_ < kTrayClickGrace) return TrayToggle::stayHidden;
    return TrayToggle::show;
}

}  // namespace halvane::ui
