/*
 * Pure functions turn a card's preset, brightness support and connector into its option rows and
 * their view states, and clamp stored values onto sliders. PanelSwitchState keeps working copies
 * of two stored switches and loads them from the SettingsStore only when their rows appear.
 * panelTransition maps animation progress to opacity, shown height and offset.
 */
#include "ui/models/OptionsPanelModel.hpp"

#include <algorithm>
#include <cmath>

#include "ui/models/DisplayCardModel.hpp"

namespace halvane::ui {

using display::BrightnessSupport;
using settings::DimmingPreset;

namespace {

// Only these three presets show the anchor row.
bool presetHasAnchor(DimmingPreset p) {
    return p == DimmingPreset::focus || p == DimmingPreset::instant || p == DimmingPreset::focusAmbient;
}

}  // namespace

// The order is fixed: anchor, dimFloor, timeout, sectionOptions, forceSoftware, brightnessKeys.
// Example: a built-in, supported display on the focus preset gets anchor, dimFloor, the timeout
// when presetShowsTimeout allows it, and sectionOptions, but no external-only rows.
std::vector<PanelRow> optionsPanelRows(const OptionsPanelInput& in) {
    std::vector<PanelRow> rows;
    if (presetHasAnchor(in.preset)) rows.push_back(PanelRow::anchor);
    rows.push_back(PanelRow::dimFloor);
    if (presetShowsTimeout(in.preset)) rows.push_back(PanelRow::timeout);
    // Section options are dropped for the presenting preset, for unsupported displays, and when
    // the card already shows them itself.
    if (in.preset != DimmingPreset::presenting && in.support != BrightnessSupport::unsupported &&
        !in.cardSurfacesSectionOptions) {
        rows.push_back(PanelRow::sectionOptions);
    }
    // Both switch rows are for external displays only, and the keys row also needs the global keys
    // setting.
    if (!in.builtIn) rows.push_back(PanelRow::forceSoftware);
    if (!in.builtIn && in.brightnessKeysEnabled) rows.push_back(PanelRow::brightnessKeys);
    return rows;
}

bool showsSoftwareFloorNote(BrightnessSupport support, int dimFloor) {
    // A floor of 14 shows the note; a floor of 15 does not.
    return support == BrightnessSupport::software && dimFloor <= 14;
}

ForceSoftwareRowView forceSoftwareRow(bool forceSoftware, bool softwareDimmingEnabled) {
    ForceSoftwareRowView v;
    v.enabled = softwareDimmingEnabled;
    // The teal tint needs both the forced switch and software dimming on.
    v.tinted = forceSoftware && softwareDimmingEnabled;
    v.help = softwareDimmingEnabled ? "Use if the slider moves but this monitor doesn't dim. Contrast is approximate."
                                    : "Software dimming is off in Settings → General, so this has no effect.";
    return v;
}

TimeoutRowView timeoutRow(double effectiveTimeout, double presetDefaultTimeout, std::optional<double> timeoutOverride) {
    TimeoutRowView v;
    v.readout = timeoutLabelForSeconds(effectiveTimeout);
    // With no override the box is ticked, the slider is hidden and sliderPosition stays 0.
    v.useDefaultChecked = !timeoutOverride.has_value();
    v.useDefaultLabel = "Use preset default (" + timeoutLabelForSeconds(presetDefaultTimeout) + ")";
    v.sliderShown = timeoutOverride.has_value();
    // Example: an override of 450 puts the slider at 300, while the readout, built from the
    // effective time-out, still reads the stored value.
    if (v.sliderShown) v.sliderPosition = sliderPositionFor(*timeoutOverride, kTimeoutOverrideRange);
    return v;
}

std::optional<double> overrideForUseDefault(bool useDefault, double effectiveTimeout) {
    // Unticking stores the time-out in force, so the display's behaviour does not change.
    if (useDefault) return std::nullopt;
    return effectiveTimeout;
}

int sliderPositionFor(double stored, SliderRange range) {
    // The value is clamped as a double before the int cast, so huge stored values never reach the
    // cast out of range. Examples: 12.5 gives 13, -0.5 gives -1 and then 0, and 1e9 gives max.
    if (std::isnan(stored)) return range.min;
    const double r = std::round(stored);  // halves away from zero
    return static_cast<int>(std::clamp(r, static_cast<double>(range.min), static_cast<double>(range.max)));
}

// A user's move follows the same rounding and clamping as a stored value.
int userSliderValue(double reported, SliderRange range) { return sliderPositionFor(reported, range); }

std::string percentText(std::int64_t value) { return std::to_string(value) + "%"; }

}  // namespace halvane::ui

#include "settings/SettingsStore.hpp"

namespace halvane::ui {

void PanelSwitchState::rowsShown(const std::vector<PanelRow>& rows, const settings::SettingsStore& store,
                                 display::DisplayID display, std::uint64_t outsideEdits) {
    // A new outsideEdits count clears both shown flags, so rows now on screen load again below.
    if (outsideEdits != outsideEdits_) {
        // The file changed under the panel: the rows on screen load as if they had just come.
        outsideEdits_ = outsideEdits;
        forceShown_ = false;
        keysShown_ = false;
    }
    const bool force = std::find(rows.begin(), rows.end(), PanelRow::forceSoftware) != rows.end();
    const bool keys = std::find(rows.begin(), rows.end(), PanelRow::brightnessKeys) != rows.end();
    // A switch is loaded only when its row newly appears. While the row stays, the user's edits in
    // the copy are kept; if the row is hidden and shown again, it reloads.
    if (force && !forceShown_) forceSoftware_ = store.forceSoftwareDimming(display);
    if (keys && !keysShown_) followBrightnessKeys_ = store.brightnessKeysFollow(display);
    forceShown_ = force;
    keysShown_ = keys;
}

PanelTransition panelTransition(double progress, int fullHeight) {
    // Example: full height 200 and p 0.25 give opacity 0.25, shown 50 and offset -150. A negative
    // height counts as 0.
    const double p = std::clamp(progress, 0.0, 1.0);
    const int full = std::max(0, fullHeight);
    const int shown = static_cast<int>(std::lround(full * p));
    return PanelTransition{.opacity = p, .shownHeight = shown, .offset = shown - full};
}

}  // namespace halvane::ui
