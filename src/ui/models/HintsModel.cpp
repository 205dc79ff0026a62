/*
 * Computes the popover's hint visibility and card column from plain inputs: luxText formats a
 * sensor reading, three predicates decide the ambient hint, status row and time-out card, and
 * columnChildren applies them in a fixed order around the header, preset card, display list and
 * action row, which are always present.
 */
#include "ui/models/HintsModel.hpp"

#include <cmath>
#include <cstdint>

#include "ui/models/DisplayCardModel.hpp"

namespace halvane::ui {

using settings::DimmingPreset;

std::string luxText(double lux) {
    // 2^63 is exactly representable; anything at or beyond it (or below -2^63) does not fit.
    constexpr double kLimit = 9223372036854775808.0;
    // NaN and infinities are rejected before any cast, because converting them to an integer is
    // undefined behaviour.
    if (!std::isfinite(lux)) return kNoNumber;
    const double t = std::trunc(lux);
    // The bound is exact: -2^63 itself still fits. For example, 312.9 truncates to 312 and gives
    // "312 lux", and -0.7 truncates to zero and gives "0 lux".
    if (t >= kLimit || t < -kLimit) return kNoNumber;
    return std::to_string(static_cast<std::int64_t>(t)) + " lux";
}

bool showsAmbientHint(DimmingPreset preset, bool sensorAvailable) {
    return (preset == DimmingPreset::ambient || preset == DimmingPreset::focusAmbient) && !sensorAvailable;
}

bool showsStatusBar(bool sensorAvailable, const std::optional<double>& lux) { return sensorAvailable && lux.has_value(); }

bool showsPresetTimeoutCard(DimmingPreset preset) { return presetShowsTimeout(preset); }

std::vector<ColumnChild> columnChildren(const ColumnInput& in) {
    // The order of the pushes below is the order on screen, so moving a push moves that card in
    // the popover.
    std::vector<ColumnChild> out{ColumnChild::header};
    if (in.accessibilityRevoked) out.push_back(ColumnChild::accessibilityBanner);
    if (in.updateOffered) out.push_back(ColumnChild::updateBanner);
    out.push_back(ColumnChild::presetCard);
    if (showsAmbientHint(in.preset, in.sensorAvailable)) out.push_back(ColumnChild::ambientHint);
    out.push_back(ColumnChild::displayList);
    if (showsPresetTimeoutCard(in.preset)) out.push_back(ColumnChild::presetTimeoutCard);
    if (showsStatusBar(in.sensorAvailable, in.lux)) out.push_back(ColumnChild::statusBar);
    if (in.richPoseEnabled) out.push_back(ColumnChild::focusDimSection);
    if (in.attentionDimVisible) out.push_back(ColumnChild::attentionDimSection);
    out.push_back(ColumnChild::actionRow);
    return out;
}

AccessibilityBannerView accessibilityBanner(bool backendCanPrompt) { return {.grantShown = backendCanPrompt}; }

}  // namespace halvane::ui
