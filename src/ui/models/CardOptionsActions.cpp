/*
 * Sends each card option change to its effect once the listed guard passes. Anchor and floor
 * changes go to their chains through ports. The time-out, forced-software and brightness-key
 * switches are written to the settings store, and the first two are followed by a notice.
 */
#include "ui/models/CardOptionsActions.hpp"

#include "ui/models/DimFloorCoalescer.hpp"
#include "ui/models/OptionsPanelModel.hpp"

namespace halvane::ui {

void CardOptionsActions::anchorChanged(settings::DisplayID display, bool on) {
    if (!listed(display)) return;
    ports_.startAnchorChain(display, on);
}

void CardOptionsActions::dimFloorChanged(settings::DisplayID display, double reported) {
    if (!listed(display)) return;
    ports_.floors->submit(display, userSliderValue(reported, kDimFloorRange));
}

void CardOptionsActions::timeoutOverrideChanged(settings::DisplayID display, std::optional<double> seconds) {
    if (!listed(display)) return;
    // Only a given value is snapped to the slider's range and turned back into a double, since the
    // store takes an optional double; an empty override passes through as it is.
    if (seconds) seconds = static_cast<double>(userSliderValue(*seconds, kTimeoutOverrideRange));
    ports_.store->setIdleTimeoutOverride(seconds, display);
    // This port may be empty, so it is checked; the forced-software port below is called
    // unchecked.
    if (ports_.viewModelChanged) ports_.viewModelChanged();
}

void CardOptionsActions::forceSoftwareChanged(settings::DisplayID display, bool on) {
    if (!listed(display)) return;
    ports_.store->setForceSoftwareDimming(on, display);
    ports_.forceSoftwareChanged(display, on);
}

void CardOptionsActions::brightnessKeysFollowChanged(settings::DisplayID display, bool on) {
    if (!listed(display)) return;
    // No notice follows this write.
    ports_.store->setBrightnessKeysFollow(on, display);
}

}  // namespace halvane::ui
