#pragma once
// A display card's options panel, without a toolkit: which rows it lists, the dim-floor note, the
// force-software switch's state and help text, the use-preset-default checkbox, and how a slider shows a
// stored value that lies outside its range.
//
// Stored values are outside input (a preference edited by hand): a slider shows them clamped, its readout
// shows them as stored, and nothing is written until the user moves the control; then the control's own
// value, within its range, is what is written.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "display/DisplayState.hpp"
#include "settings/DimmingPreset.hpp"

namespace halvane::ui {

enum class PanelRow { anchor, dimFloor, timeout, sectionOptions, forceSoftware, brightnessKeys };

struct OptionsPanelInput {
    settings::DimmingPreset preset = settings::DimmingPreset::manual;
    display::BrightnessSupport support = display::BrightnessSupport::supported;
    bool builtIn = false;                // eDP, LVDS or DSI connector
    bool brightnessKeysEnabled = false;  // "brightnessKeysControlExternals"
    bool cardSurfacesSectionOptions = false;  // the card shows them itself, outside the panel
};

// The rows, top to bottom (the dividers are the view's).
std::vector<PanelRow> optionsPanelRows(const OptionsPanelInput& in);

// The note under the dim-floor slider: only for the software path at floors of 14 % or less.
inline constexpr const char* kSoftwareFloorNote = "Software dimming stops at 15% so the screen stays readable.";
bool showsSoftwareFloorNote(display::BrightnessSupport support, int dimFloor);

// The force-software switch: usable only while software dimming is on.
struct ForceSoftwareRowView {
    bool enabled = true;
    bool tinted = false;  // the icon's teal: forced and software dimming on
    std::string help;
    bool operator==(const ForceSoftwareRowView&) const = default;
};
ForceSoftwareRowView forceSoftwareRow(bool forceSoftware, bool softwareDimmingEnabled);

// The idle-time-out row.
struct TimeoutRowView {
    std::string readout;        // the time-out in force
    bool useDefaultChecked = true;
    std::string useDefaultLabel;  // "Use preset default (8s)"
    bool sliderShown = false;
    int sliderPosition = 0;     // clamped to the slider's range; the readout keeps the stored value
    bool operator==(const TimeoutRowView&) const = default;
};
TimeoutRowView timeoutRow(double effectiveTimeout, double presetDefaultTimeout, std::optional<double> timeoutOverride);

// What the checkbox stores when the user changes it: ticked removes the override (nothing); unticked
// stores the time-out in force, which is then the preset's default, so the display keeps its time-out.
std::optional<double> overrideForUseDefault(bool useDefault, double effectiveTimeout);

// The slider ranges of the panel and the section options: whole numbers (the settings window's sliders
// take PrefSliderRange, ui/models/PrefSliderModel).
struct SliderRange {
    int min = 0;
    int max = 100;
};
inline constexpr SliderRange kDimFloorRange{0, 100};
inline constexpr SliderRange kTimeoutOverrideRange{0, 300};
inline constexpr SliderRange kSectionFloorRange{0, 90};
inline constexpr SliderRange kPresetTimeoutRange{0, 300};

// Where a slider stands for a stored value: rounded half away from zero and clamped into the range; the
// low end for NaN.
int sliderPositionFor(double stored, SliderRange range);
// The value a user's move writes: the slider's report rounded half away from zero, within the range.
int userSliderValue(double reported, SliderRange range);

// The dim floor's readout: "<n>%" of the stored floor, as stored.
std::string percentText(std::int64_t value);

}  // namespace halvane::ui

namespace halvane::settings {
class SettingsStore;
}

namespace halvane::ui {

// The card's working copies of its two stored switches: loaded each time their row comes on screen (the
// panel opens, or the row's condition turns true), untouched while the row stays or is absent, except that
// an edit of the preferences file made outside the program loads the rows on screen again.
class PanelSwitchState {
public:
    // The panel's rows now (empty while it is closed). `outsideEdits`: how many edits of the preferences
    // file made outside the program were taken in so far (the view model counts them).
    void rowsShown(const std::vector<PanelRow>& rows, const settings::SettingsStore& store, display::DisplayID display,
                   std::uint64_t outsideEdits = 0);
    bool forceSoftware() const { return forceSoftware_; }
    bool followBrightnessKeys() const { return followBrightnessKeys_; }
    // The user's change: the switch shows it at once (the action stores it).
    void setForceSoftware(bool on) { forceSoftware_ = on; }
    void setFollowBrightnessKeys(bool on) { followBrightnessKeys_ = on; }

private:
    bool forceShown_ = false;
    bool keysShown_ = false;
    std::uint64_t outsideEdits_ = 0;
    bool forceSoftware_ = false;
    bool followBrightnessKeys_ = true;
};

// How the panel stands while it opens or closes (ui/models/DisplayCardModel: kExpandDuration): at the
// eased progress p (0 closed, 1 open) it is drawn at opacity p, the card shows p of its height, and it
// stands (1 - p) of its height above its place, so it slides in from the top edge with its lower part
// first.
struct PanelTransition {
    double opacity = 1;
    int shownHeight = 0;  // the room it takes in the card
    int offset = 0;       // where its top stands, from the top of that room (0 or above it)
    bool operator==(const PanelTransition&) const = default;
};
PanelTransition panelTransition(double progress, int fullHeight);

}  // namespace halvane::ui
