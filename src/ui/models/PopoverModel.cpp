/*
 * Stateless functions derive the popover's contents from the display list and stored preferences:
 * the column and list layout, shown and master brightness levels, note texts, the permission
 * warning, the view toggles read from a DefaultsStore, and where the popover sits on screen.
 */
#include "ui/models/PopoverModel.hpp"

#include <algorithm>
#include <cmath>

#include "runtime/DefaultsStore.hpp"
#include "settings/SettingsKeys.hpp"

namespace halvane::ui {

namespace {
// The spread is used when the stored key is absent or holds a non-finite value.
constexpr double kDefaultSpread = 0.2;

// Every shown level is clamped to 0..100, whatever its source.
int clampLevel(int level) { return std::clamp(level, 0, 100); }

bool isControllable(const display::DisplayState& d) { return d.support != display::BrightnessSupport::unsupported; }
}  // namespace

std::vector<PopoverChild> popoverColumn() {
    return {PopoverChild::header, PopoverChild::displayList, PopoverChild::actionRow};
}

// Cards list every display in input order, unsupported ones included; the master card appears only
// with two or more controllable displays.
DisplayListShape displayListShape(const std::vector<display::DisplayState>& displays) {
    DisplayListShape shape;
    shape.empty = displays.empty();
    for (const auto& d : displays) {
        shape.cards.push_back(d.id);
        if (isControllable(d)) ++shape.controllableCount;
    }
    shape.unsupportedCount = int(displays.size()) - shape.controllableCount;
    shape.masterCard = shape.controllableCount >= 2;
    return shape;
}

std::vector<DisplayID> controllableDisplays(const std::vector<display::DisplayState>& displays) {
    std::vector<DisplayID> ids;
    for (const auto& d : displays) {
        if (isControllable(d)) ids.push_back(d.id);
    }
    return ids;
}

// The dim snapshot's current brightness, when present, takes precedence over the display's own
// brightness.
int shownLevel(const display::DisplayState& display, const display::DimSnapshotMap& dimStates) {
    auto it = dimStates.find(display.id);
    if (it != dimStates.end() && it->second.currentBrightness) return clampLevel(*it->second.currentBrightness);
    return clampLevel(display.brightness);
}

// The master level is the rounded mean of the controllable displays' shown levels. Example: 30 and
// 45 give 37.5, which rounds to 38. With none controllable it is 100.
int masterBrightness(const std::vector<display::DisplayState>& displays, const display::DimSnapshotMap& dimStates) {
    std::int64_t sum = 0;
    int count = 0;
    for (const auto& d : displays) {
        if (!isControllable(d)) continue;
        sum += shownLevel(d, dimStates);
        ++count;
    }
    if (count == 0) return 100;
    return int(std::round(double(sum) / double(count)));  // halves away from zero
}

std::string masterSubtitle(int displayCount) {
    // Only a count of 1 is singular; 0 reads "0 displays".
    return "Set " + std::to_string(displayCount) + " display" + (displayCount == 1 ? "" : "s") + " together";
}

std::string unsupportedNote(int unsupportedCount) {
    const bool one = unsupportedCount == 1;
    return std::to_string(unsupportedCount) + (one ? " unsupported display stays unchanged." : " unsupported displays stay unchanged.");
}

// An absent value never warns. Only "window" or "either" need the permission, so "either" without
// it returns true.
bool shouldShowAccessibilityRevoked(const std::optional<std::string>& rawActiveDisplaySource, bool hasAccessibilityPermission) {
    if (!rawActiveDisplaySource) return false;
    const bool needsWindow = *rawActiveDisplaySource == "window" || *rawActiveDisplaySource == "either";
    return needsWindow && !hasAccessibilityPermission;
}

PopoverViewState loadPopoverViewState(const rt::DefaultsStore& defaults) {
    PopoverViewState s;
    s.richPoseEnabled = defaults.boolValue(settings::keys::richPoseEnabled);
    s.focusDimEnabled = defaults.boolValue(settings::keys::focusDimEnabled);
    s.focusDimSpread = kDefaultSpread;
    // The contains check keeps the 0.2 default for a missing key; the isfinite check keeps it for
    // a NaN or infinite value.
    if (defaults.contains(settings::keys::focusDimSpread)) {
        const double stored = defaults.doubleValue(settings::keys::focusDimSpread);
        if (std::isfinite(stored)) s.focusDimSpread = stored;
    }
    s.attentionDimEnabled = defaults.boolValue(settings::keys::attentionDimEnabled);
    s.attentionDimVisible = s.attentionDimEnabled;
    return s;
}

// Only the two dimming toggles are compared; spread and rich-pose differences are not reported.
ViewStateChanges compareViewStates(const PopoverViewState& before, const PopoverViewState& after) {
    return {.focusDimChanged = before.focusDimEnabled != after.focusDimEnabled,
            .attentionDimChanged = before.attentionDimEnabled != after.attentionDimEnabled};
}

PointF popoverOrigin(const std::optional<RectF>& anchor, PointF pointer, double width, double height, const RectF& available) {
    // Without an anchor, a zero-size rectangle at the pointer stands in for it.
    const RectF a = anchor.value_or(RectF{pointer.x, pointer.y, 0, 0});
    double x = a.x + a.width / 2 - width / 2;
    double y = a.y + a.height + kPopoverGap;
    const double bottom = available.y + available.height;
    // The popover flips above only when it fits there. Otherwise it stays below and the clamp
    // pulls it up. Example: area 0..800, anchor at y 780 with height 20, popover height 300: y =
    // 800 + gap overflows, and 780 − gap − 300 ≥ 0, so it goes above.
    if (y + height > bottom) {
        const double above = a.y - kPopoverGap - height;
        // Above when that fits; else wherever it is most visible (clamped below).
        y = above >= available.y ? above : y;
    }
    // The max keeps the upper bound from falling below the lower one, as std::clamp requires, so a
    // popover wider than the area pins to its left edge.
    x = std::clamp(x, available.x, std::max(available.x, available.x + available.width - width));
    y = std::clamp(y, available.y, std::max(available.y, bottom - height));
    return {x, y};
}

}  // namespace halvane::ui
