/*
 * Tests the popover's dismissal rules. The popover is closed by a press outside it or by focus
 * loss, and the tray icon toggles it. Each case builds a fresh PopoverDismissal, calls shown
 * first, then asks closesOnPress, closesOnFocusLoss or trayClicked with times measured from t0.
 * Two grace windows of kTrayClickGrace are at work. After showing, a press on another program is
 * ignored. After closedForAnotherProgram, a tray click does not reopen the popover, so one panel
 * click never closes it and then reopens it.
 */
#include "ui/models/PopoverDismissal.hpp"

#include <gtest/gtest.h>

namespace halvane::ui {
namespace {

using namespace std::chrono_literals;

// Every time in these tests is an offset from this point.
const rt::TimePoint t0 = rt::TimePoint(1000s);

TEST(PopoverDismissal, WhichPressesCloseTheOpenPopover) {
    const struct {
        const char* name;
        PopoverPress where;
        rt::Duration sinceShown;
        bool closes;
    } rows[] = {
        {"a press on another program, a panel or the desktop", PopoverPress::anotherProgram, 2s, true},
        {"a press on another window of ours", PopoverPress::ownWindow, 2s, true},
        {"a press on another window of ours, however soon", PopoverPress::ownWindow, 0ms, true},
        {"a press on the popover", PopoverPress::inside, 2s, false},
        {"a press on the preset menu beyond the popover's frame", PopoverPress::ownMenu, 2s, false},
        {"a press on the tray icon (its own toggle)", PopoverPress::trayIcon, 2s, false},
        {"the press of the click that opened it (a panel's icon)", PopoverPress::anotherProgram, 100ms, false},
        {"just inside the grace", PopoverPress::anotherProgram, PopoverDismissal::kTrayClickGrace - 1ms, false},
        {"at the grace's end", PopoverPress::anotherProgram, PopoverDismissal::kTrayClickGrace, true},
    };
    // Each row gets a fresh model, so nothing shown or hidden in one row can affect the next.
    for (const auto& row : rows) {
        PopoverDismissal d;
        d.shown(t0);
        // The grace window is half open: 1ms before kTrayClickGrace the popover stays open, and at
        // exactly kTrayClickGrace it closes. A press on our own window closes it even at 0ms, so
        // the grace applies only to presses on another program.
        EXPECT_EQ(d.closesOnPress(row.where, t0 + row.sinceShown), row.closes) << row.name;
    }
}

// A model that was never shown, or that was shown and then hidden, answers false to both queries,
// so a stray event cannot close an already closed popover a second time.
TEST(PopoverDismissal, AClosedPopoverIsNotClosedAgain) {
    PopoverDismissal d;
    EXPECT_FALSE(d.closesOnPress(PopoverPress::anotherProgram, t0));
    EXPECT_FALSE(d.closesOnFocusLoss(false));
    d.shown(t0);
    d.hidden();
    EXPECT_FALSE(d.closesOnPress(PopoverPress::ownWindow, t0 + 5s));
    EXPECT_FALSE(d.closesOnFocusLoss(false));
}

// The argument says whether the preset menu holds the keyboard; true keeps the popover open.
TEST(PopoverDismissal, TheFocusLeavingClosesItUnlessItsMenuHoldsTheKeyboard) {
    PopoverDismissal d;
    d.shown(t0);
    EXPECT_TRUE(d.closesOnFocusLoss(false)) << "another program's window took the focus";
    EXPECT_FALSE(d.closesOnFocusLoss(true)) << "the preset menu is open";
}

TEST(PopoverDismissal, TheTrayIconsClickNeverClosesAndReopens) {
    const struct {
        const char* name;
        bool shown;
        std::optional<rt::Duration> closedAgo;  // closed for another program that long ago; none: by a control
        TrayToggle answer;
    } rows[] = {
        {"open: it closes", true, std::nullopt, TrayToggle::hide},
        {"closed long ago: it opens", false, std::nullopt, TrayToggle::show},
        {"closed for the panel by the same click just now: it stays closed", false, 50ms, TrayToggle::stayHidden},
        {"closed for another program a while ago: it opens", false, 2s, TrayToggle::show},
        {"at the grace's end: it opens", false, PopoverDismissal::kTrayClickGrace, TrayToggle::show},
    };
    for (const auto& row : rows) {
        PopoverDismissal d;
        d.shown(t0);
        // There are three setups. With closedAgo set, the popover closes for another program at t0
        // + 10s. Without closedAgo and not shown, it is hidden as if by a control. Otherwise it
        // stays open.
        if (row.closedAgo) {
            d.closedForAnotherProgram(t0 + 10s);
        } else if (!row.shown) {
            d.hidden();
        }
        // For the 50ms row, the popover closed at t0 + 10s and the click lands at t0 + 10.05s,
        // inside the grace, so the answer is stayHidden. Rows without closedAgo click at t0 + 10s.
        const rt::TimePoint now = t0 + 10s + row.closedAgo.value_or(0s);
        EXPECT_EQ(d.trayClicked(row.shown, now), row.answer) << row.name;
    }
}

TEST(PopoverDismissal, ShowingAgainForgetsTheLastClosing) {
    PopoverDismissal d;
    d.shown(t0);
    d.closedForAnotherProgram(t0 + 1s);
    // This shown call clears the closing recorded at t0 + 1s, so the later tray click at that same
    // instant answers show rather than stayHidden.
    d.shown(t0 + 1s);  // shown again at once (a second start of the program)
    d.hidden();
    EXPECT_EQ(d.trayClicked(false, t0 + 1s), TrayToggle::show);
}

}  // namespace
}  // namespace halvane::ui
