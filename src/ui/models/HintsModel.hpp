#pragma once
// The hints and status of the popover, without a toolkit: the lux chip's text, when the ambient hint and
// the status row show, and the full card column by preset, sensor, update offer and accessibility.

#include <optional>
#include <string>
#include <vector>

#include "settings/DimmingPreset.hpp"

namespace halvane::ui {

inline constexpr const char* kAmbientHintText = "Ambient sensor not available on this computer.";
inline constexpr const char* kNoDisplaysTitle = "No external displays detected";
inline constexpr const char* kNoDisplaysText = "Halvane controls DDC-capable monitors over USB-C / DisplayPort / HDMI.";

// "312 lux": truncated toward zero, no grouping; "—" for a reading that is not a finite number or does
// not fit a signed 64-bit integer.
std::string luxText(double lux);

// The ambient presets without a sensor to follow.
bool showsAmbientHint(settings::DimmingPreset preset, bool sensorAvailable);
// The status row: a sensor with a reading, whatever the preset.
bool showsStatusBar(bool sensorAvailable, const std::optional<double>& lux);
// The preset time-out card: focus, spotlight, instant, theater and focus + ambient.
bool showsPresetTimeoutCard(settings::DimmingPreset preset);

// Every child of the popover's column, top to bottom.
enum class ColumnChild {
    header,
    accessibilityBanner,
    updateBanner,
    presetCard,
    ambientHint,
    displayList,
    presetTimeoutCard,
    statusBar,
    focusDimSection,
    attentionDimSection,
    actionRow,
};

struct ColumnInput {
    settings::DimmingPreset preset = settings::DimmingPreset::manual;
    bool sensorAvailable = false;
    std::optional<double> lux;
    bool updateOffered = false;
    bool accessibilityRevoked = false;  // see shouldShowAccessibilityRevoked
    bool richPoseEnabled = false;
    bool attentionDimVisible = false;
};
std::vector<ColumnChild> columnChildren(const ColumnInput& in);

// The accessibility banner's buttons: a backend that cannot prompt offers "Open Settings" alone.
struct AccessibilityBannerView {
    bool grantShown = true;
    bool operator==(const AccessibilityBannerView&) const = default;
};
AccessibilityBannerView accessibilityBanner(bool backendCanPrompt);
inline constexpr const char* kAccessibilityTitle = "Focused window not readable";
inline constexpr const char* kAccessibilityText =
    "Window-follow is on but this desktop doesn't let Halvane read the focused window. Until it can, the cursor "
    "leads.";

}  // namespace halvane::ui
