/*
 * Turns each probed display into a badged row and runs the rescan button's hold. badgeFor picks a
 * badge from the display's brightness support and built-in flag, badgeLook maps that badge to its
 * text, symbol and colour, and view joins them into rows in input order. rescan calls the owner's
 * callback, then keeps rescanning_ set until a one-shot timer on the strand clears it.
 */
#include "ui/models/OnboardingDisplaysModel.hpp"

#include "ui/models/DisplayCardModel.hpp"

namespace halvane::ui {

using display::BrightnessSupport;
using display::UnsupportedReason;

DisplayBadgeLook badgeLook(DisplayBadge badge) {
    using C = DisplayBadgeLook::Colour;
    switch (badge) {
        case DisplayBadge::ddc:
            return {"DDC brightness supported", "checkmark.circle.fill", C::green};
        case DisplayBadge::backlight:
            return {"Backlight brightness supported", "checkmark.circle.fill", C::green};
        case DisplayBadge::software:
            return {"Software dimming (no DDC)", "slider.horizontal.below.square.filled.and.square", C::teal};
        case DisplayBadge::noBrightness:
            return {"No brightness control", "exclamationmark.triangle.fill", C::yellow};
        case DisplayBadge::noDdcAccess:
            return {"No DDC access (i2c permission)", "exclamationmark.triangle.fill", C::orange};
    }
    // Reached only when badge holds a value outside the enumerators; it falls back to the
    // no-brightness look.
    return {"No brightness control", "exclamationmark.triangle.fill", C::yellow};
}

DisplayBadge OnboardingDisplaysModel::badgeFor(const DisplayProbeInput& input) {
    switch (input.display.support) {
        case BrightnessSupport::supported:
            return input.builtIn ? DisplayBadge::backlight : DisplayBadge::ddc;
        case BrightnessSupport::software:
            return DisplayBadge::software;
        case BrightnessSupport::unsupported:
            break;
    }
    // Only unsupported displays get here: a noChannelAccess reason gets its own permission badge,
    // and every other reason reads as no brightness control.
    return input.display.unsupportedReason == UnsupportedReason::noChannelAccess ? DisplayBadge::noDdcAccess
                                                                                 : DisplayBadge::noBrightness;
}

DisplaysStepView OnboardingDisplaysModel::view(const std::vector<DisplayProbeInput>& displays) {
    DisplaysStepView v;
    v.empty = displays.empty();
    for (const auto& in : displays) {
        DisplayProbeRowView row;
        row.id = in.display.id;
        row.name = displayLabel(in.display.name, in.connector);
        row.badge = badgeFor(in);
        row.look = badgeLook(row.badge);
        row.accessibleName = row.name + ": " + row.look.text;
        // Software dimming counts as unsupported here too, so a list with one software row and one
        // DDC row sets hasUnsupported and the note shows.
        if (in.display.support != BrightnessSupport::supported) v.hasUnsupported = true;
        v.rows.push_back(std::move(row));
    }
    return v;
}

OnboardingDisplaysModel::OnboardingDisplaysModel(rt::Strand& strand, std::function<void()> rescan)
    : strand_(strand), rescan_(std::move(rescan)) {}

void OnboardingDisplaysModel::rescan() {
    // A press during the hold is ignored, so the rescan callback runs at most once per 0.6 s hold.
    if (rescanning_) return;
    rescanning_ = true;
    if (onRescanningChanged) onRescanningChanged();
    if (rescan_) rescan_();
    // The hold starts after rescan_ returns and ends on the timer alone, whether or not a new list
    // arrived meanwhile.
    timer_ = rt::Scheduler::oneShot(strand_, kRescanHold, [this] {
        rescanning_ = false;
        if (onRescanningChanged) onRescanningChanged();
    });
}

}  // namespace halvane::ui
