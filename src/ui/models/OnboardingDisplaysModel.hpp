#pragma once
// The "Your displays" setup step, without a toolkit: one row per listed display with a badge that says how
// its brightness is controlled, a note when any display lacks a hardware path, a placeholder card when no
// display is listed, and the rescan button's state.
//
// Badges: a hardware path ("DDC brightness supported"; a built-in panel, controlled through its backlight,
// "Backlight brightness supported"), software dimming, no brightness control, and, for an external monitor
// whose /dev/i2c-N this user may not open, "No DDC access (i2c permission)" (distinct from a monitor that
// does not answer). A blank name shows the connector name, else "Display". The rows follow the list they
// are given: the owner builds the view again at every publication of the display list.
//
// Rescan: asks for a fresh display list, then keeps the button disabled for exactly 0.6 s on the strand's
// clock, whether or not the list came back meanwhile; a press while disabled does nothing.

#include <functional>
#include <string>
#include <vector>

#include "display/DisplayState.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/Scheduler.hpp"

namespace halvane::ui {

enum class DisplayBadge { ddc, backlight, software, noBrightness, noDdcAccess };

struct DisplayBadgeLook {
    std::string text;
    std::string symbol;
    enum class Colour { green, teal, yellow, orange } colour = Colour::green;
    bool operator==(const DisplayBadgeLook&) const = default;
};
DisplayBadgeLook badgeLook(DisplayBadge badge);

struct DisplayProbeInput {
    display::DisplayState display;
    std::string connector;  // "DP-1", or empty
    bool builtIn = false;
};

struct DisplayProbeRowView {
    display::DisplayID id = 0;
    std::string name;
    DisplayBadge badge = DisplayBadge::ddc;
    DisplayBadgeLook look;
    std::string accessibleName;  // "<name>: <badge text>"
    bool operator==(const DisplayProbeRowView&) const = default;
};

struct DisplaysStepView {
    std::vector<DisplayProbeRowView> rows;
    bool empty = true;           // the placeholder card stands in place of the rows
    bool hasUnsupported = false;  // a listed display without a hardware path: the note shows
};

class OnboardingDisplaysModel {
public:
    static constexpr const char* kSymbol = "display.2";
    static constexpr const char* kTitle = "Your displays";
    static constexpr const char* kSubtitle = "Halvane controls external monitors over DDC. Here's what it found.";
    static constexpr const char* kEmptyTitle = "No displays detected";
    static constexpr const char* kEmptyDetail =
        "Connect a monitor over USB-C, DisplayPort, or HDMI, then Rescan. A built-in laptop panel is controlled "
        "through its backlight and is listed here too.";
    static constexpr const char* kNote =
        "\u201cSoftware dimming (no DDC)\u201d dims in software, just a touch flatter. \u201cNo brightness "
        "control\u201d stays as it is. \u201cNo DDC access (i2c permission)\u201d: see Desktop access.";
    static constexpr const char* kRescan = "Rescan displays";
    static constexpr rt::Duration kRescanHold = std::chrono::milliseconds(600);

    OnboardingDisplaysModel(rt::Strand& strand, std::function<void()> rescan);

    static DisplaysStepView view(const std::vector<DisplayProbeInput>& displays);
    static DisplayBadge badgeFor(const DisplayProbeInput& input);

    bool rescanning() const { return rescanning_; }
    // Asks for a fresh list and disables the button for kRescanHold; nothing while disabled.
    void rescan();
    // Called after `rescanning` changed (the view redraws the button).
    std::function<void()> onRescanningChanged;

private:
    rt::Strand& strand_;
    std::function<void()> rescan_;
    bool rescanning_ = false;
    rt::Timer timer_;
};

}  // namespace halvane::ui
