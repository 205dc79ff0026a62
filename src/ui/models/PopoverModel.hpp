#pragma once
// The popover's rules, without a toolkit: which children the card column holds for a display list, the
// master card's level and texts, the accessibility-banner test and the five view-state values the popover
// reloads on every showing.
//
// Levels outside 0...100 (a hand-edited preference, a garbled reply) are taken clamped here and never
// written back: what these functions return is only ever drawn.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "display/DimSnapshot.hpp"
#include "display/DisplayState.hpp"
#include "ui/models/KitGeometry.hpp"

namespace halvane::rt {
class DefaultsStore;
}

namespace halvane::ui {

using display::DisplayID;

// The popover's column, top to bottom. The children of later views (banners, preset card, hints, option
// sections) take their places between these when they come.
enum class PopoverChild { header, displayList, actionRow };

// What the display list holds.
struct DisplayListShape {
    bool empty = true;                    // no display at all: nothing but the empty state
    bool masterCard = false;              // at least two controllable displays
    std::vector<DisplayID> cards;         // one card per listed display, unsupported ones included, in order
    int controllableCount = 0;
    int unsupportedCount = 0;             // all displays minus the controllable ones

    bool operator==(const DisplayListShape&) const = default;
};

std::vector<PopoverChild> popoverColumn();
DisplayListShape displayListShape(const std::vector<display::DisplayState>& displays);

// The displays whose support is not `unsupported`, in list order.
std::vector<DisplayID> controllableDisplays(const std::vector<display::DisplayState>& displays);

// The shown level of one display: the snapshot's current level when there is one, else the listed level;
// clamped to 0...100.
int shownLevel(const display::DisplayState& display, const display::DimSnapshotMap& dimStates);

// The mean of the controllable displays' shown levels, rounded half away from zero; 100 when there is none.
int masterBrightness(const std::vector<display::DisplayState>& displays, const display::DimSnapshotMap& dimStates);

// "Set 1 display together", "Set 3 displays together".
std::string masterSubtitle(int displayCount);
// "1 unsupported display stays unchanged.", "2 unsupported displays stay unchanged." (the verb agrees)
std::string unsupportedNote(int unsupportedCount);

// The raw "activeDisplaySource" string (absent: none) is exactly "window" or "either" and the focused-window
// tracker has no accessibility permission.
bool shouldShowAccessibilityRevoked(const std::optional<std::string>& rawActiveDisplaySource, bool hasAccessibilityPermission);

// The view state the popover keeps and reloads every time it is shown.
struct PopoverViewState {
    bool richPoseEnabled = false;
    bool focusDimEnabled = false;
    double focusDimSpread = 0.2;
    bool attentionDimEnabled = false;
    bool attentionDimVisible = false;

    bool operator==(const PopoverViewState&) const = default;
};

// Reads the five values from the preferences: the three switches (false when absent), the spread (the
// stored number, a stored 0 included; 0.2 when absent or not a finite number) and the attention section's
// visibility (the attention switch's own key).
PopoverViewState loadPopoverViewState(const rt::DefaultsStore& defaults);

// What changed between two loads, for the handlers that react to a reloaded switch.
struct ViewStateChanges {
    bool focusDimChanged = false;
    bool attentionDimChanged = false;
};
ViewStateChanges compareViewStates(const PopoverViewState& before, const PopoverViewState& after);

// Where the popover window stands. With the tray icon's geometry: centred under it, or above it when there
// is no room below; without: the same around the pointer. Always inside `available` (the available
// geometry of the screen it opens on); `size` is already capped to the available height.
inline constexpr double kPopoverWidth = 380.0;
inline constexpr double kPopoverGap = 4.0;
PointF popoverOrigin(const std::optional<RectF>& anchor, PointF pointer, double width, double height, const RectF& available);

}  // namespace halvane::ui
